// The ledger commands driven through the dispatcher, on a dbHandle that starts
// closed; open() puts a fresh ledger database into it.
#pragma once
#include <memory>

#include <gtest/gtest.h>

#include "db/db_handle.hpp"
#include "services/transactions/ledger_db.hpp"
#include "support/ipc.hpp"

namespace tobrink::testing::ledger {

class LedgerIpc : public ::testing::Test {
 protected:
  LedgerIpc() { h.app.manage(handle); }

  void open() {
    auto guard = db::lock_db_handle(*handle);
    ASSERT_TRUE(guard);
    **guard = open_ledger_db();
  }

  // Runs fn on the open connection under the lock.
  template <typename Fn>
  auto with_db(Fn&& fn) {
    auto guard = db::lock_db_handle(*handle);
    if (!guard) throw std::runtime_error("dbHandle poisoned");
    auto& slot = **guard;
    if (!slot) throw std::runtime_error("database not open");
    return fn(*slot);
  }

  Reply call(const std::string& command, const std::string& payload = "{}") { return h.call(command, payload); }

  IpcHarness h;
  std::shared_ptr<db::DbHandle> handle = std::make_shared<db::DbHandle>();
};

}  // namespace tobrink::testing::ledger
