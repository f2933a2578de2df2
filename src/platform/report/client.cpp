#include "platform/report/client.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <openssl/crypto.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <variant>
#include <vector>

#include "platform/net/client.hpp"

namespace tobrink::platform::report {

namespace {

constexpr std::string_view kClientName = "tobrink-report";
constexpr std::string_view kClientVersion = "1.0.1";
constexpr std::size_t kQueueLimit = 64;
constexpr std::size_t kLogBatchLimit = 100;
constexpr std::chrono::seconds kLogBatchDelay{5};
constexpr int kMaxFrames = 64;

std::string host_name() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

struct SystemInfo {
  std::string host;
  std::string os_name = "Linux";
  std::string os_version;
  std::string kernel_version;
  std::string arch;
  std::string runtime_version;
};

const SystemInfo& system_info() {
  static const SystemInfo info = [] {
    SystemInfo s;
    s.host = host_name();
    struct utsname u {};
    if (::uname(&u) == 0) {
      s.os_name = u.sysname;
      s.os_version = u.release;
      s.kernel_version = u.version;
      s.arch = u.machine;
    }
#ifdef __GLIBC__
    s.runtime_version = fmt::format("{}.{}", __GLIBC__, __GLIBC_MINOR__);
#endif
    return s;
  }();
  return info;
}

json::Value default_context(std::string_view key) {
  const SystemInfo& s = system_info();
  json::Value c = json::Value::object();
  c.push_member("type", key);
  if (key == kOsContext) {
    c.push_member("name", s.os_name);
    c.push_member("version", s.os_version);
    c.push_member("kernel_version", s.kernel_version);
  } else if (key == kDeviceContext) {
    c.push_member("arch", s.arch);
  } else {
    c.push_member("name", "glibc");
    c.push_member("version", s.runtime_version);
  }
  return c;
}

std::string demangle(const char* name) {
  int status = 0;
  char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status != 0 || out == nullptr) return name;
  std::string text(out);
  std::free(out);
  return text;
}

// The calling thread's stack, oldest frame first, without the client's own frames.
std::vector<StackFrame> current_stack(int skip) {
  void* addresses[kMaxFrames];
  const int n = ::backtrace(addresses, kMaxFrames);
  std::vector<StackFrame> frames;
  for (int i = n - 1; i >= skip; --i) {
    StackFrame f;
    f.instruction_addr = reinterpret_cast<std::uintptr_t>(addresses[i]);
    Dl_info info{};
    if (::dladdr(addresses[i], &info) != 0 && info.dli_sname != nullptr) f.function = demangle(info.dli_sname);
    frames.push_back(std::move(f));
  }
  return frames;
}

bool sampled_out(double rate) {
  if (rate >= 1.0) return false;
  if (rate <= 0.0) return true;
  thread_local std::mt19937_64 gen{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(gen) >= rate;
}

std::string dsn_display(const Dsn& d) {
  std::string out = d.scheme + "://" + d.public_key + "@" + d.host;
  if (d.port) out += ":" + std::to_string(*d.port);
  return out + "/" + d.project_id;
}

// OpenSSL frees its global state from an exit handler; a transport thread still inside
// a request at that point would use freed memory and crash the exiting process. So exit
// lets the requests in flight finish (at most the longest shutdown time-out) and no
// request starts after it. Never destroyed: transport threads use it until the end.
struct ExitGate {
  std::mutex mutex;
  std::condition_variable done;
  int in_flight = 0;
  bool exiting = false;
  std::chrono::milliseconds bound{0};
};

ExitGate& exit_gate() {
  static ExitGate* g = new ExitGate;
  return *g;
}

void wait_for_requests_at_exit() {
  ExitGate& g = exit_gate();
  std::unique_lock l(g.mutex);
  g.exiting = true;
  g.done.wait_for(l, g.bound, [&g] { return g.in_flight == 0; });
}

void watch_exit(std::chrono::milliseconds bound) {
  static std::once_flag once;
  std::call_once(once, [] {
    // Exit handlers run in reverse order: OpenSSL's must be registered before ours. Its
    // crypto library registers the one handler, which also stops the TLS library that
    // libcurl loads; the program itself does not load that library.
    OPENSSL_init_crypto(0, nullptr);
    std::atexit(&wait_for_requests_at_exit);
  });
  ExitGate& g = exit_gate();
  std::lock_guard l(g.mutex);
  g.bound = std::max(g.bound, bound);
}

// False once the process is exiting: the request must not start.
bool begin_request() {
  ExitGate& g = exit_gate();
  std::lock_guard l(g.mutex);
  if (g.exiting) return false;
  ++g.in_flight;
  return true;
}

void end_request() {
  ExitGate& g = exit_gate();
  {
    std::lock_guard l(g.mutex);
    --g.in_flight;
  }
  g.done.notify_all();
}

}  // namespace

struct Client::Scope {
  std::mutex mutex;
  std::deque<Breadcrumb> breadcrumbs;
};

struct Client::Transport : std::enable_shared_from_this<Client::Transport> {
  using Item = std::variant<std::string, std::vector<ReportLog>>;  // an event envelope, or a log batch

