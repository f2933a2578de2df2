// The start-up page check, the longest wait between main and the first window line:
// the unlock and setup pages read through the page protocol and verified on their
// canonical form, one after the other, and as start-up runs it (both pages side by
// side, from the threads' start to the verdict).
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

void BM_StartupPageCheck(benchmark::State& state) {
  const auto resolve = pages();
  for (auto _ : state) {
    if (!verified(shell::integrity::start_page_check(resolve).get())) state.SkipWithError("a page failed its check");
  }
}
BENCHMARK(BM_StartupPageCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
