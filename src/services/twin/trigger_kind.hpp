// Why a twin computation ran: asked for by hand, by a settings change (the debounced
// scheduler), by a periodic tick, or by a change of baseline. Stored in
// twin_snapshots.trigger_kind as its text. Kept apart so the scheduler and start-up
// need nothing else of the twin.
#pragma once
#include <span>
#include <string_view>

#include "core/json/read.hpp"

namespace tobrink::services::twin {

enum class TwinTriggerKind { manual, event, tick, baseline_change };
inline constexpr json::EnumText<TwinTriggerKind> kTwinTriggerKindTexts[] = {
    {TwinTriggerKind::manual, "manual"},
    {TwinTriggerKind::event, "event"},
    {TwinTriggerKind::tick, "tick"},
    {TwinTriggerKind::baseline_change, "baseline_change"},
};
constexpr std::span<const json::EnumText<TwinTriggerKind>> json_enum_texts(TwinTriggerKind) {
  return kTwinTriggerKindTexts;
}

// Exact texts "event", "tick" and "baseline_change"; every other text is manual.
TwinTriggerKind parse_twin_trigger_kind(std::string_view text);
std::string_view twin_trigger_kind_text(TwinTriggerKind kind);

}  // namespace tobrink::services::twin
