// A call through the browser host while other local clients hold connections open
// with half-sent heads (the slow-client case the host's gate is for). Each iteration
// is one POST /ipc call on a kept-alive connection; the argument is how many slow
// connections are held meanwhile. Goal: a call answers well within 2 s with 200 held.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/ipc/dispatcher.hpp"
#include "../tests/support/browser_client.hpp"

namespace {

using namespace tobrink;
namespace net = tobrink::testing::detail;

shell::ipc::CommandTable version_table() {
  shell::ipc::CommandTable t;
  t.add(shell::ipc::make_command("probe_version", shell::ipc::RunMode::in_place,
                                 [] { return shell::ipc::ok(std::string("1.2.3")); }));
  return t;
}

void BM_CallWhileSlowConnectionsHeld(benchmark::State& state) {
  tobrink::testing::BrowserHarness h(version_table());
  if (!h.host) throw std::runtime_error(h.start_error);
  const std::string host = "127.0.0.1:" + std::to_string(h.host->port());
  std::vector<int> held;
  for (int i = 0; i < state.range(0); ++i) {
    int fd = net::connect_loopback(h.host->port());
    if (fd < 0) throw std::runtime_error("connect failed");
    net::send_all(fd, "GET / HTTP/1.1\r\nHost: " + host + "\r\nX-Pad: " + std::string(8000, 'a'));
    held.push_back(fd);
  }
  auto client = h.client("main");
  for (auto _ : state) {
    auto r = client.call("probe_version");
    if (!r.ok) throw std::runtime_error("call failed: " + r.body);
  }
  for (int fd : held) ::close(fd);
}
// Held connections get a 5 s head deadline; each run stays well inside it.
BENCHMARK(BM_CallWhileSlowConnectionsHeld)->Arg(0)->Arg(200)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// The first call on a new connection, as a page's first request after 200 idle
// connections were opened (they stayed silent).
void BM_FirstCallAfterIdleConnections(benchmark::State& state) {
  tobrink::testing::BrowserHarness h(version_table());
  if (!h.host) throw std::runtime_error(h.start_error);
  std::vector<int> held;
  for (int i = 0; i < state.range(0); ++i) held.push_back(net::connect_loopback(h.host->port()));
  for (auto _ : state) {
    auto client = h.client("main");
    auto r = client.call("probe_version");
    if (!r.ok) throw std::runtime_error("call failed: " + r.body);
  }
  for (int fd : held) ::close(fd);
}
BENCHMARK(BM_FirstCallAfterIdleConnections)->Arg(200)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
