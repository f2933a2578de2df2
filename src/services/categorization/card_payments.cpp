#include "services/categorization/card_payments.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_map>

#include "core/clock.hpp"
#include "core/programming_error.hpp"
#include "core/text_case.hpp"
#include "db/row_read.hpp"
#include "services/transactions/ledger_store.hpp"
#include "services/transactions/overlay_store.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::services::categorization {

namespace {

constexpr std::string_view kCategoryHints[] = {"credit card", "credit_card_payment", "credit card payment"};

// Each test holds when all of its patterns find a match; tests run in order.
constexpr const char* kPayToCard = R"((?i)\bpayment\s+to\b.*\bcard\b)";
constexpr const char* kCreditCardPaymentWords = R"((?i)\bcredit[\s-]*card\s+payment\b)";
constexpr const char* kCrCardPmt = R"((?i)\bcr\s*card\s*p(?:m|ay)?t\b)";
constexpr const char* kCardPayment = R"((?i)\bcard\s+p(?:ayment|m|ay)t?\b)";
constexpr const char* kAutopayCard = R"((?i)\bautopay\b.*\b(?:card|credit)\b)";
constexpr const char* kAutoPayPmt = R"((?i)\bauto\s*pay\s*pmt\b)";
// Citi writes its autopay credit "AUTOPAY 0000…RAUTOPAY AUTO-PMT".
constexpr const char* kAutopayAutoPmt = R"((?i)\bautopay\b.*\bauto-pmt\b)";
constexpr const char* kIssuer =
    R"((?i)\b(?:amex|american\s*express|discover|capital\s*one|chase|citi|barclay|synchrony|wells\s*fargo|usaa|navy\s*federal|nfcu|paypal|apple\s*card)\b)";
constexpr const char* kPaymentWord = R"((?i)\b(?:epay|e-pay|epayment|e-payment|autopay|payment|pmt|pymt)\b)";
constexpr const char* kBankingTransfer = R"((?i)\b(?:online|mobile|web|internet)\s+banking\s+(?:payment|xfer|transfer)\b)";
constexpr const char* kCreditWord = R"((?i)\b(?:card|credit|loan|cc)\b)";
constexpr const char* kCardEnding = R"((?i)\bcard\s+ending\s+(?:in|with)?\s*\d+)";
constexpr const char* kPaymentShort = R"((?i)\b(?:payment|pmt|pymt)\b)";
constexpr const char* kAchPayment = R"((?i)\bach\b.*\b(?:payment|pmt|xfer)\b)";
// Card statements write "PAYMENT - THANK YOU", "AUTOPAY PAYMENT RECEIVED - THANK YOU" and
// "ONLINE PAYMENT, THANK YOU", and cut them to "AUTOMATIC PAYMENT - THANK".
constexpr const char* kPaymentThankYou = R"((?i)\bpayment\s*(?:received\s*)?[-,]?\s*thank(?:\s+you)?\b)";

constexpr std::array<std::array<const char*, 2>, 12> kTests = {{
    {kPayToCard, nullptr},
    {kCreditCardPaymentWords, nullptr},
    {kCrCardPmt, nullptr},
    {kCardPayment, nullptr},
    {kAutopayCard, nullptr},
    {kAutoPayPmt, nullptr},
    {kAutopayAutoPmt, nullptr},
    {kIssuer, kPaymentWord},
    {kBankingTransfer, kCreditWord},
    {kCardEnding, kPaymentShort},
    {kAchPayment, kCreditWord},
    {kPaymentThankYou, nullptr},
}};

constexpr const char* kCategorizedByUser = "user";

// The distinct patterns, compiled once for the life of the process.
class CardPatterns {
 public:
  static const CardPatterns& get() {
    static const CardPatterns patterns;
    return patterns;
  }

  const RE2& operator[](const char* pattern) const { return *compiled_.at(pattern); }

 private:
  CardPatterns() {
    RE2::Options options;
    options.set_log_errors(false);
    for (const auto& test : kTests)
      for (const char* p : test) {
        if (!p || compiled_.contains(p)) continue;
        auto re = std::make_unique<RE2>(p, options);
        if (!re->ok()) throw ProgrammingError(std::string("card-payment pattern does not compile: ") + p);
        compiled_.emplace(p, std::move(re));
      }
  }
  std::unordered_map<const char*, std::unique_ptr<RE2>> compiled_;
};

bool search(const RE2& re, std::string_view text) { return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re); }

// Every test needs one of these words in the text (any case): a text of ASCII
// letters without them cannot pass, and is spared the patterns. A text with other
// letters goes to the patterns, whose case folding reaches past ASCII.
bool may_name_a_payment(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kNeeded{"card", "pay", "pmt", "pymt", "banking", "xfer"};
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  // ASCII only from here: compared folded in place, as every row of a pass comes here.
  const auto folded_equal = [](char c, char w) { return (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) == w; };
  for (std::string_view w : kNeeded)
    if (std::search(text.begin(), text.end(), w.begin(), w.end(), folded_equal) != text.end()) return true;
  return false;
}

}  // namespace

