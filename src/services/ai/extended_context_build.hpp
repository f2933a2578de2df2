// build_extended_context: the user's own figures for the assistant (TSP profile, recent
// net worth, linked investment accounts and holdings, savings goals, recurring bills,
// planned events, income streams), read in a fixed order on the caller's connection
// (the caller holds dbHandle), and the plain-text block written from them for the
// model. The data keeps names as stored; the text block sanitises every text that came
// from the user or a bank. Reads only; the first failing read fails the build.
#pragma once
#include <cstdint>
#include <expected>
#include <string>

#include "core/clock.hpp"
#include "db/connection.hpp"
#include "services/ai/extended_context.hpp"

namespace tobrink::ai {

inline constexpr std::uint32_t kContextSnapshotLimit = 60;
inline constexpr int kSnapshotWindowDays = 14;
inline constexpr int kWeekOffsetDays = 7;
inline constexpr std::size_t kContextListLines = 50;
inline constexpr const char* kInstitutionFallback = "Bank";

struct ExtendedContext {
  ExtendedContextData data;
  std::string formatted;
};
json::Value to_json(const ExtendedContext& c);

// A failed read is other, its cause "service error: <label>: <reader's error>".
core::Result<ExtendedContext> build_extended_context(db::Connection& conn, std::int64_t user_id, core::TimePoint now);

// The text block: an empty line, a heading and its lines per section with content,
// joined by "\n"; "" with no section.
std::string render_extended_context_text(const ExtendedContextData& data);

// "12.5", "0.333333", "100": a holding quantity in the text block.
std::string quantity_text(double quantity);
// Shortest decimal without exponent or trailing ".0": 60 -> "60", 12.5 -> "12.5".
std::string plain_decimal(double value);

}  // namespace tobrink::ai
