// The loan page's inputs with the federal employment they count from. The hire date is
// the household's (read_household_facts), the one every figure reads; the date typed
// on the loan page only stands in when there is none. Runs on the caller's connection
// (the caller holds dbHandle); reads only.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/status.hpp"
#include "db/connection.hpp"
#include "services/pslf/store.hpp"

namespace tobrink::services::pslf {

// The stored inputs (empty when none were saved) with fers_start_date set to the
// household's hire date when that is a calendar date.
core::Result<PslfInfo> read_pslf_with_employment(db::Connection& conn, int64_t user_id, std::string_view today);

// The date the qualifying employment began: the hire date, else the loan page's entry.
std::optional<std::string> employment_start(const PslfInfo& info);

}  // namespace tobrink::services::pslf
