// The migrations written as code. Three seal text columns that older builds kept in
// the clear (and run again after every open that has a master key, to seal values
// written in the clear since); one fills retirement projections of user_settings.
//
// Each step runs all its statements inside the transaction it is given and returns
// the first failure (Db for SQL, Crypto for sealing); the caller rolls back. Values
// already sealed ("enc:v1:...") and empty values are left alone, so a step that runs
// twice changes nothing the second time. Without a master key the sealing steps log
// their skip and succeed without writing.
#pragma once
#include "db/connection.hpp"
#include "db/db_error.hpp"
#include "db/settings.hpp"

namespace tobrink::db::migrations {

// v3: plaid_items.access_token and the app_config values of PLAID_CLIENT_ID,
// PLAID_SECRET and ANTHROPIC_API_KEY.
DbResult<void> encryption_backfill(Transaction& tx, const MigrationContext& ctx);

// v11: ai_interactions.structured_input.
DbResult<void> ai_interactions_structured_input_encryption(Transaction& tx, const MigrationContext& ctx);

// v40: ai_interactions.user_question, then ai_response.
DbResult<void> ai_interactions_question_response_encryption(Transaction& tx, const MigrationContext& ctx);

// v56: user_settings.planned_retirement_age from the TSP profile's birth and
// retirement dates, and ss_pia_fra_monthly / ss_pia_as_of from the Social Security
// estimate, only where they are still NULL. Needs no key.
DbResult<void> backfill_retirement_settings_projection(Transaction& tx, const MigrationContext& ctx);

}  // namespace tobrink::db::migrations
