// The start-up page check, a wait between main and the first window line: the unlock
// and setup pages read through the page protocol and checked one after the other, as
// start-up runs it (on a thread of its own, from its start to the verdict), and, for
// comparison, the same pages verified on their parsed canonical form (what a page
// served otherwise than the build stored it costs).
#include <benchmark/benchmark.h>

#include "platform/assets/asset_set.hpp"
#include "platform/assets/csp.hpp"
#include "platform/assets/page_protocol.hpp"
#include "shell/integrity/page_check.hpp"

namespace {

using namespace tobrink;

platform::framework::App::AssetProvider pages() {
  return platform::assets::page_provider(platform::assets::embedded_assets(), platform::assets::production_policy());
}

bool verified(const shell::integrity::StartupPages& found) {
  return found.unlock.verified.has_value() && found.setup.verified.has_value();
}

void BM_VerifyStartupPagesInTurn(benchmark::State& state) {
  const auto resolve = pages();
  for (auto _ : state) {
    if (!verified(shell::integrity::verify_startup_pages(resolve))) state.SkipWithError("a page failed its check");
  }
}
BENCHMARK(BM_VerifyStartupPagesInTurn)->Unit(benchmark::kMillisecond);

void BM_VerifyPagesOnTheirCanonicalForm(benchmark::State& state) {
  const auto resolve = pages();
  for (auto _ : state) {
    for (const char* name : {"unlock.html", "setup.html"}) {
      const auto served = resolve(name);
      const auto expected = shell::integrity::built_in_expectation(name);
      if (!served || !expected) {
        state.SkipWithError("no page");
        return;
      }
      const std::string_view page(reinterpret_cast<const char*>(served->body.data()), served->body.size());
      if (!shell::integrity::verify_page(page, *expected)) state.SkipWithError("a page failed its check");
    }
  }
}
BENCHMARK(BM_VerifyPagesOnTheirCanonicalForm)->Unit(benchmark::kMillisecond);

void BM_StartupPageCheck(benchmark::State& state) {
  const auto resolve = pages();
  for (auto _ : state) {
    if (!verified(shell::integrity::start_page_check(resolve).get())) state.SkipWithError("a page failed its check");
  }
}
BENCHMARK(BM_StartupPageCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
