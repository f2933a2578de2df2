/*
 * Holds a compiled-in table of biweekly employee premiums per plan code and serves it as a list,
 * as a single lookup and as JSON. The amounts are kept compactly, one line per plan with three
 * figures, and are expanded into one FehbPremium per plan and enrollment the first time the table
 * is asked for. That expanded vector is the only shared state; it is const once built, and the
 * lookup scans it through the same accessor that callers use. JSON output goes through one field
 * list, which ties each member to its key.
 */
#include "services/health_plans/fehb_premiums.hpp"

#include <vector>

#include "core/json/fields.hpp"
#include "core/json/write.hpp"

namespace tobrink::services::health_plans {

namespace {

// One source line of the table, in cents: 18832 stands for 188.32 per pay period. Raw pointers to
// string literals allow the array to be constexpr, and they stay valid for the whole run. The
// three amounts share one type, so two columns swapped in an entry would still compile. No year is
// carried here, so the array can hold only one set of amounts per code.
struct PlanPremiums {
  const char* code;
  const char* name;
  std::int64_t self, self_plus_one, self_and_family;
};

// The published amounts, odd ones included (a self plus one below self, or equal to
// self and family); columns here run self, self plus one, self and family.
constexpr PlanPremiums kPlans[] = {
    {"10", "Blue Cross and Blue Shield Service Benefit Plan Standard Option", 18832, 41088, 45766},
    {"11", "Blue Cross and Blue Shield Service Benefit Plan Basic Option", 13377, 31925, 35686},
    {"13", "Blue Cross and Blue Shield Service Benefit Plan FEP Blue Focus", 6681, 14363, 15797},
    {"22", "Aetna HDHP", 15476, 32585, 27969},
    {"25", "G.E.H.A Indemnity Benefit Plan", 20513, 18799, 49612},
    {"2G", "CareFirst BlueChoice, Inc.", 24820, 43475, 58331},
    {"2X", "Aetna HMO", 36088, 86691, 83158},
    {"31", "GEHA Benefit Plan", 19529, 18651, 52518},
    {"34", "GEHA Benefit Plan", 8162, 17547, 21563},
    {"40", "Foreign Service Benefit Plan", 10036, 25796, 24827},
    {"41", "MHBP Value Plan", 6780, 16064, 16385},
    {"42", "Compass Rose Health Plan", 14006, 13561, 33757},
    {"43", "Panama Canal Area Benefit Plan", 30558, 55868, 55005},
    {"44", "SAMBA", 22609, 50073, 54405},
    {"45", "MHBP Standard Option", 9389, 21612, 21820},
    {"47", "APWU Health Plan", 10062, 26511, 23856},
    {"48", "MHBP Consumer Option", 9599, 21242, 22304},
    {"52", "Health Alliance Plan", 26229, 63903, 65435},
    {"54", "Kaiser Permanente - Washington Core", 10422, 49346, 42660},
    {"57", "Kaiser Permanente - Northwest", 12930, 31445, 25640},
    {"59", "Kaiser Permanente - Northern California", 19893, 30718, 47207},
    {"62", "Kaiser Permanente - Southern California", 11461, 32133, 25812},
    {"63", "Kaiser Permanente - Hawaii", 6357, 20478, 20478},
    {"64", "Medical Mutual of Ohio (Northern)", 38122, 84200, 91634},
    {"65", "Kaiser Permanente - Colorado", 9643, 27324, 21793},
    {"87", "HMSA Plan", 10287, 13792, 23125},
    {"89", "Triple-S Salud, Inc", 5815, 13056, 13316},
    {"8W", "UPMC Health Plan", 8884, 21230, 23722},
    {"9K", "Altius Health Plans (Aetna Health of Utah, Inc.)", 38772, 84894, 79766},
    {"A8", "Baylor Scott & White Health Plan", 7244, 25059, 25452},
    {"AJ", "Geisinger Health Plan", 21542, 45599, 45872},
    {"AM", "Kaiser Permanente - Northwest", 5697, 12248, 14129},
    {"AS", "UnitedHealthcare Insurance Company, Inc.", 14164, 29159, 32501},
    {"B3", "Anthem Blue Cross - Select HMO", 10305, 22270, 24537},
    {"B4", "Calvo's SelectCare", 4868, 9596, 17718},
    {"B6", "CareFirst BlueChoice, Inc.", 9479, 18958, 21745},
    {"C5", "Independent Health Association", 16434, 53605, 54255},
    {"DH", "QualChoice", 9347, 23262, 47132},
    {"DK", "Altius Health Plans (Aetna Health of Utah, Inc.)", 25560, 55779, 50362},
    {"E3", "Kaiser Permanente - Mid-Atlantic States", 14427, 36758, 21693},
    {"EA", "Capital Health Plan", 12040, 26236, 28397},
    {"EP", "Aetna Healthfund CDHP and Aetna Value Plan", 40517, 86465, 89346},
    {"F5", "Aetna Healthfund CDHP and Aetna Value Plan", 29333, 66627, 61320},
    {"F8", "Kaiser Permanente - Georgia", 12393, 19280, 19280},
    {"FL", "Kaiser Permanente - Southern California", 5204, 12021, 12906},
    {"G5", "Aetna Healthfund CDHP and Aetna Value Plan", 32610, 57433, 53315},
    {"GG", "Geisinger Health Plan", 24216, 51381, 51998},
    {"GY", "Health Alliance Plan", 8912, 20498, 21746},
    {"H4", "Aetna Healthfund CDHP and Aetna Value Plan", 33477, 77271, 68790},
    {"JC", "Aetna Open Access", 69390, 143339, 138797},
    {"JK", "TakeCare Insurance Company, Inc.", 4635, 9287, 20929},
    {"JN", "Aetna Open Access", 10685, 22455, 24453},
    {"JP", "M.D. IPA", 21762, 34809, 74278},
    {"JR", "Aetna Open Access", 88247, 204974, 201049},
    {"JS", "Aetna Healthfund CDHP and Aetna Value Plan", 36804, 106559, 80124},
    {"KC", "Kaiser Permanente - Northern California", 8177, 19134, 19134},
    {"KX", "TakeCare Insurance Company, Inc.", 1780, 4297, 4772},
    {"L1", "Kaiser Permanente Washington Options Federal", 9750, 20768, 21645},
    {"L9", "UnitedHealthcare Insurance Company, Inc.", 10317, 21915, 24753},
    {"LA", "Kaiser Permanente - Georgia", 6145, 13890, 15956},
    {"LB", "Health Net of California", 58880, 129865, 141451},
    {"LP", "Health Net of California", 36872, 81450, 88633},
    {"LR", "UnitedHealthcare Insurance Company, Inc.", 24518, 51421, 57272},
    {"LS", "UnitedHealthcare Insurance Company, Inc.", 10032, 21570, 22998},
    {"LU", "UnitedHealthcare Insurance Company, Inc.", 10846, 23286, 24910},
    {"LX", "Blue Care Network of Michigan", 24957, 60980, 62335},
    {"N4", "Kaiser Permanente - Colorado", 5673, 12821, 13955},
    {"N6", "Aetna Direct", 8239, 18070, 20779},
    {"NM", "Health Plan of Nevada", 10579, 20100, 25071},
    {"NZ", "Kaiser Permanente - Fresno California", 9487, 40235, 23449},
    {"P2", "Presbyterian Health Plan", 26177, 62031, 60031},
    {"P3", "Aetna Open Access", 59992, 141374, 155154},
    {"P6", "Health Net of California", 19211, 17537, 46246},
    {"P8", "Baylor Scott & White Health Plan", 7515, 16684, 41218},
    {"PS", "Presbyterian Health Plan", 11238, 28119, 38726},
    {"PT", "Kaiser Permanente - Washington Core", 5253, 12545, 14099},
    {"QA", "Independent Health Association", 10518, 33576, 32505},
    {"QQ", "Aetna Open Access", 6917, 14538, 15831},
    {"RE", "Baylor Scott & White Health Plan", 6975, 15485, 16392},
    {"SF", "Select Health", 10647, 23424, 28671},
    {"T7", "Kaiser Permanente - Mid-Atlantic States", 5783, 13816, 16270},
    {"UW", "UPMC Health Plan", 9637, 23447, 27868},
    {"UX", "Medical Mutual of Ohio (Northern)", 6090, 13398, 14616},
    {"V3", "HealthPartners", 7876, 17407, 48748},
    {"V4", "UnitedHealthcare Insurance Company, Inc.", 8715, 18710, 19910},
    {"VD", "UnitedHealthcare Insurance Company, Inc.", 9778, 21024, 23126},
    {"W5", "Western Health Advantage", 12095, 26939, 29167},
    {"WF", "UnitedHealthcare Insurance Company, Inc.", 17973, 37354, 41513},
    {"WJ", "Group Health Cooperative of South Central Wisconsin", 30442, 28165, 39528},
    {"WX", "Select Health", 9803, 21568, 24509},
    {"Y8", "UnitedHealthcare Insurance Company, Inc.", 9303, 20001, 22000},
    {"YF", "Medical Mutual of Ohio (Southern)", 5993, 13184, 14382},
    {"YJ", "Sharp Health Plan", 9145, 20119, 21948},
    {"YV", "Kaiser Permanente - Fresno California", 5948, 13105, 14416},
    {"YZ", "Baylor Scott & White Health Plan", 6766, 15021, 15900},
    {"Z2", "Aetna Advantage", 6143, 13515, 16279},
};

// Turns each plan into three consecutive rows, keeping the plan order of the array. Plan "10"
// becomes self 18832, self and family 45766, self plus one 41088.
std::vector<FehbPremium> build_table() {
  std::vector<FehbPremium> rows;
  // Three rows per plan, so the vector allocates once. The factor has to follow the number of
  // push_back calls below; a mismatch would cost memory or a reallocation, not correctness.
  rows.reserve(std::size(kPlans) * 3);
  for (const auto& p : kPlans) {
    // The source has no government share, so the last member is left empty rather than set to 0,
    // which would read as a real amount.
    rows.push_back({p.code, p.name, FehbEnrollment::self, p.self, std::nullopt});
    // Family comes before self plus one here, the reverse of the columns in PlanPremiums. Each
    // enrollment value must stay paired with its own amount, since the compiler cannot notice a
    // mix-up between two integers.
    rows.push_back({p.code, p.name, FehbEnrollment::self_and_family, p.self_and_family, std::nullopt});
    rows.push_back({p.code, p.name, FehbEnrollment::self_plus_one, p.self_plus_one, std::nullopt});
  }
  return rows;
}

}  // namespace

// Maps members to JSON keys in one place. The parameters are generic, so the list works on a const
// row, as to_json passes it. The keys are what readers of the JSON depend on, so renaming a member
// must leave its string alone.
constexpr auto fehb_premium_fields = [](auto& x, auto& f) {
  f.required("planCode", x.plan_code);
  f.required("planName", x.plan_name);
  f.required("enrollment", x.enrollment);
  f.required("biweeklyEmployeeCents", x.biweekly_employee_cents);
  // The only optional entry, because rows from build_table have no value for it.
  f.optional("biweeklyGovernmentCents", x.biweekly_government_cents);
};

json::Value to_json(const FehbPremium& row) { return json::write_fields(row, fehb_premium_fields); }

// Returns a view, not a copy; the span points into the static vector and owns nothing.
std::span<const FehbPremium> fehb_premium_table() {
  // Built on the first call and reused afterwards. Initialisation of a local static is
  // thread-safe, so simultaneous first callers get one finished table, and as the vector is never
  // changed, the spans handed out keep pointing at valid rows until static destruction at exit.
  static const std::vector<FehbPremium> table = build_table();
  return table;
}

// Returns a copy of the matching row, so the caller's result does not depend on the table. The
// code is compared exactly, with no trimming or case folding: "2G" is found, "2g" is not. Plan
// names repeat across codes, which is why the code is the key and not the name.
std::optional<FehbPremium> find_fehb_premium(std::string_view plan_code, FehbEnrollment enrollment) {
  // A linear scan in which both code and enrollment must match, as each code has three rows. For
  // "11" with self plus one, the three rows of "10" and the first two of "11" are passed over, and
  // the sixth row gives 31925.
  for (const auto& row : fehb_premium_table())
    if (row.plan_code == plan_code && row.enrollment == enrollment) return row;
  // An unknown or empty code ends here, so callers can tell a missing plan from a premium of zero.
  return std::nullopt;
}

}  // namespace tobrink::services::health_plans
