#include "db/leftovers.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/data_dir.hpp"
#include "core/log.hpp"
#include "db/backup.hpp"
#include "db/open.hpp"

namespace tobrink::db {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "tobrink_lib::db::leftovers";
constexpr const char* kDbFile = "tobrink.db";

void remove_counted(const fs::path& p, SweptLeftovers& out) {
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  if (fs::remove(p, ec) && !ec) {
    ++out.files;
    out.bytes += ec ? 0 : size;
  } else if (ec) {
    log::warn(kTarget, "a leftover file could not be removed", {{"file", p.filename().string()}, {"error", ec.message()}});
  }
}

// Regular files of `dir` whose names end in ".tmp" (and a snapshot's journal of one).
void sweep_temporaries(const fs::path& dir, SweptLeftovers& out) {
  std::error_code ec;
  std::vector<fs::path> found;
  for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!it->is_regular_file(ec)) continue;
    if (name.ends_with(".tmp") || name.ends_with(".tmp-journal")) found.push_back(it->path());
  }
  for (const auto& p : found) remove_counted(p, out);
}

bool whole_database_present(const fs::path& db) {
  std::error_code ec;
  const auto size = fs::file_size(db, ec);
  return !ec && size > 0;
}

void bound_safety_snapshots(SweptLeftovers& out) {
  std::error_code ec;
  std::vector<fs::path> safety;
  for (fs::directory_iterator it(backup_dir(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(kSafetyPrefix) && name.ends_with(".db")) safety.push_back(it->path());
  }
  // Their names carry the time they were taken: the newest sort last.
  std::sort(safety.begin(), safety.end());
  if (safety.size() <= kKeepSafetySnapshots) return;
  for (std::size_t i = 0; i + kKeepSafetySnapshots < safety.size(); ++i) remove_counted(safety[i], out);
}

}  // namespace

SweptLeftovers sweep_leftovers() {
  SweptLeftovers out;
  const fs::path dir = core::data_dir();
  sweep_temporaries(dir, out);
  sweep_temporaries(backup_dir(), out);
  // Copies made on the way to replacing the database; with the database still in its
  // place the step that would have used them never happened.
  const fs::path db = dir / kDbFile;
  if (whole_database_present(db))
    for (const std::string suffix : {std::string(".encrypting"), std::string(kRestoringSuffix)}) {
      const fs::path p = db.native() + suffix;
      std::error_code ec;
      if (fs::exists(p, ec)) remove_counted(p, out);
    }
  bound_safety_snapshots(out);
  if (out.files > 0) log::info(kTarget, "leftovers of stopped writes removed", {{"files", out.files}, {"bytes", out.bytes}});
  return out;
}

}  // namespace tobrink::db