  std::string url;
  std::string auth;
  std::string dsn_text;
  std::chrono::milliseconds request_timeout;

  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle;
  std::deque<Item> queue;
  std::vector<ReportLog> logs;
  std::chrono::steady_clock::time_point logs_due{};
  bool in_flight = false;
  bool stop = false;

  // The thread keeps the transport alive and is never joined: a request stuck on the
  // network must not hold up whoever drops the client.
  void start() { std::thread([self = shared_from_this()] { self->run(); }).detach(); }

  void shut_down() {
    {
      std::lock_guard l(mutex);
      stop = true;
      queue.clear();
      logs.clear();
    }
    wake.notify_all();
    idle.notify_all();
  }

  // Under the lock.
  void push(Item item) {
    if (queue.size() >= kQueueLimit) return;
    queue.push_back(std::move(item));
    wake.notify_one();
  }

  void seal_logs() {
    if (logs.empty()) return;
    push(std::exchange(logs, {}));
  }

  void add_log(ReportLog log) {
    std::lock_guard l(mutex);
    if (logs.empty()) logs_due = std::chrono::steady_clock::now() + kLogBatchDelay;
    logs.push_back(std::move(log));
    if (logs.size() >= kLogBatchLimit) seal_logs();
    wake.notify_one();
  }

  void send(const Item& item) {
    const auto now = std::chrono::system_clock::now();
    std::string body;
    if (const auto* event = std::get_if<std::string>(&item)) body = *event;
    else body = log_envelope(std::get<std::vector<ReportLog>>(item), dsn_text, now);
    platform::net::Request request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "application/x-sentry-envelope"}, {"X-Sentry-Auth", auth}};
    request.body = platform::net::bytes_of(body);
    request.timeouts.total = request_timeout;
    // The reply says nothing the client acts on; a failed send is dropped.
    auto response = platform::net::send(request);
    if (response) {
      while (true) {
        auto chunk = response->next_chunk();
        if (!chunk || !*chunk) break;
      }
    }
  }

  void run() {
    std::unique_lock l(mutex);
    while (true) {
      if (stop) return;
      if (!logs.empty() && std::chrono::steady_clock::now() >= logs_due) seal_logs();
      if (queue.empty()) {
        if (logs.empty()) wake.wait(l);
        else wake.wait_until(l, logs_due);
        continue;
      }
      Item item = std::move(queue.front());
      queue.pop_front();
      in_flight = true;
      l.unlock();
      if (begin_request()) {
        send(item);
        end_request();
      }
      l.lock();
      in_flight = false;
      idle.notify_all();
    }
  }

  bool flush(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock l(mutex);
    seal_logs();
    wake.notify_one();
    return idle.wait_until(l, deadline, [this] { return stop || (queue.empty() && !in_flight); });
  }
};

std::expected<std::shared_ptr<Client>, std::string> Client::create(ClientOptions options) {
  auto dsn = parse_dsn(options.dsn_text);
  if (!dsn) return std::unexpected(dsn.error());
  const bool https = dsn->scheme == "https";
  const bool loopback_http = dsn->scheme == "http" && is_loopback_host(dsn->host);
  if (!https && !loopback_http) return std::unexpected(std::string(kDsnSchemeRefused));
  return std::shared_ptr<Client>(new Client(std::move(options), std::move(*dsn)));
}

