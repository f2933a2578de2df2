// The spending-category vocabulary: the 30 built-in standard names (in the
// program, not the database; compared byte for byte) and the user's own extra
// categories in user_categories. A transaction's category stays free text: nothing
// here touches overlays, rules or budgets. Callers hold dbHandle; nothing locks.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "db/connection.hpp"

namespace tobrink::services::categories {

inline constexpr std::array<std::string_view, 30> kStandardCategories = {
    "Groceries",       "Food & Dining",     "Gas & Fuel", "Transportation",     "Travel",
    "Shopping",        "Entertainment",     "Subscriptions", "Utilities",       "Internet & Phone",
    "Rent & Mortgage", "Home",              "Health & Medical", "Fitness",      "Personal Care",
    "Education",       "Childcare",         "Pets",       "Insurance",          "Taxes",
    "Fees & Charges",  "Gifts & Donations", "Business",   "Income",             "Transfer",
    "Cash & ATM",      "Loan Payments",     "Credit Card Payment", "Investments", "Other"};

inline constexpr std::size_t kMaxNameChars = 60;

bool is_standard_category(std::string_view name);

struct UserCategory {
  std::string id;          // random v4 UUID, lower-case
  std::string name;        // normalised
  std::string created_at;  // RFC 3339 UTC millis
};

json::Value to_json(const UserCategory& c);

struct CreateUserCategoryInput {
  std::string name;
};

json::Status from_json(json::Input in, CreateUserCategoryInput& out);

// The refusals of a name, as invalid input: "empty_name", "name_too_long",
// "collides_with_standard:<name>", "duplicate:<name>" (the normalised name).
inline constexpr const char* kEmptyName = "empty_name";
inline constexpr const char* kNameTooLong = "name_too_long";
inline constexpr const char* kCollidesPrefix = "collides_with_standard:";
inline constexpr const char* kDuplicatePrefix = "duplicate:";

// Runs of white space become one space; the ends are trimmed; case is kept.
std::string normalize_category_name(std::string_view name);

// The user's categories by name, byte order.
core::Result<std::vector<UserCategory>> list_user_categories(db::Connection& conn, int64_t user_id);

// Validates and stores a new category.
core::Result<UserCategory> create_user_category(db::Connection& conn, int64_t user_id, std::string_view name);

// true when the user's category was deleted.
core::Result<bool> delete_user_category(db::Connection& conn, int64_t user_id, std::string_view id);

}  // namespace tobrink::services::categories
