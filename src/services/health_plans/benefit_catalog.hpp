// The built-in catalogue of the 34 service categories that health plans are compared
// by, in its fixed order (prompts, gap lists and the plan views follow it). Program
// data: never stored, never written as JSON. Built once on first use under a one-time
// guard (concurrent first callers wait), then read without locking from any thread.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tobrink::services::health_plans {

enum class BenefitCategoryGroup { preventive, diagnostic, outpatient, inpatient, mental_health, therapy, emergency, prescription, other };

struct BenefitCategory {
  std::string_view id;
  std::string_view display_name;  // the label given to people and to the model
  std::vector<std::string_view> synonyms;  // brochure headings, in order
  std::uint64_t default_sample_charge_cents = 0;
  BenefitCategoryGroup group = BenefitCategoryGroup::other;
};

std::span<const BenefitCategory> benefit_category_catalog();

std::string_view group_text(BenefitCategoryGroup group);
std::string_view group_label(BenefitCategoryGroup group);

}  // namespace tobrink::services::health_plans
