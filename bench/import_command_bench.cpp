// The CSV import as the user waits for it: the whole accounts_import_csv command
// through the dispatcher (payload read, import, every categorisation pass, commit)
// into the program's own database at the current schema, 100,000 rows of a bank
// export, and 400,000 to show it stays linear. After each timed import the imported
// account and its rows are deleted, untimed, so every iteration starts from the
// same tables.
#include <benchmark/benchmark.h>

#include <array>
#include <map>
#include <string>

#include <fmt/format.h>

#include "core/json/text.hpp"
#include "db/db_handle.hpp"
#include "bank_export.hpp"
#include "program_fixture.hpp"

namespace {

using namespace tobrink;

struct Fixture : bench::ProgramFixture {
  std::map<int, std::string> payloads;

  Fixture() { bench::must(h.call("db_open").ok, "open"); }

  const std::string& payload(int rows) {
    auto it = payloads.find(rows);
    if (it != payloads.end()) return it->second;
    json::Value args = json::Value::object();
    args.set("csvText", bench::bank_export(rows));
    args.set("label", "Bench");
    return payloads.emplace(rows, json::dump(args)).first->second;
  }

  void delete_imported() {
    auto guard = db::lock_open_db(*db);
    bench::must(guard.has_value(), "lock");
    bench::must((***guard).execute("DELETE FROM accounts").has_value(), "cleanup");
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ImportCsvCommand(benchmark::State& state) {
  Fixture& f = fixture();
  const int rows = static_cast<int>(state.range(0));
  const std::string& payload = f.payload(rows);
  for (auto _ : state) {
    auto reply = f.h.call("accounts_import_csv", payload);
    state.PauseTiming();
    f.delete_imported();
    state.ResumeTiming();
    if (!reply.ok) {
      state.SkipWithError(reply.error().c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_ImportCsvCommand)->Arg(100'000)->Arg(400'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
