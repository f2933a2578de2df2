// The fixed catalogue of tax categories a transaction may be tagged with: 15 entries
// in three groups that follow the federal return (Schedule A itemized deductions,
// Schedule 1 adjustments, informational retirement contributions), and the
// disclaimer shown with every tax figure. Constants; safe on any thread.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"

namespace tobrink::services::tax {

enum class TaxSchedule { a, schedule_1, informational };
inline constexpr json::EnumText<TaxSchedule> kTaxScheduleTexts[] = {
    {TaxSchedule::a, "A"},
    {TaxSchedule::schedule_1, "Schedule_1"},
    {TaxSchedule::informational, "Informational"},
};
constexpr std::span<const json::EnumText<TaxSchedule>> json_enum_texts(TaxSchedule) { return kTaxScheduleTexts; }

struct TaxCategory {
  std::string_view id;
  std::string_view label;
  std::string_view description;
  std::optional<std::string_view> citation;
  TaxSchedule schedule;
  bool transaction_taggable;
  std::optional<uint32_t> cap;  // whole dollars
};
// Keys id, label, schedule, description, cap (when set), citation (when set),
// transactionTaggable.
json::Value to_json(const TaxCategory& c);

inline constexpr std::size_t kTaxCategoryCount = 15;
const std::array<TaxCategory, kTaxCategoryCount>& tax_category_table();

extern const std::string_view kTaxDisclaimer;

// The entry whose id equals `id` byte for byte.
const TaxCategory* find_tax_category(std::string_view id);

struct TaxCategoriesBySchedule {
  std::vector<TaxCategory> schedule_a;
  std::vector<TaxCategory> schedule_1;
  std::vector<TaxCategory> informational;
};
// Keys "a", "Schedule_1", "informational".
json::Value to_json(const TaxCategoriesBySchedule& g);

TaxCategoriesBySchedule group_tax_categories_by_schedule();

}  // namespace tobrink::services::tax
