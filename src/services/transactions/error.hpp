// What the transaction services (overlays, splits, tags and the features built on
// them) share: the log target their commands write under and the ownership check.
// Their failures are core::Status values. Nothing here locks; callers hold dbHandle.
#pragma once
#include <cstdint>
#include <string_view>

#include "core/status.hpp"
#include "db/connection.hpp"

namespace tobrink::services::transactions {

// Log target of the transaction commands.
inline constexpr const char* kCommandsTarget = "tobrink_lib::commands::transactions";

// Not found unless the transaction exists and belongs to the user.
core::Result<void> ensure_transaction_owned(db::Connection& conn, int64_t user_id, std::string_view txn_id);

}  // namespace tobrink::services::transactions
