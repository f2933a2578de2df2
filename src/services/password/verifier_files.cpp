#include "services/password/verifier_files.hpp"

#include <filesystem>

#include "core/data_dir.hpp"
#include "keys/master_key.hpp"

namespace tobrink::services::password {

namespace {

std::filesystem::path pending_path() { return core::data_file_path(kPendingVerifierFileName); }

core::Result<void> written(std::expected<void, std::error_code> w) {
  if (!w) return std::unexpected(core::Status::other(w.error().message()));
  return {};
}

}  // namespace

core::Result<void> write_verifier(const crypto::PasswordVerifier& verifier) {
  return written(core::write_file_atomic(core::data_file_path(crypto::kPasswordHashFileName), verifier.view()));
}

core::Result<void> write_pending_verifier(const crypto::PasswordVerifier& verifier) {
  return written(core::write_file_atomic(pending_path(), verifier.view()));
}

std::optional<crypto::PasswordVerifier> read_pending_verifier() {
  std::error_code ec;
  if (!std::filesystem::exists(pending_path(), ec)) return std::nullopt;
  auto bytes = crypto::read_whole_file(pending_path());
  if (!bytes) return std::nullopt;
  return crypto::PasswordVerifier::from_span(bytes->view());
}

core::Result<void> discard_pending_verifier() {
  std::error_code ec;
  std::filesystem::remove(pending_path(), ec);
  if (ec) return written(std::unexpected(ec));
  core::sync_parent_dir(pending_path());
  return {};
}

}  // namespace tobrink::services::password
