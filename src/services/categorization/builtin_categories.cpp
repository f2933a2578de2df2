/*
 * Derives a built-in category for one transaction by trying signals from strongest to weakest and
 * stopping at the first that answers: exact bank codes, the card-payment test, bank keywords,
 * merchant keywords and last the sign of the amount. suggest_category and suggested_category both
 * run derive_suggestion, the one with the reason text and the other without it. Each bank text is
 * used in two shapes, a code form for the code maps and a keyword form for the substring search.
 * The maps and automata are built from the constant tables on first use and only read afterwards,
 * and the order of the keyword rows settles which of several matches wins.
 */
#include "services/categorization/builtin_categories.hpp"

#include <re2/re2.h>
#include <re2/set.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "services/categorization/card_payments.hpp"
#include "core/text_case.hpp"
#include "core/code_points.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::services::categorization {

namespace {

namespace tx = services::transactions;

// The code form that matched follows this prefix, not the bank's own spelling: "Food and Drink >
// Coffee" gives "Plaid FOOD_AND_DRINK_COFFEE".
constexpr const char* kReasonCodePrefix = "Plaid ";
constexpr const char* kReasonCardPayment = "Credit-card payment pattern";
constexpr const char* kReasonBankKeywordPrefix = "Bank category match: ";
constexpr const char* kReasonMerchantPrefix = "Merchant match: ";
constexpr const char* kReasonNoSignal = "No signal matched";
constexpr const char* kReasonInflow = "Negative amount (inflow)";
// Ends inside an open quote; derive_suggestion adds the text and the closing quote.
constexpr const char* kReasonNoStandardPrefix = "No standard match for \"";
constexpr const char* kTransfer = "Transfer";
constexpr const char* kIncome = "Income";
constexpr const char* kOther = "Other";

// ---- the keyword table (lower case; a trailing space is part of a keyword) ----
constexpr std::string_view kBank1[] = {"groceries", "supermarkets", "supermarket"};
// Keywords are compared with text that keeps its punctuation, so "sam's club" and "sams club" are
// separate entries. "walmart neighborhood" has to stay in a row before the plain "walmart" of
// Shopping, or a "Walmart Neighborhood Market" would stop being Groceries.
constexpr std::string_view kMerchant1[] = {
    "whole foods", "trader joe", "safeway", "kroger", "publix", "wegmans", "aldi", "costco", "sam's club",
    "sams club", "walmart neighborhood", "food lion", "giant food", "harris teeter", "stop & shop", "heb ",
    "sprouts", "meijer", "winco", "king soopers", "vons ", "ralphs", "albertsons", "fred meyer",
};
// Capital One's card export names its categories "Dining" and "Gas/Automotive".
constexpr std::string_view kBank2[] = {"food and drink", "restaurants", "restaurant", "fast food", "coffee", "dining"};
// "uber eats" stands in an earlier row than the "uber" of Transportation. "Uber Eats" holds both
// keywords, and the earlier row makes it Food & Dining.
constexpr std::string_view kMerchant2[] = {
    "starbucks", "dunkin", "mcdonald", "chipotle", "panera", "doordash", "ubereats", "uber eats", "grubhub",
    "postmates", "seamless", "caviar", "chick-fil-a", "chick fil a", "taco bell", "wendy", "subway", "pizza",
    "sushi", "burger", "cafe", "restaurant", "bakery", "deli",
};
constexpr std::string_view kBank3[] = {"gas stations", "gas station", "fuel", "gas/automotive"};
// The search is for substrings, so a trailing space is what ends a word: "shell " is found in
// "shell oil 123" but not in "shellfish".
constexpr std::string_view kMerchant3[] = {
    "shell ", "exxon", "mobil", "chevron", "bp ", "wawa", "sunoco", "valero", "arco", "marathon", "7-eleven",
    "7eleven", "circle k", "speedway", "sheetz", "texaco", "gulf ",
};
// "auto" is also part of "gas/automotive". Counting bank keywords from 0 in table order, that text
// holds number 12 (Gas & Fuel) and number 18 (this row's "auto"), and the lower number wins.
constexpr std::string_view kBank4[] = {"transportation", "taxi", "public transit", "parking", "rideshare", "auto"};
constexpr std::string_view kMerchant4[] = {
    "uber", "lyft", "metro", "mta", "wmata", "bart", "caltrain", "amtrak", "greyhound", "parkmobile", "parking",
    "toll", "ezpass", "ez-pass", "sunpass", "fasttrak",
};
// "car rental" contains the "rent" of the Rent & Mortgage row. Travel comes first (keyword 24
// against 45), which keeps a bank's "Car Rental" out of Rent & Mortgage.
constexpr std::string_view kBank5[] = {"travel", "airlines", "hotels", "lodging", "air travel", "car rental"};
constexpr std::string_view kMerchant5[] = {
    "airbnb", "marriott", "hilton", "hyatt", "ihg", "holiday inn", "sheraton", "westin", "delta air",
    "united air", "american air", "southwest", "jetblue", "alaska air", "spirit airlines", "frontier airlines",
    "expedia", "booking.com", "priceline", "kayak", "hertz", "enterprise", "avis", "budget rent",
    "national car",
};
// Amex names an online purchase "Merchandise & Supplies-Internet Purchase": shopping, not an
// internet bill (this row is tried before that one).
constexpr std::string_view kBank6[] = {"shops", "shopping", "general merchandise", "department", "clothing",
                                       "internet purchase"};
constexpr std::string_view kMerchant6[] = {
    "amazon", "amzn", "target", "walmart", "best buy", "home depot", "lowe's", "lowes", "ikea", "macy",
    "nordstrom", "kohl", "tj maxx", "tjmaxx", "marshalls", "ross ", "old navy", "gap ", "uniqlo", "zara", "h&m",
    "etsy", "ebay", "wayfair",
};
constexpr std::string_view kBank7[] = {"entertainment", "recreation", "arts", "movies"};
constexpr std::string_view kMerchant7[] = {
    "amc theat", "regal cinema", "cinemark", "stubhub", "ticketmaster", "seatgeek", "eventbrite", "steam games",
    "steampowered", "playstation", "xbox", "nintendo", "bowling", "arcade", "casino", "concert",
};
constexpr std::string_view kBank8[] = {"subscription", "digital purchase"};
constexpr std::string_view kMerchant8[] = {
    "netflix", "spotify", "hulu", "disney plus", "disneyplus", "hbo max", "hbomax", "apple music", "apple tv",
    "youtube premium", "youtube music", "prime video", "paramount+", "peacock", "audible", "new york times",
    "nytimes", "washington post", "medium.com", "substack.com", "dropbox", "google one", "icloud",
    "microsoft 365", "adobe", "canva", "onlyfans",
};
constexpr std::string_view kBank9[] = {"utilities", "electric", "gas bill", "water", "sewage"};
constexpr std::string_view kMerchant9[] = {
    "pepco", "pg&e", "conedison", "con edison", "dominion energy", "duke energy", "southern california edison",
    "sce ", "dte energy", "peco ", "nstar", "eversource", "national grid", "xcel energy", "oge energy",
    "water bill", "sewer", "sdge", "sdg&e",
};
constexpr std::string_view kBank10[] = {"telecommunication", "cable", "internet"};
constexpr std::string_view kMerchant10[] = {
    "comcast", "xfinity", "verizon", "at&t", "att ", "t-mobile", "tmobile", "sprint", "spectrum", "cox comm",
    "google fiber", "starlink", "mint mobile", "google fi", "visible ",
};
constexpr std::string_view kBank11[] = {"rent", "mortgage"};
constexpr std::string_view kMerchant11[] = {
    "rent ", "mortgage", "rocket mortgage", "quicken loans", "wells fargo home", "nationstar",
    "freedom mortgage", "mr. cooper", "loandepot", "landlord", "property management",
};
constexpr std::string_view kBank12[] = {"home improvement", "hardware", "furnishings"};
constexpr std::string_view kMerchant12[] = {
    "home depot", "lowes", "lowe's", "ace hardware", "menards", "true value", "crate & barrel", "west elm",
    "pottery barn", "restoration hardware", "williams sonoma",
};
constexpr std::string_view kBank13[] = {"healthcare", "medical", "pharmacy", "dentist", "optometrist", "hospital"};
constexpr std::string_view kMerchant13[] = {
    "cvs ", "cvs/pharmacy", "walgreens", "rite aid", "rite-aid", "quest diagnostics", "labcorp", "kaiser",
    "one medical", "teladoc", "goodrx", "hospital", "dental", "clinic", "pharmacy",
};
constexpr std::string_view kBank14[] = {"gym", "fitness", "sports"};
constexpr std::string_view kMerchant14[] = {
    "planet fitness", "la fitness", "equinox", "orangetheory", "crunch fitness", "crossfit", "pelo ", "peloton",
    "classpass", "soulcycle", "barry's bootcamp", "yoga",
};
constexpr std::string_view kBank15[] = {"personal care", "beauty", "barber", "salon", "spa"};
constexpr std::string_view kMerchant15[] = {
    "supercuts", "great clips", "sport clips", "ulta beauty", "sephora", "bath & body", "massage envy",
    "european wax", "salon", "barber", "spa ",
};
constexpr std::string_view kBank16[] = {"education", "schools", "tuition"};
constexpr std::string_view kMerchant16[] = {
    "tuition", "university", "college", "school district", "coursera", "udemy", "khan academy", "duolingo",
    "masterclass", "edx", "pluralsight",
};
constexpr std::string_view kBank17[] = {"childcare", "daycare"};
constexpr std::string_view kMerchant17[] = {
    "daycare", "childcare", "preschool", "nursery", "kindercare", "bright horizons",
};
constexpr std::string_view kBank18[] = {"pets", "veterinary", "pet"};
constexpr std::string_view kMerchant18[] = {
    "chewy", "petco", "petsmart", "vca animal", "banfield", "veterinary", "vet hospital",
};
constexpr std::string_view kBank19[] = {"insurance"};
constexpr std::string_view kMerchant19[] = {
    "geico", "state farm", "progressive ins", "allstate", "liberty mutual", "nationwide ins", "farmers ins",
    "usaa ", "metlife", "blue cross", "blue shield", "aetna", "cigna", "united healthcare", "humana",
};
constexpr std::string_view kBank20[] = {"taxes"};
constexpr std::string_view kMerchant20[] = {
    "irs ", "internal revenue", "tax payment", "treasury tax", "h&r block", "turbotax", "taxslayer",
    "franchise tax", "state tax",
};
constexpr std::string_view kBank21[] = {"fees", "bank fees", "service fee", "atm fee", "overdraft"};
// "wire transfer fee" must come before the "wire transfer" of the Transfer row: the text of a fee
// holds both, and only the row order makes it Fees & Charges.
constexpr std::string_view kMerchant21[] = {
    "overdraft fee", "atm fee", "monthly service fee", "annual fee", "foreign transaction fee", "late fee",
    "wire transfer fee",
};
constexpr std::string_view kBank22[] = {"donations", "charity", "gifts"};
constexpr std::string_view kMerchant22[] = {
    "gofundme", "red cross", "unicef", "goodwill", "salvation army", "donation", "charity", "kickstarter",
    "patreon",
};
constexpr std::string_view kBank23[] = {"business services", "professional services"};
constexpr std::string_view kMerchant23[] = {"legalzoom", "stripe ", "square ", "paypal fee", "quickbooks"};
constexpr std::string_view kBank24[] = {"investment", "securities", "brokerage"};
constexpr std::string_view kMerchant24[] = {
    "vanguard", "fidelity invest", "schwab", "etrade", "e*trade", "robinhood", "betterment", "wealthfront",
    "coinbase", "gemini", "kraken",
};
constexpr std::string_view kBank25[] = {"transfer"};
// A move between the user's own accounts: Chase writes "Online Transfer to SAV ...4471",
// Bank of America "Online Banking transfer to SAV 5521", a credit union "TRANSFER TO SHARE
// 0001 SAVINGS" (a share is its savings account).
constexpr std::string_view kMerchant25[] = {
    "venmo", "zelle", "cash app", "cashapp", "paypal transfer", "wire transfer", "online transfer to",
    "online transfer from", "online banking transfer", "transfer to share", "transfer from share",
    "transfer to savings", "transfer from savings",
};
constexpr std::string_view kBank26[] = {"payroll", "deposit", "interest earned", "dividend"};
constexpr std::string_view kMerchant26[] = {"payroll", "direct deposit", "paycheck", "wages"};
// Row order is priority. KeywordSet numbers the keywords row by row, and the lowest number found
// wins, so moving a row or adding a short keyword to an early one can change the category of texts
// that matched a later row before. The bank and merchant lists are numbered separately and never
// compete, since the bank list is searched first.
constexpr CategoryKeywords kKeywordRows[] = {
    {"Groceries", kBank1, kMerchant1},
    {"Food & Dining", kBank2, kMerchant2},
    {"Gas & Fuel", kBank3, kMerchant3},
    {"Transportation", kBank4, kMerchant4},
    {"Travel", kBank5, kMerchant5},
    {"Shopping", kBank6, kMerchant6},
    {"Entertainment", kBank7, kMerchant7},
    {"Subscriptions", kBank8, kMerchant8},
    {"Utilities", kBank9, kMerchant9},
    {"Internet & Phone", kBank10, kMerchant10},
    {"Rent & Mortgage", kBank11, kMerchant11},
    {"Home", kBank12, kMerchant12},
    {"Health & Medical", kBank13, kMerchant13},
    {"Fitness", kBank14, kMerchant14},
    {"Personal Care", kBank15, kMerchant15},
    {"Education", kBank16, kMerchant16},
    {"Childcare", kBank17, kMerchant17},
    {"Pets", kBank18, kMerchant18},
    {"Insurance", kBank19, kMerchant19},
    {"Taxes", kBank20, kMerchant20},
    {"Fees & Charges", kBank21, kMerchant21},
    {"Gifts & Donations", kBank22, kMerchant22},
    {"Business", kBank23, kMerchant23},
    {"Investments", kBank24, kMerchant24},
    {"Transfer", kBank25, kMerchant25},
    {"Income", kBank26, kMerchant26},
};

// ---- bank category codes (exact comparison with the code form) ----
constexpr CodeCategory kDetailedCodes[] = {
    {"INCOME_WAGES", "Income"},
    {"INCOME_OTHER", "Income"},
    {"INCOME_RENTAL", "Income"},
    {"INCOME_SALARY", "Income"},
    {"INCOME_MILITARY", "Income"},
    {"INCOME_CONTRACTOR", "Income"},
    {"INCOME_GIG_ECONOMY", "Income"},
    {"INCOME_UNEMPLOYMENT", "Income"},
    {"INCOME_OTHER_INCOME", "Income"},
    {"INCOME_CHILD_SUPPORT", "Income"},
    {"INCOME_RETIREMENT_PENSION", "Income"},
    {"INCOME_LONG_TERM_DISABILITY", "Income"},
    {"LOAN_DISBURSEMENTS_EWA", "Income"},
    {"INCOME_DIVIDENDS", "Investments"},
    {"INCOME_INTEREST_EARNED", "Investments"},
    {"TRANSFER_OUT_CRYPTO", "Investments"},
    {"TRANSFER_IN_INVESTMENT_AND_RETIREMENT_FUNDS", "Investments"},
    {"TRANSFER_OUT_INVESTMENT_AND_RETIREMENT_FUNDS", "Investments"},
    {"INCOME_TAX_REFUND", "Taxes"},
    {"GOVERNMENT_AND_NON_PROFIT_TAX_PAYMENT", "Taxes"},
    {"TRANSFER_IN_WIRE", "Transfer"},
    {"TRANSFER_OUT_WIRE", "Transfer"},
    {"TRANSFER_IN_DEPOSIT", "Transfer"},
    {"TRANSFER_IN_SAVINGS", "Transfer"},
    {"TRANSFER_OUT_SAVINGS", "Transfer"},
    {"TRANSFER_IN_ACCOUNT_TRANSFER", "Transfer"},
    {"TRANSFER_IN_OTHER_TRANSFER_IN", "Transfer"},
    {"TRANSFER_OUT_ACCOUNT_TRANSFER", "Transfer"},
    {"TRANSFER_OUT_OTHER_TRANSFER_OUT", "Transfer"},
    {"TRANSFER_IN_TRANSFER_IN_FROM_APPS", "Transfer"},
    {"TRANSFER_IN_CASH_ADVANCES_AND_LOANS", "Transfer"},
    {"TRANSFER_OUT_TRANSFER_OUT_FROM_APPS", "Transfer"},
    {"LOAN_DISBURSEMENTS_AUTO", "Transfer"},
    {"LOAN_DISBURSEMENTS_STUDENT", "Transfer"},
    {"LOAN_DISBURSEMENTS_MORTGAGE", "Transfer"},
    {"LOAN_DISBURSEMENTS_PERSONAL", "Transfer"},
    {"LOAN_DISBURSEMENTS_CASH_ADVANCES", "Transfer"},
    {"LOAN_DISBURSEMENTS_OTHER_DISBURSEMENT", "Transfer"},
    {"TRANSFER_OUT_WITHDRAWAL", "Cash & ATM"},
    {"LOAN_PAYMENTS_EWA", "Loan Payments"},
    {"LOAN_PAYMENTS_CASH_ADVANCES", "Loan Payments"},
    {"LOAN_PAYMENTS_OTHER_PAYMENT", "Loan Payments"},
    {"LOAN_PAYMENTS_STUDENT_LOAN_PAYMENT", "Loan Payments"},
    {"LOAN_PAYMENTS_PERSONAL_LOAN_PAYMENT", "Loan Payments"},
    {"LOAN_PAYMENTS_CREDIT_CARD_PAYMENT", "Credit Card Payment"},
    {"LOAN_PAYMENTS_MORTGAGE_PAYMENT", "Rent & Mortgage"},
    {"RENT_AND_UTILITIES_RENT", "Rent & Mortgage"},
    {"LOAN_PAYMENTS_CAR_PAYMENT", "Transportation"},
    {"TRANSPORTATION_TOLLS", "Transportation"},
    {"TRANSPORTATION_PARKING", "Transportation"},
    {"TRANSPORTATION_PUBLIC_TRANSIT", "Transportation"},
    {"TRANSPORTATION_BIKES_AND_SCOOTERS", "Transportation"},
    {"TRANSPORTATION_TAXIS_AND_RIDE_SHARES", "Transportation"},
    {"TRANSPORTATION_OTHER_TRANSPORTATION", "Transportation"},
    {"GENERAL_SERVICES_AUTOMOTIVE", "Transportation"},
    {"TRANSPORTATION_GAS", "Gas & Fuel"},
    {"LOAN_PAYMENTS_BNPL", "Shopping"},
    {"GENERAL_MERCHANDISE_ELECTRONICS", "Shopping"},
    {"GENERAL_MERCHANDISE_SUPERSTORES", "Shopping"},
    {"GENERAL_MERCHANDISE_SPORTING_GOODS", "Shopping"},
    {"GENERAL_MERCHANDISE_DISCOUNT_STORES", "Shopping"},
    {"GENERAL_MERCHANDISE_TOBACCO_AND_VAPE", "Shopping"},
    {"GENERAL_MERCHANDISE_DEPARTMENT_STORES", "Shopping"},
    {"GENERAL_MERCHANDISE_CONVENIENCE_STORES", "Shopping"},
    {"GENERAL_MERCHANDISE_ONLINE_MARKETPLACES", "Shopping"},
    {"GENERAL_MERCHANDISE_CLOTHING_AND_ACCESSORIES", "Shopping"},
    {"GENERAL_MERCHANDISE_BOOKSTORES_AND_NEWSSTANDS", "Shopping"},
    {"GENERAL_MERCHANDISE_OTHER_GENERAL_MERCHANDISE", "Shopping"},
    {"GENERAL_SERVICES_POSTAGE_AND_SHIPPING", "Shopping"},
    {"GENERAL_MERCHANDISE_OFFICE_SUPPLIES", "Business"},
    {"GENERAL_SERVICES_CONSULTING_AND_LEGAL", "Business"},
    {"GENERAL_SERVICES_ACCOUNTING_AND_FINANCIAL_PLANNING", "Business"},
    {"GENERAL_MERCHANDISE_GIFTS_AND_NOVELTIES", "Gifts & Donations"},
    {"GOVERNMENT_AND_NON_PROFIT_DONATIONS", "Gifts & Donations"},
    {"GENERAL_MERCHANDISE_PET_SUPPLIES", "Pets"},
    {"MEDICAL_VETERINARY_SERVICES", "Pets"},
    {"BANK_FEES_ATM_FEES", "Fees & Charges"},
    {"BANK_FEES_LATE_FEES", "Fees & Charges"},
    {"BANK_FEES_CASH_ADVANCE", "Fees & Charges"},
    {"BANK_FEES_OVERDRAFT_FEES", "Fees & Charges"},
    {"BANK_FEES_INTEREST_CHARGE", "Fees & Charges"},
    {"BANK_FEES_OTHER_BANK_FEES", "Fees & Charges"},
    {"BANK_FEES_INSUFFICIENT_FUNDS", "Fees & Charges"},
    {"BANK_FEES_FOREIGN_TRANSACTION_FEES", "Fees & Charges"},
    {"GOVERNMENT_AND_NON_PROFIT_GOVERNMENT_DEPARTMENTS_AND_AGENCIES", "Fees & Charges"},
    {"ENTERTAINMENT_VIDEO_GAMES", "Entertainment"},
    {"ENTERTAINMENT_OTHER_ENTERTAINMENT", "Entertainment"},
    {"ENTERTAINMENT_CASINOS_AND_GAMBLING", "Entertainment"},
    {"ENTERTAINMENT_SPORTING_EVENTS_AMUSEMENT_PARKS_AND_MUSEUMS", "Entertainment"},
    {"ENTERTAINMENT_TV_AND_MOVIES", "Subscriptions"},
    {"ENTERTAINMENT_MUSIC_AND_AUDIO", "Subscriptions"},
    {"FOOD_AND_DRINK_COFFEE", "Food & Dining"},
    {"FOOD_AND_DRINK_FAST_FOOD", "Food & Dining"},
    {"FOOD_AND_DRINK_RESTAURANT", "Food & Dining"},
    {"FOOD_AND_DRINK_VENDING_MACHINES", "Food & Dining"},
    {"FOOD_AND_DRINK_BEER_WINE_AND_LIQUOR", "Food & Dining"},
    {"FOOD_AND_DRINK_OTHER_FOOD_AND_DRINK", "Food & Dining"},
    {"FOOD_AND_DRINK_GROCERIES", "Groceries"},
    {"HOME_IMPROVEMENT_HARDWARE", "Home"},
    {"HOME_IMPROVEMENT_SECURITY", "Home"},
    {"HOME_IMPROVEMENT_FURNITURE", "Home"},
    {"HOME_IMPROVEMENT_REPAIR_AND_MAINTENANCE", "Home"},
    {"HOME_IMPROVEMENT_OTHER_HOME_IMPROVEMENT", "Home"},
    {"GENERAL_SERVICES_STORAGE", "Home"},
    {"MEDICAL_EYE_CARE", "Health & Medical"},
    {"MEDICAL_DENTAL_CARE", "Health & Medical"},
    {"MEDICAL_NURSING_CARE", "Health & Medical"},
    {"MEDICAL_PRIMARY_CARE", "Health & Medical"},
    {"MEDICAL_OTHER_MEDICAL", "Health & Medical"},
    {"MEDICAL_PHARMACIES_AND_SUPPLEMENTS", "Health & Medical"},
    {"PERSONAL_CARE_GYMS_AND_FITNESS_CENTERS", "Fitness"},
    {"PERSONAL_CARE_HAIR_AND_BEAUTY", "Personal Care"},
    {"PERSONAL_CARE_OTHER_PERSONAL_CARE", "Personal Care"},
    {"PERSONAL_CARE_LAUNDRY_AND_DRY_CLEANING", "Personal Care"},
    {"GENERAL_SERVICES_CHILDCARE", "Childcare"},
    {"GENERAL_SERVICES_EDUCATION", "Education"},
    {"GENERAL_SERVICES_INSURANCE", "Insurance"},
    {"RENT_AND_UTILITIES_WATER", "Utilities"},
    {"RENT_AND_UTILITIES_GAS_AND_ELECTRICITY", "Utilities"},
    {"RENT_AND_UTILITIES_OTHER_UTILITIES", "Utilities"},
    {"RENT_AND_UTILITIES_SEWAGE_AND_WASTE_MANAGEMENT", "Utilities"},
    {"RENT_AND_UTILITIES_TELEPHONE", "Internet & Phone"},
    {"RENT_AND_UTILITIES_INTERNET_AND_CABLE", "Internet & Phone"},
    {"TRAVEL_FLIGHTS", "Travel"},
    {"TRAVEL_LODGING", "Travel"},
    {"TRAVEL_RENTAL_CARS", "Travel"},
    {"TRAVEL_OTHER_TRAVEL", "Travel"},
    {"OTHER_OTHER", "Other"},
    {"GENERAL_SERVICES_OTHER_GENERAL_SERVICES", "Other"},
    {"GOVERNMENT_AND_NON_PROFIT_OTHER_GOVERNMENT_AND_NON_PROFIT", "Other"},
};
// Consulted only when none of the transaction's texts is a detailed code. Codes are compared
// whole: an unknown "FOOD_AND_DRINK_NEW" finds nothing here by itself, but a "FOOD_AND_DRINK"
// given beside it still yields Food & Dining.
constexpr CodeCategory kPrimaryCodes[] = {
    {"OTHER", "Other"},
    {"INCOME", "Income"},
    {"TRAVEL", "Travel"},
    {"MEDICAL", "Health & Medical"},
    {"BANK_FEES", "Fees & Charges"},
    {"TRANSFER_IN", "Transfer"},
    {"TRANSFER_OUT", "Transfer"},
    {"LOAN_PAYMENTS", "Loan Payments"},
    {"ENTERTAINMENT", "Entertainment"},
    {"PERSONAL_CARE", "Personal Care"},
    {"FOOD_AND_DRINK", "Food & Dining"},
    {"TRANSPORTATION", "Transportation"},
    {"HOME_IMPROVEMENT", "Home"},
    {"GENERAL_SERVICES", "Other"},
    {"LOAN_DISBURSEMENTS", "Transfer"},
    {"RENT_AND_UTILITIES", "Utilities"},
    {"GENERAL_MERCHANDISE", "Shopping"},
    {"GOVERNMENT_AND_NON_PROFIT", "Other"},
};


using CodeMap = std::unordered_map<std::string_view, std::string_view>;

// The views in the map point into the constant tables, so a table passed here must outlive the
// map. emplace keeps the entry already present, so if a code were listed twice the first one would
// count.
CodeMap build_code_map(std::span<const CodeCategory> table) {
  CodeMap m;
  for (const auto& e : table) m.emplace(e.code, e.category);
  return m;
}

// Built on first use; static initialisation is thread-safe.
const CodeMap& detailed_codes() {
  static const CodeMap m = build_code_map(kDetailedCodes);
  return m;
}

const CodeMap& primary_codes() {
  static const CodeMap m = build_code_map(kPrimaryCodes);
  return m;
}

// The texts a derivation looks at: the category list, then the two bank fields.
std::vector<std::string_view> category_texts(const CategorizationInput& in) {
  // The views refer to the strings of the input, which must stay alive and unchanged while they
  // are used. Absent fields add nothing, so the result can be empty.
  std::vector<std::string_view> texts;
  if (in.categories)
    for (const auto& c : *in.categories) texts.push_back(c);
  if (in.plaid_category) texts.push_back(*in.plaid_category);
  if (in.plaid_subcategory) texts.push_back(*in.plaid_subcategory);
  return texts;
}

// Joins the merchant name and the raw description, lower-cased, into one text for a single search.
// The joining space can complete a keyword that ends in one: "Shell" and "OIL 123" become "shell
// oil 123", which holds "shell ". The result is empty when neither field has any text.
std::string merchant_text(const CategorizationInput& in) {
  std::string joined;
  for (const auto* t : {&in.merchant_name, &in.raw_description}) {
    if (!*t) continue;
    if (!joined.empty()) joined += ' ';
    joined += core::unicode_lower(**t);
  }
  return tx::collapse_white_space(joined);
}

// The first code of the map, with the category it gives.
const std::string* first_code(const std::vector<std::string>& codes, const CodeMap& map, std::string_view& category) {
  // The order of the codes decides, not that of the map, which is why the caller sorts them first.
  // The returned pointer refers into the codes vector and holds only while that vector is
  // unchanged; category is written only on a hit.
  for (const auto& code : codes)
    if (auto it = map.find(code); it != map.end()) {
      category = it->second;
      return &code;
    }
  return nullptr;
}

}  // namespace

