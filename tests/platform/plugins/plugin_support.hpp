// Helpers of the plugin tests: minisign key pairs and signatures made with libsodium,
// and calls into an App that wait for their answer.
#pragma once
#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "platform/framework/app.hpp"

namespace tobrink::testing {

inline std::string base64(const std::uint8_t* data, std::size_t n) {
  std::string out(sodium_base64_encoded_len(n, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, n, sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}
inline std::string base64(std::string_view text) {
  return base64(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> sk{};

  static MinisignKey generate() {
    if (sodium_init() < 0) std::abort();
    MinisignKey k;
    crypto_sign_keypair(k.pk.data(), k.sk.data());
    randombytes_buf(k.key_id.data(), k.key_id.size());
    return k;
  }

  // The setting form: Base64 of the two-line public-key text.
  std::string setting() const {
    std::vector<std::uint8_t> record = {'E', 'd'};
    record.insert(record.end(), key_id.begin(), key_id.end());
    record.insert(record.end(), pk.begin(), pk.end());
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string id;
    for (std::size_t i = 8; i-- > 0;) {
      id += kHex[key_id[i] >> 4];
      id += kHex[key_id[i] & 0xf];
    }
    const std::string text = "untrusted comment: minisign public key: " + id + "\n" +
                             base64(record.data(), record.size()) + "\n";
    return base64(text);
  }

  // The manifest form: Base64 of the four-line signature text. `prehashed` signs the
  // BLAKE2b-512 hash ("ED"), else the data itself ("Ed").
  std::string sign(std::string_view data, bool prehashed = true, std::string_view trusted = "timestamp:1\tfile:pkg",
                   const std::array<std::uint8_t, 8>* signing_id = nullptr) const {
    std::array<std::uint8_t, 64> sig{};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    if (prehashed) {
      std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
      crypto_generichash(hash.data(), hash.size(), bytes, data.size(), nullptr, 0);
      crypto_sign_detached(sig.data(), nullptr, hash.data(), hash.size(), sk.data());
    } else {
      crypto_sign_detached(sig.data(), nullptr, bytes, data.size(), sk.data());
    }
    std::vector<std::uint8_t> record = {'E', std::uint8_t(prehashed ? 'D' : 'd')};
    const auto& id = signing_id ? *signing_id : key_id;
    record.insert(record.end(), id.begin(), id.end());
    record.insert(record.end(), sig.begin(), sig.end());
    std::vector<std::uint8_t> global_input(sig.begin(), sig.end());
    global_input.insert(global_input.end(), trusted.begin(), trusted.end());
    std::array<std::uint8_t, 64> global{};
    crypto_sign_detached(global.data(), nullptr, global_input.data(), global_input.size(), sk.data());
    const std::string text = "untrusted comment: signature from minisign secret key\n" +
                             base64(record.data(), record.size()) + "\ntrusted comment: " + std::string(trusted) +
                             "\n" + base64(global.data(), global.size()) + "\n";
    return base64(text);
  }
};

// Invokes and waits for the answer.
inline platform::framework::CapturingResponder::Answer call(platform::framework::App& app, std::string command,
                                                            std::string label, json::Value args = json::Value::object()) {
  auto responder = std::make_shared<platform::framework::CapturingResponder>();
  app.invoke({std::move(command), std::move(args), std::move(label), &app, responder});
  auto answer = responder->wait(std::chrono::seconds(30));
  if (!answer) return {false, json::Value("no answer")};
  return *answer;
}

inline std::string text_of(const json::Value& v) { return v.is_string() ? v.as_string() : json::dump(v); }

}  // namespace tobrink::testing
