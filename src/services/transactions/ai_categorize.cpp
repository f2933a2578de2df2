/*
 * Turns transactions into prompt text and the model's reply back into proposals. On the way out,
 * free text is cut and cleaned before it goes into a one-line record per transaction, and the
 * system prompt lists the permitted labels. On the way back, the reply is read leniently into id,
 * category and reason, and ai_suggestions then keeps results whose label is in that same list and
 * whose id is in the batch. The batch given to ai_suggestions should therefore be the one the user
 * prompt was built from.
 */
#include "services/transactions/ai_categorize.hpp"

#include <map>

#include "core/json/fields.hpp"
#include "core/json/text.hpp"
#include "core/json/write.hpp"
#include "core/text_case.hpp"
#include "services/categories/categories.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::services::transactions {

namespace {

constexpr std::string_view kCreditCardPayment = "Credit Card Payment";
constexpr std::string_view kUnknownMerchant = "(unknown)";

// Joined with newlines by ai_categorize_system_prompt, which puts the label list where the null
// entry stands; an empty string gives a blank line.
constexpr const char* kSystemLines[] = {
    "You are a transaction-categorization assistant. The user gives you a list of bank/credit-card transactions. "
    "For each, you decide which ONE of these standard spending categories best fits.",
    "",
    "VALID CATEGORIES (use the label EXACTLY, including capitalization and ampersands):",
    nullptr,  // the labels
    "",
    "Rules:",
    "- Use only the categories above. Do NOT invent new categories.",
    "- \"Subscriptions\" is for recurring software / streaming / SaaS (Netflix, Spotify, Anthropic, GitHub Pro, "
    "hosting like Netlify or GoDaddy, AI APIs, news subscriptions). Annual web hosting renewals belong here.",
    "- \"Transfer\" is for movements between the user's own accounts and credit-card payments. NOT for purchases.",
    "- \"Investments\" is for brokerages, retirement accounts, crypto exchanges, and dividend/interest income.",
    "- \"Income\" is for incoming payroll, freelance income, refunds.",
    "- \"Taxes\" is for tax payments to government agencies (IRS, state DOR).",
    "- \"Other\" should be a LAST RESORT \xE2\x80\x94 only use it if the merchant truly doesn't match any other category.",
    "- Output STRICT JSON ONLY. No prose, no markdown fences. Schema:",
    "  {\"results\":[{\"id\":\"<id>\",\"category\":\"<one of the labels>\",\"reason\":\"<<=8 words>\"}]}",
    "- Include EVERY transaction id from the input exactly once in the results array.",
};

// The first n Unicode scalar values of UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t n) {
  // A character is one byte plus the continuation bytes (10xxxxxx) after it, so the cut falls
  // before a lead byte and the view stays within text.
  std::size_t i = 0, count = 0;
  while (i < text.size() && count < n) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    ++count;
  }
  return text.substr(0, i);
}

// "-12.50" for -1,250 cents.
std::string dollars_text(int64_t cents) {
  const bool negative = cents < 0;
  // Widened to 128 bits before the sign is dropped, because the lowest int64_t has no positive
  // counterpart in 64 bits.
  const unsigned __int128 magnitude = negative ? -static_cast<__int128>(cents) : static_cast<__int128>(cents);
  const auto whole = static_cast<std::uint64_t>(magnitude / 100);
  const auto frac = static_cast<unsigned>(magnitude % 100);
  std::string out = negative ? "-" : "";
  out += std::to_string(whole) + ".";
  out += static_cast<char>('0' + frac / 10);
  out += static_cast<char>('0' + frac % 10);
  return out;
}

// A repeated key does not spoil the reply: the last value is taken. Text that does not parse gives
// nullopt.
std::optional<json::Value> parse_lenient(std::string_view text) {
  auto v = json::parse(text, {.duplicates = json::Duplicates::last_wins});
  if (v) return std::move(*v);
  return std::nullopt;
}

}  // namespace

// Built on the first call and shared afterwards. The standard list must hold exactly 29 names
// besides the one skipped: n is not checked against the array, and with fewer names the empty
// entries left over would pass as valid labels. A change to the standard categories means changing
// the size here and in the header.
const std::array<std::string_view, 29>& ai_categories() {
  static const auto labels = [] {
    std::array<std::string_view, 29> out{};
    std::size_t n = 0;
    for (auto name : categories::kStandardCategories)
      if (name != kCreditCardPayment) out[n++] = name;
    return out;
  }();
  return labels;
}

constexpr auto transactions_ai_categorize_args_fields = [](auto& x, auto& f) {
  f.optional("startDate", x.start_date);
  f.optional("endDate", x.end_date);
};

json::Status from_json(json::Input in, TransactionsAiCategorizeArgs& out) {
  return json::read_fields(in, out, "TransactionsAiCategorizeArgs", transactions_ai_categorize_args_fields);
}

// Control characters become spaces before white space is collapsed, so a line break in a merchant
// name cannot start a new record in the prompt: "AB\n\nCD" becomes "AB CD". The length limit
// applies to the raw text, so the result may be shorter.
std::string blank_control_chars(std::string_view text) {
  std::string cut(first_chars(text, kPromptTextChars));
  // C0 controls and DEL are single bytes; the C1 controls U+0080..U+009F are C2 80..C2 9F.
  std::string blanked;
  blanked.reserve(cut.size());
  for (std::size_t i = 0; i < cut.size(); ++i) {
    const auto c = static_cast<unsigned char>(cut[i]);
    if (c < 0x20 || c == 0x7F) {
      blanked.push_back(' ');
    } else if (c == 0xC2 && i + 1 < cut.size() && static_cast<unsigned char>(cut[i + 1]) <= 0x9F) {
      blanked.push_back(' ');
      ++i;
    } else {
      blanked.push_back(static_cast<char>(c));
    }
  }
  return collapse_white_space(blanked);
}