bool is_card_payment(const CardPaymentInput& in) {
  if (in.categories)
    for (const auto& c : *in.categories) {
      const std::string lower = core::unicode_lower(c);
      for (std::string_view hint : kCategoryHints)
        if (lower.find(hint) != std::string::npos) return true;
    }
  const std::string_view first = in.first.value_or(""), second = in.second.value_or("");
  std::string combined;
  combined.reserve(first.size() + 1 + second.size());
  combined.append(first).append(" ").append(second);
  if (transactions::trim_white_space_view(combined).empty()) return false;
  if (!may_name_a_payment(combined)) return false;
  const CardPatterns& patterns = CardPatterns::get();
  for (const auto& test : kTests) {
    bool holds = true;
    for (const char* p : test)
      if (p && !search(patterns[p], combined)) {
        holds = false;
        break;
      }
    if (holds) return true;
  }
  return false;
}

bool row_is_card_payment(const CardPaymentRow& row) {
  std::vector<std::string> categories;
  if (row.plaid_category) categories.push_back(*row.plaid_category);
  if (row.plaid_subcategory) categories.push_back(*row.plaid_subcategory);
  return is_card_payment({row.raw_description, row.merchant_name, std::move(categories)});
}

core::Result<int64_t> flag_credit_card_payment(db::Connection& conn, int64_t user_id,
                                                const std::vector<CardPaymentRow>& rows) {
  if (rows.empty()) return 0;
  const std::string now = core::now_rfc3339_millis();
  int64_t flagged = 0;
  for (const auto& row : rows) {
    if (!row_is_card_payment(row)) continue;
    auto overlay = transactions::find_overlay_flags(conn, row.id);
    // A failed read counts as no overlay.
    const transactions::OverlayFlags state = overlay && *overlay ? **overlay : transactions::OverlayFlags{};
    if (state.categorized_by == kCategorizedByUser) continue;
    if (state.excluded == 1 && state.is_transfer == 1) continue;
    auto owner = transactions::transaction_owner(conn, row.id);
    if (!owner || !*owner || **owner != user_id) continue;
    if (auto w = transactions::flag_card_payment(conn, row.id, now); !w) return std::unexpected(w.error());
    ++flagged;
  }
  return flagged;
}

core::Result<int64_t> clear_card_payment_flag(db::Connection& conn, std::string_view transaction_id,
                                               std::string_view now) {
  return transactions::clear_rule_card_payment(conn, transaction_id, now);
}

core::Result<int64_t> clear_stale_card_payment_flags(db::Connection& conn, int64_t user_id,
                                                      const std::vector<CardPaymentRow>& rows) {
  auto flagged = transactions::list_rule_card_payment_ids(conn, user_id);
  if (!flagged) return std::unexpected(flagged.error());
  if (flagged->empty()) return 0;
  std::unordered_map<std::string_view, const CardPaymentRow*> by_id;
  by_id.reserve(rows.size());
  for (const auto& row : rows) by_id.emplace(row.id, &row);
  const std::string now = core::now_rfc3339_millis();
  int64_t cleared = 0;
  for (const auto& id : *flagged) {
    auto it = by_id.find(id);
    if (it == by_id.end() || row_is_card_payment(*it->second)) continue;  // removed rows are left alone
    if (auto w = clear_card_payment_flag(conn, id, now); !w) return std::unexpected(w.error());
    ++cleared;
  }
  return cleared;
}

core::Result<int64_t> backfill_credit_card_payment_flags(db::Connection& conn, int64_t user_id) {
  // The live rows are read one at a time and the card payments among them gathered;
  // then one statement clears the flags that no longer hold and one flags the rest.
  auto batch = transactions::OverlayPassBatch::open(conn);
  if (!batch) return std::unexpected(batch.error());
  core::Result<void> added;
  // Unreadable rows are left out.
  auto walked = transactions::for_each_live_described_row(conn, user_id, [&](transactions::DescribedRow& r) {
    const CardPaymentRow row{std::move(r.id), std::move(r.plaid_category), std::move(r.plaid_subcategory),
                             std::move(r.merchant_name), std::move(r.raw_description)};
    if (!row_is_card_payment(row)) return true;
    added = batch->add(row.id);
    return added.has_value();
  });
  if (!added) return std::unexpected(added.error());
  if (!walked) return std::unexpected(walked.error());
  const std::string now = core::now_rfc3339_millis();
  auto cleared = batch->clear_card_payment_flags_not_in_batch(user_id, now);
  if (!cleared) return std::unexpected(cleared.error());
  auto flagged = batch->flag_card_payments(user_id, now);
  if (!flagged) return std::unexpected(flagged.error());
  return *cleared + *flagged;
}

}  // namespace tobrink::services::categorization
