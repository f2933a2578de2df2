// The TSP lifecycle (L) funds as fixed mixes of the individual funds G, F, C, S and I,
// from one built-in table as of kLFundAsOfQuarter. Each mix sums to 1.
// Pure functions over constant data; safe on any thread.
#pragma once
#include <span>
#include <string_view>

#include "core/json/read.hpp"

namespace tobrink::services::calculations::tsp {

enum class LFund { l_income, l2030, l2035, l2040, l2045, l2050, l2055, l2060, l2065, l2070, l2075 };
inline constexpr json::EnumText<LFund> kLFundTexts[] = {
    {LFund::l_income, "LIncome"}, {LFund::l2030, "L2030"}, {LFund::l2035, "L2035"}, {LFund::l2040, "L2040"},
    {LFund::l2045, "L2045"},      {LFund::l2050, "L2050"}, {LFund::l2055, "L2055"}, {LFund::l2060, "L2060"},
    {LFund::l2065, "L2065"},      {LFund::l2070, "L2070"}, {LFund::l2075, "L2075"},
};
constexpr std::span<const json::EnumText<LFund>> json_enum_texts(LFund) { return kLFundTexts; }

inline constexpr std::string_view kLFundAsOfQuarter = "2026-Q2";

// Fractions of 1.
struct LFundComposition {
  double g = 0, f = 0, c = 0, s = 0, i = 0;
};

LFundComposition lfund_composition(LFund fund);

}  // namespace tobrink::services::calculations::tsp
