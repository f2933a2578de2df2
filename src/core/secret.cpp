#include "core/secret.hpp"

#include <openssl/crypto.h>

namespace tobrink::core {

void secure_wipe(void* p, std::size_t n) noexcept {
  if (p != nullptr && n != 0) OPENSSL_cleanse(p, n);
}

void secure_wipe(std::string& text) noexcept {
  // Growing to the capacity never reallocates, and it makes the bytes past the
  // end (an earlier, longer value) reachable for the wipe.
  text.resize(text.capacity());
  secure_wipe(text.data(), text.size());
  text.clear();
  text.shrink_to_fit();
}

}  // namespace tobrink::core
