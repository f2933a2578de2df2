// What one FEHB plan pays for in one plan year, as exchanged in JSON (lowerCamelCase
// keys): the complete FehbPlanBenefits, its all-optional twin PartialFehbPlanBenefits
// (a model's answer), and their parts. The readers are strict (unknown enum texts are
// errors, never "unknown"), skip unknown keys, and also take a record as an array of
// its fields. The writers keep the declared key order. Also here: the indented writer
// of published documents, and the two routines that turn model answers into records
// (merging two passes, completing a gap-free answer). Plain values; safe on any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"

namespace tobrink::services::health_plans {

enum class ConfidenceLevel { high, medium, low };
inline constexpr json::EnumText<ConfidenceLevel> kConfidenceTexts[] = {
    {ConfidenceLevel::high, "high"}, {ConfidenceLevel::medium, "medium"}, {ConfidenceLevel::low, "low"}};
constexpr std::span<const json::EnumText<ConfidenceLevel>> json_enum_texts(ConfidenceLevel) { return kConfidenceTexts; }

enum class FehbPlanType { ppo, hmo, hdhp, pos, ffs, unknown };
inline constexpr json::EnumText<FehbPlanType> kPlanTypeTexts[] = {
    {FehbPlanType::ppo, "PPO"}, {FehbPlanType::hmo, "HMO"}, {FehbPlanType::hdhp, "HDHP"},
    {FehbPlanType::pos, "POS"}, {FehbPlanType::ffs, "FFS"}, {FehbPlanType::unknown, "unknown"}};
constexpr std::span<const json::EnumText<FehbPlanType>> json_enum_texts(FehbPlanType) { return kPlanTypeTexts; }

struct Copay {
  std::int64_t copay_cents = 0;
  bool applies_after_deductible = false;
  friend bool operator==(const Copay&, const Copay&) = default;
};
struct Coinsurance {
  double coinsurance_pct = 0;
  bool applies_after_deductible = false;
  friend bool operator==(const Coinsurance&, const Coinsurance&) = default;
};
struct CoveredInFull {
  bool applies_after_deductible = false;
  friend bool operator==(const CoveredInFull&, const CoveredInFull&) = default;
};
struct NotCovered {
  friend bool operator==(const NotCovered&, const NotCovered&) = default;
};
struct UnknownTreatment {
  std::string raw_text;
  friend bool operator==(const UnknownTreatment&, const UnknownTreatment&) = default;
};

// Index order of the variants is the order of their "kind" texts.
using BenefitTreatment = std::variant<Copay, Coinsurance, CoveredInFull, NotCovered, UnknownTreatment>;

inline bool is_unknown(const BenefitTreatment& t) { return std::holds_alternative<UnknownTreatment>(t); }

struct ServiceBenefit {
  std::string service_category_id;
  BenefitTreatment in_network;
  std::optional<BenefitTreatment> out_of_network;
  std::vector<std::string> notes;
  ConfidenceLevel extraction_confidence = ConfidenceLevel::low;
  friend bool operator==(const ServiceBenefit&, const ServiceBenefit&) = default;
};

// Two record types with the same six amounts; only their names (in error texts) differ.
struct BenefitAmounts {
  std::optional<std::int64_t> in_network_self_cents;
  std::optional<std::int64_t> in_network_self_plus_one_cents;
  std::optional<std::int64_t> in_network_family_cents;
  std::optional<std::int64_t> out_of_network_self_cents;
  std::optional<std::int64_t> out_of_network_self_plus_one_cents;
  std::optional<std::int64_t> out_of_network_family_cents;
  friend bool operator==(const BenefitAmounts&, const BenefitAmounts&) = default;
};
struct DeductibleAmounts : BenefitAmounts {};
struct OutOfPocketMaxAmounts : BenefitAmounts {};

struct FehbPlanBenefits {
  std::string plan_code;
  std::string plan_name;
  std::string enrollment_area_code;
  std::int32_t year = 0;
  DeductibleAmounts deductible;
  OutOfPocketMaxAmounts out_of_pocket_maximum;
  std::vector<ServiceBenefit> service_benefits;
  FehbPlanType plan_type = FehbPlanType::unknown;
  bool has_hsa_compatibility = false;
  std::string brochure_url;
  std::string brochure_content_sha256;
  std::string extraction_prompt_version;
  std::string extracted_at;
};

struct PartialFehbPlanBenefits {
  std::optional<std::string> plan_code;
  std::optional<std::string> plan_name;
  std::optional<std::string> enrollment_area_code;
  std::optional<std::int32_t> year;
  std::optional<DeductibleAmounts> deductible;
  std::optional<OutOfPocketMaxAmounts> out_of_pocket_maximum;
  std::optional<std::vector<ServiceBenefit>> service_benefits;
  std::optional<FehbPlanType> plan_type;
  std::optional<bool> has_hsa_compatibility;
  std::optional<std::string> brochure_url;
  std::optional<std::string> brochure_content_sha256;
  std::optional<std::string> extraction_prompt_version;
  std::optional<std::string> extracted_at;
};

// ---- readers ----
json::Status from_json(json::Input in, BenefitTreatment& out);
json::Status from_json(json::Input in, ServiceBenefit& out);
json::Status from_json(json::Input in, DeductibleAmounts& out);
json::Status from_json(json::Input in, OutOfPocketMaxAmounts& out);
json::Status from_json(json::Input in, FehbPlanBenefits& out);
json::Status from_json(json::Input in, PartialFehbPlanBenefits& out);

// ---- writers (compact JSON through json::dump, keys in field order) ----
json::Value to_json(const BenefitTreatment& t);
json::Value to_json(const ServiceBenefit& b);
json::Value to_json(const DeductibleAmounts& a);
json::Value to_json(const OutOfPocketMaxAmounts& a);
json::Value to_json(const FehbPlanBenefits& p);
// Only the given fields, never null for an absent one.
json::Value to_json(const PartialFehbPlanBenefits& p);

std::string write_benefit_treatment_json(const BenefitTreatment& t);
std::string write_service_benefits_json(const std::vector<ServiceBenefit>& list);
void write_benefit_amounts_json(const BenefitAmounts& amounts, std::string& out);
std::string write_plan_type(FehbPlanType type);
std::string write_partial_benefits_json(const PartialFehbPlanBenefits& p);

// Two spaces per level, one member per line, "[]"/"{}" for empty containers, strings
// escaped as the compact writer does ("/" and non-ASCII raw, \u00xx lower-case), no
// line break at the end.
std::string write_indented_json(const json::Value& value);

// Two passes of one extraction; the first's values win where both give one. Amount
// records merge amount by amount; service benefits merge by category id, the second
// pass replacing the first's entry of the same id.
PartialFehbPlanBenefits merge_extraction_passes(const PartialFehbPlanBenefits& first,
                                                const PartialFehbPlanBenefits& second);

struct PlanProvenance {
  std::string plan_code;
  std::string plan_name;
  std::string enrollment_area_code;
  std::int32_t year = 0;
  std::string brochure_url;
  std::string brochure_content_sha256;
  std::string extracted_at;
};

// A gap-free answer as a complete record: identity and provenance from `from`, absent
// amounts as empty records, absent list empty, plan type "unknown", HSA false, the
// prompt version constant.
FehbPlanBenefits complete_plan_benefits(const PartialFehbPlanBenefits& partial, const PlanProvenance& from);

}  // namespace tobrink::services::health_plans
