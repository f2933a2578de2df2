// Net worth from the bank-linked accounts, and the snapshot history kept in
// net_worth_snapshots. compute_net_worth counts the accounts included in
// aggregations whose item is not disconnected; the history's rows are read and
// written in snapshot_store. Callers hold dbHandle; nothing here locks. The JSON writers
// below are the stored form of the breakdown column for every writer of it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "db/connection.hpp"
#include "services/money/rounding.hpp"

namespace tobrink::services::net_worth {

// Depository, investment and brokerage accounts hold money; every other type (a card,
// a loan) is owed, its positive balance a debt.
bool is_asset_type(std::string_view type);

struct BreakdownEntry {
  std::string name;         // with " (…<mask>)" when the account has a mask
  std::string institution;  // "Bank" when the item has none
  std::string type;
  double balance = 0;       // dollars, with the stored sign
  bool is_asset = false;
};

json::Value to_json(const BreakdownEntry& e);
json::Status from_json(json::Input in, BreakdownEntry& out);

struct NetWorth {
  std::vector<BreakdownEntry> breakdown;
  double assets = 0;
  double liabilities = 0;
};

struct NetWorthSnapshotRecord {
  int64_t id = 0;
  int64_t user_id = 0;
  std::string captured_at;
  double total = 0;
  double assets = 0;
  double liabilities = 0;
  std::vector<BreakdownEntry> breakdown;
};

json::Value to_json(const NetWorthSnapshotRecord& r);

using money::cents_from_dollars_f64;

// A stored dollar figure by the reading rule of the REAL columns with a cents shadow:
// the cents / 100 when present, else the real rounded to whole cents, else 0.
double stored_dollars(std::optional<int64_t> cents, std::optional<double> real);

core::Result<NetWorth> compute_net_worth(db::Connection& conn, int64_t user_id);

// The compact JSON array of the entries, as the breakdown column stores it.
std::string breakdown_text(const std::vector<BreakdownEntry>& entries);

}  // namespace tobrink::services::net_worth