// These three give views of the constant tables, in the order the search uses, so the spans stay
// valid for the whole run of the program.
std::span<const CategoryKeywords> category_keywords() { return kKeywordRows; }
std::span<const CodeCategory> detailed_code_table() { return kDetailedCodes; }
std::span<const CodeCategory> primary_code_table() { return kPrimaryCodes; }

// Brings a bank's text into the spelling of the code tables: ASCII letters in upper case, digits,
// and one underscore for each run of white space, ">" and "_". Other characters are dropped
// without acting as separators. "Food and Drink > Coffee" becomes "FOOD_AND_DRINK_COFFEE",
// "Gas/Automotive" becomes "GASAUTOMOTIVE", and a text made only of symbols becomes empty.
std::string category_code_form(std::string_view text) {
  const std::string trimmed = tx::trim_white_space(text);
  std::string out;
  bool separated = false;
  core::for_each_code_point(trimmed, [&](std::int32_t c, std::size_t, std::size_t) {
    // The test for c >= 0 keeps a negative value from the iterator away from the ICU call; such a
    // value matches neither branch and is dropped.
    if ((c >= 0 && u_isUWhiteSpace(c)) || c == '>' || c == '_') {
      // The empty test prevents a leading underscore and the flag a doubled one. A dropped
      // character leaves the flag alone, so the two spaces in "Food & Drink" still make one
      // underscore: "FOOD_DRINK".
      if (!out.empty() && !separated) {
        out.push_back('_');
        separated = true;
      }
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c));
      separated = false;
    }
  });
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

