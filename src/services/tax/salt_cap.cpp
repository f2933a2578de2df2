/*
 * Picks the cap of a tax year from a small table of raised years laid over one base amount, and
 * words the result. The lookup is the only place that decides amounts; the sentence calls it for
 * the year it is given, and the JSON form embeds that sentence. A year without a cap travels as an
 * empty optional, which the sentence turns into its own wording.
 */
#include "services/tax/salt_cap.hpp"

#include <array>

#include "core/json/write.hpp"
#include "core/money_text.hpp"

namespace tobrink::services::tax {

namespace {

constexpr int32_t kFirstCapYear = 2018;
constexpr uint32_t kBaseCap = 10'000;

// The raised cap and its income threshold, as the law lists them (each 1 % above the year before,
// rounded to the dollar).
struct RaisedYear {
  int32_t year;
  uint32_t cap;
  uint32_t threshold;
};
constexpr std::array<RaisedYear, 5> kRaised{{
    {2025, 40'000, 500'000},
    {2026, 40'400, 505'000},
    {2027, 40'804, 510'050},
    {2028, 41'212, 515'151},
    {2029, 41'624, 520'302},
}};

std::string dollars(uint32_t whole) { return "$" + grouped_dollars(whole); }

}  // namespace

std::string grouped_dollars(uint32_t whole) { return core::group_thousands(whole); }

std::optional<SaltCap> salt_cap_for_year(int32_t year) {
  if (year < kFirstCapYear) return std::nullopt;
  // Begins as an ordinary base-cap year, so a year missing from the table keeps these values and
  // has no threshold.
  SaltCap c{.year = year, .cap = kBaseCap, .married_separate_cap = kBaseCap / 2, .floor = kBaseCap};
  for (const auto& r : kRaised) {
    if (r.year != year) continue;
    c.cap = r.cap;
    c.married_separate_cap = r.cap / 2;
    c.phase_down_above = r.threshold;
  }
  return c;
}

std::string salt_cap_sentence(int32_t year) {
  const auto c = salt_cap_for_year(year);
  const std::string y = std::to_string(year);
  if (!c) return "For " + y + " there is no cap on the combined SALT deduction.";
  std::string s = "For " + y + " the combined SALT deduction (state and local income, real estate and personal property taxes) is capped at " +
                  dollars(c->cap) + " (" + dollars(c->married_separate_cap) + " if married filing separately).";
  // The halves are integer divisions: for 2028 the separate filer's threshold is 515,151 / 2 =
  // 257,575, the half dollar dropped. The shrinking itself is only described; no income enters
  // this code.
  if (c->phase_down_above)
    s += " Above " + dollars(*c->phase_down_above) + " of modified adjusted gross income (" + dollars(*c->phase_down_above / 2) +
         " if married filing separately) the cap shrinks by 30 % of the excess, but not below " + dollars(c->floor) +
         " (" + dollars(c->floor / 2) + " if married filing separately).";
  return s;
}

json::Value to_json(const SaltCap& c) {
  json::ObjectWriter w;
  w.field("year", c.year).field("cap", c.cap).field("marriedSeparateCap", c.married_separate_cap);
  w.field_if_present("phaseDownAbove", c.phase_down_above);
  w.field("floor", c.floor).field("sentence", salt_cap_sentence(c.year));
  return w.done();
}

}  // namespace tobrink::services::tax