std::string ai_categorize_system_prompt() {
  std::string labels;
  for (auto name : ai_categories()) {
    if (!labels.empty()) labels += " | ";
    labels += name;
  }
  std::string out;
  bool first = true;
  for (const char* line : kSystemLines) {
    if (!first) out += '\n';
    first = false;
    out += line ? std::string_view(line) : std::string_view(labels);
  }
  return out;
}

std::string ai_categorize_line(const TransactionDisplay& t) {
  const std::string merchant = blank_control_chars(t.merchant_name.value_or(""));
  const std::string desc = blank_control_chars(t.raw_description.value_or(""));
  const std::string plaid = blank_control_chars(t.plaid_category.value_or(""));
  std::string out = "- id=" + t.id;
  out += " | merchant=" + (merchant.empty() ? std::string("(none)") : merchant);
  if (!desc.empty() && desc != merchant) out += " | desc=" + desc;
  if (!plaid.empty()) out += " | plaid=" + plaid;
  out += " | amount=$" + dollars_text(t.amount_cents) + " (" + (t.amount_cents >= 0 ? "outflow" : "inflow") + ")";
  out += " | date=" + t.date;
  return out;
}

std::string ai_categorize_user_prompt(const std::vector<TransactionDisplay>& batch) {
  std::string out = "Classify these " + std::to_string(batch.size()) + " transactions:\n\n";
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (i > 0) out += '\n';
    out += ai_categorize_line(batch[i]);
  }
  out += "\n\nReturn JSON.";
  return out;
}

// Strips a code fence at either end, with or without the json tag in any letter case, and then
// tries the whole text as JSON. The second trim removes the line breaks that stood next to the
// fences.
std::vector<AiCategoryResult> read_ai_categorize_answer(std::string_view answer) {
  std::string text = trim_white_space(answer);
  if (core::ascii_lower(std::string_view(text).substr(0, 7)) == "```json") text.erase(0, 7);
  else if (text.starts_with("```")) text.erase(0, 3);
  if (text.ends_with("```")) text.resize(text.size() - 3);
  text = trim_white_space(text);

  auto parsed = parse_lenient(text);
  if (!parsed) {
    // With prose around the JSON, the span from the first opening brace to the last closing one is
    // tried: "Sure: {...} Done" is read as "{...}".
    const auto open = text.find('{');
    const auto close = text.rfind('}');
    if (open != std::string::npos && close != std::string::npos && open < close)
      parsed = parse_lenient(std::string_view(text).substr(open, close - open + 1));
  }
  std::vector<AiCategoryResult> out;
  if (!parsed || !parsed->is_object()) return out;
  const json::Value* results = parsed->find("results");
  if (!results || !results->is_array()) return out;
  for (const auto& el : results->as_array()) {
    const json::Value* id = el.find("id");
    const json::Value* category = el.find("category");
    // An entry without a string id and category is skipped; the entries after it are still read.
    if (!id || !id->is_string() || !category || !category->is_string()) continue;
    const json::Value* reason = el.find("reason");
    // The default stands in for a missing or non-string reason; an empty string is kept as it is.
    out.push_back({id->as_string(), trim_white_space(category->as_string()),
                   reason && reason->is_string() ? trim_white_space(reason->as_string()) : std::string(kDefaultAiReason)});
  }
  return out;
}

// The confidence is a fixed text, not something read from the model's answer.
json::Value to_json(const AiCategorizationSuggestion& s) {
  return json::ObjectWriter{}
      .field("id", s.id)
      .field("merchant", s.merchant)
      .field("amountCents", s.amount_cents)
      .field("dateIso", s.date_iso)
      .field("currentCategory", s.current_category)
      .field("suggestedCategory", s.suggested_category)
      .field("confidence", "medium")
      .field("reason", s.reason)
      .done();
}

std::vector<AiCategorizationSuggestion> ai_suggestions(const std::vector<TransactionDisplay>& batch,
                                                       const std::vector<AiCategoryResult>& results) {
  // Points into results, which outlives the map. The label is checked before the entry is stored,
  // so an unknown label does not displace an earlier valid one: "Income" then "Foo" for the same
  // id leaves "Income". Ids that are not in the batch are never looked up.
  std::map<std::string, const AiCategoryResult*> kept;
  const auto& labels = ai_categories();
  for (const auto& r : results)
    if (std::find(labels.begin(), labels.end(), r.category) != labels.end()) kept[r.id] = &r;
  std::vector<AiCategorizationSuggestion> out;
  for (const auto& t : batch) {
    auto it = kept.find(t.id);
    if (it == kept.end()) continue;
    AiCategorizationSuggestion s;
    s.id = t.id;
    // The fallback depends on presence, not content: a merchant name that is present but empty is
    // used.
    s.merchant = t.merchant_name ? *t.merchant_name : t.raw_description ? *t.raw_description : std::string(kUnknownMerchant);
    s.amount_cents = t.amount_cents;
    s.date_iso = t.date;
    s.current_category = t.effective_category;
    s.suggested_category = it->second->category;
    s.reason = it->second->reason;
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace tobrink::services::transactions
