// AlertSeverity: how much a decision or a notification matters, least first. One
// enumeration with one text form for both; held as the index of its text, never
// written as a number.
#pragma once
#include <span>
#include <string_view>

#include "core/json/read.hpp"

namespace tobrink::services::decisions {

enum class AlertSeverity { info, low, medium, high, critical };

inline constexpr json::EnumText<AlertSeverity> kAlertSeverityTexts[] = {
    {AlertSeverity::info, "info"},     {AlertSeverity::low, "low"},           {AlertSeverity::medium, "medium"},
    {AlertSeverity::high, "high"},     {AlertSeverity::critical, "critical"},
};
constexpr std::span<const json::EnumText<AlertSeverity>> json_enum_texts(AlertSeverity) { return kAlertSeverityTexts; }

inline std::string_view severity_text(AlertSeverity s) { return json::enum_text(kAlertSeverityTexts, s); }

}  // namespace tobrink::services::decisions
