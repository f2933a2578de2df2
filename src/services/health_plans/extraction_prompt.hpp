// The two texts an AI model is given to extract one plan brochure: the fixed system
// prompt and the per-plan user message (plan line, optional gap-fill section, the
// answer's schema, the categories to extract). Pure functions: identical inputs give
// byte-identical texts; safe on any thread.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/health_plans/benefit_catalog.hpp"

namespace tobrink::services::health_plans {

inline constexpr std::string_view kFehbExtractionPromptVersion = "fehb-brochure-extraction@1.0";

struct ExtractionPlanMetadata {
  std::string plan_code;
  std::string plan_name;
  std::string enrollment_area_code;
  std::int32_t year = 0;
};

struct ExtractionPromptInput {
  const ExtractionPlanMetadata& plan;
  std::span<const BenefitCategory> categories;
  std::span<const std::string> gaps_to_fill;
};

std::string build_extraction_system_prompt();
std::string build_extraction_user_message(const ExtractionPromptInput& input);

}  // namespace tobrink::services::health_plans
