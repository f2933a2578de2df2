/*
 * Merges a user's edits into the stored overlay rows, one transaction at a time or as a batch that
 * is written whole or not at all. A patch read from JSON has its lengths checked and its
 * transaction's owner confirmed, is laid over the stored row, and the full result is written back
 * through the overlay store. The two batch calls turn their input into such patches, drop repeated
 * ids and send each remaining one down that same path in one database transaction.
 */
#include "services/transactions/overlays.hpp"

#include <unordered_map>
#include <unordered_set>

#include "core/clock.hpp"
#include "core/json/fields.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::services::transactions {

namespace {

// The owner is read from the bank's row because a transaction may have no overlay yet. The overlay
// upsert takes no user id, so ownership has to be settled before it runs.
constexpr const char* kOwnerSql = "SELECT user_id FROM transactions_raw WHERE id = ?1";

constexpr const char* kMaxLengthIs = " max length is ";
constexpr const char* kCharacters = " characters";

json::Status read_patch_text(json::Input in, PatchText& out) {
  // Set apart from the value, so that a field given as none (clear it) differs from a field the
  // patch does not name (keep it).
  out.given = true;
  return json::read(in, out.value);
}

// A given patch wins even when its value is none, which is how a stored text is cleared.
std::optional<std::string> merged(const PatchText& p, const std::optional<std::string>& stored) {
  return p.given ? p.value : stored;
}

// No value passes, and so does a text of exactly `max`; the count is of scalar values, not bytes.
std::optional<core::Status> too_long(const PatchText& p, const char* key, std::size_t max) {
  if (!p.value || count_scalar_values(*p.value) <= max) return std::nullopt;
  return core::Status::invalid_input(std::string(key) + kMaxLengthIs + std::to_string(max) + kCharacters);
}

// Runs fn(item) for each element inside one database transaction; gives the number
// of elements.
template <typename Items, typename Fn>
core::Result<int64_t> in_one_transaction(db::Connection& conn, const Items& items, Fn&& fn) {
  // An empty batch succeeds without opening a transaction.
  if (items.empty()) return 0;
  auto tx = conn.transaction();
  if (!tx) return std::unexpected(db::to_status(tx.error()));
  for (const auto& item : items)
    if (auto r = fn(item); !r) return std::unexpected(r.error());  // tx rolls back when dropped
  if (auto c = tx->commit(); !c) return std::unexpected(db::to_status(c.error()));
  return static_cast<int64_t>(items.size());
}

// The positions of the last element for each key, in order. A repeated transaction in
// a batch is written once, with the value the batch leaves it with, so a batch costs
// one overlay write per transaction however often it names one.
template <typename Items, typename Key>
std::vector<std::size_t> last_of_each(const Items& items, Key&& key) {
  // The keys are views into the items, so `key` must return a view of the element's own storage,
  // not of a temporary.
  std::unordered_map<std::string_view, std::size_t> last;
  last.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) last[key(items[i])] = i;
  std::vector<std::size_t> out;
  out.reserve(last.size());
  // A second walk over the items keeps batch order, which the map does not have. For ids a, b, a
  // the map holds a=2 and b=1, and the result is 1, 2.
  for (std::size_t i = 0; i < items.size(); ++i)
    if (last[key(items[i])] == i) out.push_back(i);
  return out;
}

}  // namespace

constexpr auto overlay_patch_fields = [](auto& x, auto& f) {
  f.defaulted("userCategory", x.user_category, read_patch_text);
  f.defaulted("taxCategory", x.tax_category, read_patch_text);
  f.defaulted("userNote", x.user_note, read_patch_text);
  // Has no cleared state, unlike the texts: without a value the stored exclusion stays.
  f.optional("excluded", x.excluded);
};

json::Status from_json(json::Input in, OverlayPatch& out) {
  return json::read_fields(in, out, "OverlayPatch", overlay_patch_fields);
}

constexpr auto user_category_assignment_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  // Here a missing category is not "leave alone": apply_user_categories turns it into a clear.
  f.optional("userCategory", x.user_category);
};

json::Status from_json(json::Input in, UserCategoryAssignment& out) {
  return json::read_fields(in, out, "UserCategoryAssignment", user_category_assignment_fields);
}

// Needs no database and gives only the first field that is too long, so a batch can call it before
// opening its transaction.
std::optional<core::Status> check_patch_lengths(const OverlayPatch& patch) {
  if (auto e = too_long(patch.user_category, "userCategory", kMaxOverlayCategoryChars)) return e;
  if (auto e = too_long(patch.tax_category, "taxCategory", kMaxOverlayCategoryChars)) return e;
  if (auto e = too_long(patch.user_note, "userNote", kMaxOverlayNoteChars)) return e;
  return std::nullopt;
}

