// The user's edits of single transactions in the overlay layer. apply_overlay_patch
// is the one merge of a partial change (category, tax category, note, exclusion)
// into a transaction's overlay row, with the "who categorised it" stamp; the bulk
// helpers run it for many transactions inside one database transaction, so a
// batch lands whole or not at all. Callers hold dbHandle; nothing here locks.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/read.hpp"
#include "db/connection.hpp"
#include "services/transactions/error.hpp"
#include "services/transactions/overlay_store.hpp"

namespace tobrink::services::transactions {

inline constexpr const char* kCategorizedByUser = "user";

// Longest texts a patch may store, in characters (Unicode scalar values): a category
// as long as a category name may be, a note as long as a rule's note.
inline constexpr std::size_t kMaxOverlayCategoryChars = 60;
inline constexpr std::size_t kMaxOverlayNoteChars = 500;

// A patch field with three states: not given (keep), given null (clear), given a value.
struct PatchText {
  bool given = false;
  std::optional<std::string> value;

  static PatchText keep() { return {}; }
  static PatchText clear() { return {true, std::nullopt}; }
  static PatchText set(std::string v) { return {true, std::move(v)}; }
};

struct OverlayPatch {
  PatchText user_category;
  PatchText tax_category;  // a tax-category id; not validated here
  PatchText user_note;
  std::optional<bool> excluded;  // null counts as not given
};

json::Status from_json(json::Input in, OverlayPatch& out);

struct UserCategoryAssignment {
  std::string id;                            // transaction id
  std::optional<std::string> user_category;  // none clears
};

json::Status from_json(json::Input in, UserCategoryAssignment& out);

// Merges the patch into the transaction's overlay (creating it), stamped at `now`
// (RFC 3339 millis). Not found unless the transaction belongs to the user; invalid
// input ("<key> max length is <n> characters") for a text over its cap.
core::Result<void> apply_overlay_patch(db::Connection& conn, int64_t user_id, std::string_view transaction_id,
                                       const OverlayPatch& patch, std::string_view now);
// Same, stamped with the current time.
core::Result<void> apply_overlay_patch(db::Connection& conn, int64_t user_id, std::string_view transaction_id,
                                       const OverlayPatch& patch);

// Sets (or clears) the user category of each transaction, in one database
// transaction; the first failure rolls all back. A transaction named more than once
// gets its last assignment, written once. Gives the number of assignments.
core::Result<int64_t> apply_user_categories(db::Connection& conn, int64_t user_id,
                                            const std::vector<UserCategoryAssignment>& assignments);

// Sets (none: clears) the tax category of each transaction, in one database
// transaction, keeping who categorised it. Gives the number updated.
core::Result<int64_t> apply_tax_category(db::Connection& conn, int64_t user_id,
                                         const std::vector<std::string>& transaction_ids,
                                         const std::optional<std::string>& tax_category);

}  // namespace tobrink::services::transactions
