// The real command table behind the browser host, with a fresh ledger database and a
// boot context managed in its app.
#pragma once
#include <memory>

#include "services/transactions/ledger_db.hpp"
#include "shell/state.hpp"
#include "support/browser_client.hpp"

namespace tobrink::testing {

struct BrowserLedger {
  std::shared_ptr<db::DbHandle> handle;
  std::shared_ptr<shell::BootContext> boot;
};

inline BrowserLedger manage_fresh_ledger(BrowserHarness& h) {
  BrowserLedger l{std::make_shared<db::DbHandle>(), std::make_shared<shell::BootContext>()};
  h.app.manage(l.handle);
  h.app.manage(l.boot);
  auto guard = db::lock_db_handle(*l.handle);
  **guard = ledger::open_ledger_db();
  return l;
}

}  // namespace tobrink::testing
