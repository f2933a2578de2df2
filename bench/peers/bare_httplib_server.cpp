// The peer of the cold-start benchmark: a bare cpp-httplib server, linked to nothing
// else, that binds 127.0.0.1 on a free port, prints the line the benchmark waits for
// and serves one page until it is killed.
#include <httplib.h>

#include <cstdio>

int main() {
  httplib::Server server;
  server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port < 0) return 1;
  std::printf("peer: listening http://127.0.0.1:%d/\n", port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
