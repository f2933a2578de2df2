// The browser host's request handling, driven over loopback as a page or a local
// process would: each input is written as it stands to one connection (pipelined
// requests included) and the answers are read to the end.
// In the input, "@MAIN@" and "@UNLOCK@" stand for the windows' tokens and "@HOST@"
// for 127.0.0.1:<port>, so the fuzzer reaches past the token and host checks. The
// host never answers 500 (a handler that stopped) and always answers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "shell/ipc/command.hpp"
#include "support/browser_client.hpp"

using namespace tobrink;
using namespace tobrink::shell::ipc;
using platform::framework::App;
using platform::framework::Asset;
using platform::framework::Bytes;
using platform::framework::Window;

namespace {

// A connection's answers are read within this; the host's own limits are shorter.
constexpr auto kAnswerWithin = std::chrono::seconds(10);
// Inputs grow where a token stands in; past this they are not tried.
constexpr std::size_t kMaxRequest = std::size_t{8} << 10;
constexpr std::size_t kTailBytes = std::size_t{16} << 10;

CommandTable probe_table() {
  CommandTable t;
  t.add(make_command("probe_version", RunMode::in_place, [] { return ok(std::string("1.2.3")); }));
  t.add(make_command("probe_echo", RunMode::in_place, [](std::string text) { return ok(text); },
                     Arg<std::string>{"text"}));
  t.add(make_command(
      "probe_sum", RunMode::in_place,
      [](int64_t a, std::optional<int64_t> b, std::vector<std::string> tags, bool flag) {
        return ok(std::to_string(a) + "/" + std::to_string(b.value_or(0)) + "/" + std::to_string(tags.size()) +
                  (flag ? "/y" : "/n"));
      },
      Arg<int64_t>{"a"}, OptArg<int64_t>{"b"}, Arg<std::vector<std::string>>{"tags"}, Arg<bool>{"flag"}));
  t.add(make_command("probe_whoami", RunMode::in_place, [](const Window& w) { return ok(w.label); }, CallingWindow{}));
  t.add(make_command("probe_fail", RunMode::in_place, [] { return err("probe_failed"); }));
  t.add(make_command(
      "probe_emit", RunMode::in_place,
      [](std::string name, App& app) {
        app.emit(name, json::Value("payload"));
        return ok(std::string("emitted"));
      },
      Arg<std::string>{"name"}, AppHandle{}));
  t.add(make_command("probe_task", RunMode::task, [] { return ok(std::string("done")); }));
  return t;
}

Asset page(std::string_view text, std::string mime) {
  return {std::move(mime), Bytes(text.begin(), text.end()), {{"Content-Security-Policy", "default-src 'self'"}}};
}

struct Target {
  testing::BrowserHarness harness{probe_table(),
                                  {{.label = "main", .page = "index.html"},
                                   {.label = "unlock", .page = "unlock.html",
                                    .allowed_commands = {"probe_version", "probe_whoami"}}}};
  std::string main_token, unlock_token, host, tail;
  // TOBRINK_FUZZ_SHOW=1: every answer on standard error, to see what an input reaches.
  bool show = std::getenv("TOBRINK_FUZZ_SHOW") != nullptr;

  Target() {
    FUZZ_CHECK(harness.host);
    harness.app.set_asset_provider([](std::string_view path) -> std::optional<Asset> {
      if (path == "index.html") return page("<!doctype html><p>main", "text/html");
      if (path == "unlock.html") return page("<!doctype html><p>unlock", "text/html");
      if (path == "assets/app.js") return page("console.log(1)", "text/javascript");
      return std::nullopt;
    });
    main_token = *harness.host->token("main");
    unlock_token = *harness.host->token("unlock");
    host = "127.0.0.1:" + std::to_string(harness.host->port());
    tail = std::string(kTailBytes, 'x') + "\r\n";
  }
};

// Never destroyed: the host's threads outlive the last input.
Target& target() {
  static Target* t = new Target;
  return *t;
}

void replace_all(std::string& s, std::string_view from, const std::string& to) {
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
}

// Every status line of the answers on one connection: "HTTP/1.1 <status> ".
void check_statuses(const std::string& got) {
  constexpr std::string_view lead = "HTTP/1.1 ";
  for (std::size_t at = 0; (at = got.find(lead, at)) != std::string::npos; at += lead.size())
    FUZZ_CHECK(got.compare(at + lead.size(), 4, "500 ") != 0);
}

// A connection to the host; waits a little while the system has no free local port.
int connect_to(int port) {
  // Tens of thousands of connections a minute run the machine short of ports and
  // backlog now and then; only a host that stays unreachable for 5 s is a finding.
  int last_errno = 0;
  for (int attempt = 0; attempt < 500; ++attempt) {
    const int fd = testing::detail::connect_loopback(port);
    if (fd >= 0) return fd;
    last_errno = errno;
    ::usleep(10'000);
  }
  std::fprintf(stderr, "connect to the host failed: %s\n", std::strerror(last_errno));
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  target();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Target& t = target();
  std::string request(reinterpret_cast<const char*>(data), size);
  replace_all(request, "@MAIN@", t.main_token);
  replace_all(request, "@UNLOCK@", t.unlock_token);
  replace_all(request, "@HOST@", t.host);

  // The library writes no answer once it sees the peer's end of input, so a long
  // line follows the input: it keeps the connection readable while the host answers,
  // and ends it (too long for a request line, or the rest of a body) after them.
  if (request.size() > kMaxRequest) return -1;
  request += t.tail;
  const int fd = connect_to(t.harness.host->port());
  FUZZ_CHECK(fd >= 0);
  // The host may answer and close before it has read everything.
  (void)testing::detail::send_all(fd, request);
  ::shutdown(fd, SHUT_WR);

  std::string got;
  bool stream = false;
  const auto deadline = std::chrono::steady_clock::now() + kAnswerWithin;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) == 0) {
      FUZZ_CHECK(std::chrono::steady_clock::now() < deadline);  // the host holds the connection open
      continue;
    }
    char buf[8192];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
    // An event stream stays open: drop it, and have the host find out at once.
    if (got.find("text/event-stream") != std::string::npos) {
      stream = true;
      break;
    }
  }
  // Closed with a reset: a million connections would otherwise leave the loopback
  // ports in TIME_WAIT (and an event stream finds out at once).
  linger reset{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(fd);
  if (stream) t.harness.app.emit("fuzz_wake", json::Value(nullptr));
  if (t.show) std::fprintf(stderr, "%s\n----\n", got.c_str());
  check_statuses(got);
  return 0;
}