// Opens no transaction of its own, which lets the batches run it inside theirs. On any error
// nothing has been written for this transaction.
core::Result<void> apply_overlay_patch(db::Connection& conn, int64_t user_id, std::string_view transaction_id,
                                       const OverlayPatch& patch, std::string_view now) {
  if (auto e = check_patch_lengths(patch)) return std::unexpected(std::move(*e));
  // An unknown id and another user's transaction give the same not_found, so the answer does not
  // reveal that a foreign id exists.
  auto owner = conn.query_optional(kOwnerSql, {transaction_id}, [](const db::Row& r) { return r.get_i64(0); });
  if (!owner || !*owner || **owner != user_id)
    return std::unexpected(core::Status::not_found(std::string(transaction_id)));

  // An overlay row that exists but cannot be read fails the patch: writing would put
  // NULL over the fields the patch does not name.
  auto stored = find_stored_overlay(conn, transaction_id);
  if (!stored) return std::unexpected(stored.error());
  // Without a stored row the defaults stand in (no texts, excluded 0), and the upsert creates the
  // row.
  const StoredOverlay existing = stored->value_or(StoredOverlay{});

  // The upsert replaces the whole row, so every column needs its final value here, named in the
  // patch or not.
  const auto user_category = merged(patch.user_category, existing.user_category);
  const auto tax_category = merged(patch.tax_category, existing.tax_category);
  const auto user_note = merged(patch.user_note, existing.user_note);
  const int64_t excluded = patch.excluded ? (*patch.excluded ? 1 : 0) : existing.excluded;

  // A user edit of anything but the tax category takes the row away from the rules.
  const bool by_user = patch.user_category.given || patch.user_note.given || patch.excluded.has_value();
  // A patch of the tax category alone keeps both: a row categorised by a rule still names that
  // rule afterwards.
  std::optional<std::string> categorized_by = existing.categorized_by;
  std::optional<std::string> rule_id = existing.categorized_by_rule_id;
  if (by_user) {
    // Stamped even when the edit clears the category, so a later rules pass does not fill it in
    // again.
    categorized_by = kCategorizedByUser;
    rule_id.reset();
  }

  auto up = upsert_overlay(conn, transaction_id,
                           StoredOverlay{user_category, tax_category, user_note, excluded, categorized_by, rule_id}, now);
  if (!up) return std::unexpected(up.error());
  return {};
}

// For a single edit; batches pass their own `now` so that all their rows carry one time.
core::Result<void> apply_overlay_patch(db::Connection& conn, int64_t user_id, std::string_view transaction_id,
                                       const OverlayPatch& patch) {
  return apply_overlay_patch(conn, user_id, transaction_id, patch, core::now_rfc3339_millis());
}

// The result counts the assignments given, not the rows written: three assignments over two
// transactions write two rows and return 3.
core::Result<int64_t> apply_user_categories(db::Connection& conn, int64_t user_id,
                                            const std::vector<UserCategoryAssignment>& assignments) {
  const std::string now = core::now_rfc3339_millis();
  const auto last = last_of_each(assignments, [](const UserCategoryAssignment& a) { return std::string_view(a.id); });
  auto written = in_one_transaction(conn, last, [&](std::size_t i) {
    const UserCategoryAssignment& a = assignments[i];
    OverlayPatch patch;
    // Only the category is given, so tax category, note and exclusion stay as stored while the row
    // becomes the user's.
    patch.user_category = a.user_category ? PatchText::set(*a.user_category) : PatchText::clear();
    return apply_overlay_patch(conn, user_id, a.id, patch, now);
  });
  if (!written) return written;
  return static_cast<int64_t>(assignments.size());
}

core::Result<int64_t> apply_tax_category(db::Connection& conn, int64_t user_id,
                                         const std::vector<std::string>& transaction_ids,
                                         const std::optional<std::string>& tax_category) {
  const std::string now = core::now_rfc3339_millis();
  OverlayPatch patch;
  patch.tax_category = tax_category ? PatchText::set(*tax_category) : PatchText::clear();
  // The one patch serves every id, so a text that is too long is refused before any transaction
  // opens, even when the list is empty.
  if (auto e = check_patch_lengths(patch)) return std::unexpected(std::move(*e));
  const auto last = last_of_each(transaction_ids, [](const std::string& id) { return std::string_view(id); });
  auto written = in_one_transaction(conn, last, [&](std::size_t i) {
    // Only the tax category is given, so these writes leave each row's categorized_by and rule id
    // as they were.
    return apply_overlay_patch(conn, user_id, transaction_ids[i], patch, now);
  });
  if (!written) return written;
  return static_cast<int64_t>(transaction_ids.size());
}

}  // namespace tobrink::services::transactions