Client::Client(ClientOptions options, Dsn dsn)
    : options_(std::move(options)), dsn_(std::move(dsn)), scope_(std::make_unique<Scope>()) {
  url_ = dsn_.scheme + "://" + dsn_.host + (dsn_.port ? ":" + std::to_string(*dsn_.port) : std::string()) + "/api/" +
         dsn_.project_id + "/envelope/";
  auth_header_ = fmt::format("Sentry sentry_version=7, sentry_key={}, sentry_client={}/{}", dsn_.public_key,
                             kClientName, kClientVersion);
  transport_ = std::make_shared<Transport>();
  transport_->url = url_;
  transport_->auth = auth_header_;
  transport_->dsn_text = dsn_display(dsn_);
  transport_->request_timeout = options_.request_timeout;
  watch_exit(options_.shutdown_timeout);
  transport_->start();
}

Client::~Client() { transport_->shut_down(); }

void Client::add_breadcrumb(Breadcrumb breadcrumb) {
  if (options_.max_breadcrumbs == 0) return;
  std::lock_guard l(scope_->mutex);
  scope_->breadcrumbs.push_back(std::move(breadcrumb));
  while (scope_->breadcrumbs.size() > options_.max_breadcrumbs) scope_->breadcrumbs.pop_front();
}

std::string Client::capture_event(ReportEvent event) {
  if (event.event_id.empty()) event.event_id = random_hex_id();
  if (sampled_out(options_.sample_rate)) return event.event_id;
  if (event.release.empty()) event.release = options_.release;
  if (event.environment.empty()) event.environment = options_.environment;
  if (!event.server_name) event.server_name = system_info().host;
  for (std::string_view key : {kOsContext, kDeviceContext, kRuntimeContext})
    if (!event.contexts.find(key)) event.contexts.set(key, default_context(key));
  {
    std::lock_guard l(scope_->mutex);
    event.breadcrumbs.insert(event.breadcrumbs.begin(), scope_->breadcrumbs.begin(), scope_->breadcrumbs.end());
  }
  if (options_.attach_stacktrace && event.level >= ReportLevel::Error && event.exceptions.empty() &&
      event.thread_frames.empty())
    event.thread_frames = current_stack(1);
  if (options_.before_send) event = options_.before_send(std::move(event));
  std::string envelope = event_envelope(event, transport_->dsn_text, std::chrono::system_clock::now());
  std::lock_guard l(transport_->mutex);
  transport_->push(std::move(envelope));
  return event.event_id;
}

void Client::capture_log(ReportLog log) {
  if (!options_.enable_logs) return;
  if (log.trace_id.empty()) log.trace_id = random_hex_id();
  const SystemInfo& s = system_info();
  auto add = [&log](std::string_view key, std::string value) {
    for (const auto& [k, v] : log.attributes)
      if (k == key) return;
    log.attributes.emplace_back(std::string(key), json::Value(std::move(value)));
  };
  add("sentry.release", options_.release);
  add("sentry.environment", options_.environment);
  add("sentry.sdk.name", std::string(kClientName));
  add("sentry.sdk.version", std::string(kClientVersion));
  add("os.name", s.os_name);
  add("os.version", s.os_version);
  add("server.address", s.host);
  if (options_.before_send_log) log = options_.before_send_log(std::move(log));
  transport_->add_log(std::move(log));
}

bool Client::flush(std::chrono::milliseconds timeout) { return transport_->flush(timeout); }

namespace {
struct Hub {
  std::mutex mutex;
  std::shared_ptr<Client> client;
};
// Never destroyed: the client lives until the process ends, and a transport thread
// stuck on the network must not hold up exit.
Hub& hub() {
  static Hub* h = new Hub;
  return *h;
}
}  // namespace

void bind_client(std::shared_ptr<Client> client) {
  std::lock_guard l(hub().mutex);
  hub().client = std::move(client);
}

std::shared_ptr<Client> bound_client() {
  std::lock_guard l(hub().mutex);
  return hub().client;
}

void unbind_client() {
  std::shared_ptr<Client> old;
  {
    std::lock_guard l(hub().mutex);
    old = std::move(hub().client);
  }
}

}  // namespace tobrink::platform::report