// Keeps the words and punctuation of the text, unlike the code form, because keywords such as
// "gas/automotive" contain punctuation. "FOOD_AND_DRINK" becomes "food and drink".
std::string category_keyword_form(std::string_view text) {
  std::string spaced = tx::trim_white_space(text);
  // Replacing byte by byte cannot damage UTF-8 text, because ">" and "_" are ASCII and never occur
  // inside a multi-byte character. It comes before the collapse so that the spaces it makes are
  // merged with their neighbours.
  std::replace_if(spaced.begin(), spaced.end(), [](char c) { return c == '>' || c == '_'; }, ' ');
  return tx::collapse_white_space(core::unicode_lower(spaced));
}

namespace {

// One kind of keyword of every row (the bank's or the merchant's) as one automaton, so a
// text is read once, not once per keyword. The keyword that wins is the first in table
// order that the text holds, as when each keyword is looked for in turn.
class KeywordSet {
 public:
  // Both views point into the constant keyword table.
  struct Keyword {
    std::string_view category;
    std::string_view text;
  };

  explicit KeywordSet(bool merchant) {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);  // bytes as bytes, as a plain search
    // Keywords are plain text: without this the "*" of "e*trade", the "+" of "paramount+" and the
    // "." of "booking.com" would be read as pattern operators.
    options.set_literal(true);
    options.set_log_errors(false);
    // A memory budget of 64 MiB (64 shifted left by 20 bits is 67,108,864 bytes). When matching
    // runs out of it, first_in falls back to the plain search.
    options.set_max_mem(int64_t{64} << 20);
    set_ = std::make_unique<RE2::Set>(options, RE2::UNANCHORED);
    // RE2 numbers patterns in the order they are added, so this loop makes a pattern's number
    // equal to its position in keywords_ and to its rank in the table.
    for (const auto& row : kKeywordRows)
      for (std::string_view k : merchant ? row.merchant_keywords : row.bank_keywords) {
        // A negative result means the pattern was not added and took no number, so later numbers
        // would no longer agree with keywords_. ok_ then turns the automaton off for good, while
        // the keyword is still stored for the plain search.
        if (set_->Add(re2::StringPiece(k.data(), k.size()), nullptr) < 0) ok_ = false;
        keywords_.push_back({row.category, k});
      }
    // Compile must follow the last Add and precede the first Match. If it fails, the set still
    // answers through the plain search.
    ok_ = ok_ && set_->Compile();
  }

