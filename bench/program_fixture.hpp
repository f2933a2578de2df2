// The program's command dispatcher over a temporary data folder, with the managed
// states db_open needs and a fixed master key, for benchmarks that open the real
// SQLCipher database.
#pragma once
#include <cstddef>
#include <memory>
#include <stdexcept>

#include "shell/state.hpp"
#include "../tests/support/ipc.hpp"
#include "../tests/support/temp_dir.hpp"

namespace tobrink::bench {

inline void must(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

struct ProgramFixture {
  testing::DataDirScope dir;
  testing::IpcHarness h;
  std::shared_ptr<db::DbHandle> db = std::make_shared<db::DbHandle>();
  std::shared_ptr<shell::KeyHandle> keys = std::make_shared<shell::KeyHandle>();
  std::shared_ptr<shell::BootContext> boot = std::make_shared<shell::BootContext>();
  std::shared_ptr<shell::UnlockSession> session = std::make_shared<shell::UnlockSession>();

  ProgramFixture() {
    for (std::size_t i = 0; i < 32; ++i) boot->master_key.data()[i] = static_cast<unsigned char>(i + 1);
    h.app.manage(db);
    h.app.manage(keys);
    h.app.manage(boot);
    h.app.manage(session);
  }
};

}  // namespace tobrink::bench