  // The index of the first keyword the text holds. When the automaton cannot answer,
  // each keyword is searched for in turn, which gives the same index.
  std::optional<std::size_t> first_in(std::string_view text) const {
    // Answers by number, or with nothing when no keyword occurs. Both ways must pick the lowest
    // number, or a category would depend on whether the automaton had enough memory.
    if (ok_) {
      // Kept between calls: a pass asks once per row.
      thread_local std::vector<int> hits;
      hits.clear();
      RE2::Set::ErrorInfo error{};
      // Match reports every pattern found in no promised order, so the smallest number has to be
      // picked out. For "gas/automotive" the bank hits are 12 and 18, and 12 is returned.
      if (set_->Match(re2::StringPiece(text.data(), text.size()), &hits, &error))
        return static_cast<std::size_t>(*std::min_element(hits.begin(), hits.end()));
      // A false result has two meanings: with kNoError the text really holds no keyword, and with
      // any other kind the matcher gave up. Only the second goes on to the plain search.
      if (error.kind == RE2::Set::kNoError) return std::nullopt;
    }
    // Going up through the positions makes the first hit the lowest one, the same as the minimum
    // taken above.
    for (std::size_t i = 0; i < keywords_.size(); ++i)
      if (text.find(keywords_[i].text) != std::string_view::npos) return i;
    return std::nullopt;
  }

  // The index is not checked; it must come from first_in of the same set, since the bank and
  // merchant sets number their keywords separately.
  const Keyword& operator[](std::size_t i) const { return keywords_[i]; }

 private:
  std::unique_ptr<RE2::Set> set_;
  std::vector<Keyword> keywords_;
  // Settled in the constructor and only read afterwards.
  bool ok_ = true;
};

// The first call builds both sets, whichever is asked for. They last as long as the program, so
// pointers to their keywords can be handed on freely.
const KeywordSet& keyword_set(bool merchant) {
  static const KeywordSet bank(false), merchants(true);
  return merchant ? merchants : bank;
}

// The first keyword (in table order) that any of the texts holds.
const KeywordSet::Keyword* first_keyword(const KeywordSet& set, std::span<const std::string> texts) {
  // Table order outranks the order of the texts, so every text has to be searched before a winner
  // is known. With "shops" and "supermarkets and groceries" the first gives keyword 25 and the
  // second keyword 0, and the result is Groceries.
  std::optional<std::size_t> best;
  for (const auto& t : texts) {
    const std::optional<std::size_t> i = set.first_in(t);
    if (i && (!best || *i < *best)) best = i;
  }
  return best ? &set[*best] : nullptr;
}

// The suggestion with its reason, or (Explain false) only its category, as a pass over
// many rows keeps: no reason text is built to be thrown away.
template <bool Explain>
CategorySuggestion derive_suggestion(const CategorizationInput& in, std::optional<bool> card_payment) {
  // The reason comes in as a callable and runs only when Explain is true, so the strings it would
  // join are not built otherwise. Category and confidence are the same either way, which keeps
  // suggest_category and suggested_category in agreement.
  const auto found = [](std::string_view category, auto&& reason, SuggestionConfidence confidence) {
    CategorySuggestion s{std::string(category), {}, confidence};
    if constexpr (Explain) s.reason = reason();
    return s;
  };
  const auto texts = category_texts(in);

  std::vector<std::string> codes;
  std::vector<std::string> keyword_texts;
  for (std::string_view t : texts) {
    // The two forms are kept or skipped separately: "&" has an empty code form but still counts as
    // a keyword text. Codes are kept once; a repeated keyword text cannot change the lowest number
    // found, so those are not compared.
    std::string code = category_code_form(t);
    if (!code.empty() && std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(std::move(code));
    std::string words = category_keyword_form(t);
    if (!words.empty()) keyword_texts.push_back(std::move(words));
  }
  // A detailed code (longer) is tried before its primary code.
  std::stable_sort(codes.begin(), codes.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });

  // Each map is tried with all codes before the next map is, so a detailed code in any text beats
  // a primary code in any other. With "FOOD_AND_DRINK" and "FOOD_AND_DRINK_GROCERIES" the answer
  // is Groceries. The sort matters only between codes of the same table, where the longest wins
  // and equal lengths keep the order of the texts.
  std::string_view category;
  for (const CodeMap* map : {&detailed_codes(), &primary_codes()})
    if (const std::string* code = first_code(codes, *map, category))
      return found(category, [&] { return kReasonCodePrefix + *code; }, SuggestionConfidence::high);

  // Runs the test only when the caller has not passed its result in, which spares a pass over many
  // rows from doing it twice. A passed value must describe this same transaction. Neither is
  // looked at when a code has already decided.
  if (!card_payment) {
    CardPaymentInput card{in.raw_description, in.merchant_name, std::nullopt};
    // The category list takes the place of the single bank category instead of being joined with
    // it, and the subcategory is not passed to the test.
    if (in.categories) card.categories = in.categories;
    else if (in.plaid_category) card.categories = std::vector<std::string>{*in.plaid_category};
    card_payment = is_card_payment(card);
  }
  // The test gives "Transfer", while the bank code LOAN_PAYMENTS_CREDIT_CARD_PAYMENT gives "Credit
  // Card Payment" further up. The two are different categories, so swapping these steps would
  // change the result for rows that have that code.
  if (*card_payment) return found(kTransfer, [] { return std::string(kReasonCardPayment); }, SuggestionConfidence::high);

  // The bank's own words come before the merchant's and rate higher, so a merchant keyword is
  // looked for only when no bank text holds a bank keyword.
  if (const auto* k = first_keyword(keyword_set(false), keyword_texts))
    return found(k->category, [&] { return kReasonBankKeywordPrefix + std::string(k->text); },
                 SuggestionConfidence::high);

  const std::string merchant = merchant_text(in);
  if (!merchant.empty())
    if (const auto* k = first_keyword(keyword_set(true), std::span<const std::string>(&merchant, 1)))
      return found(k->category, [&] { return kReasonMerchantPrefix + tx::trim_white_space(k->text); },
                   SuggestionConfidence::medium);

  // Only the sign may matter from here on, and a missing amount counts as zero. NewRowDecisions
  // keeps one category per sign for each set of texts, so a rule that looked at the size of the
  // amount would make its stored answers wrong.
  const int64_t amount = in.amount_cents.value_or(0);
  // Without a sign to go by there is no category at all, which callers must tell apart from
  // "Other".
  if (amount == 0) {
    CategorySuggestion none{std::nullopt, {}, SuggestionConfidence::low};
    if constexpr (Explain) none.reason = kReasonNoSignal;
    return none;
  }
  // Negative amounts are money coming in: with no other signal, -250000 cents becomes Income and
  // 1299 cents becomes Other, both with low confidence.
  if (amount < 0) return found(kIncome, [] { return std::string(kReasonInflow); }, SuggestionConfidence::low);
  // The reason quotes the first bank text in its keyword form, so an unmatched "Misc" is reported
  // as "misc". With no bank text there is nothing to quote, and the general reason is used.
  return found(kOther, [&] {
    return keyword_texts.empty() ? std::string(kReasonNoSignal) : kReasonNoStandardPrefix + keyword_texts.front() + "\"";
  }, SuggestionConfidence::low);
}

}  // namespace

// Leaves the card-payment test to derive_suggestion, which runs it only if no bank code matches.
CategorySuggestion suggest_category(const CategorizationInput& in) { return derive_suggestion<true>(in, std::nullopt); }

// For a caller that already has the result of the card-payment test for this transaction.
CategorySuggestion suggest_category(const CategorizationInput& in, bool card_payment) {
  return derive_suggestion<true>(in, card_payment);
}

// Gives the same category as suggest_category for the same input, without the reason or the
// confidence. An empty result means that nothing matched and the amount was zero or missing.
std::optional<std::string> suggested_category(const CategorizationInput& in, std::optional<bool> card_payment) {
  return derive_suggestion<false>(in, card_payment).category;
}

}  // namespace tobrink::services::categorization
