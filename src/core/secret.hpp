// Holders for key material and password texts. Each one overwrites its bytes
// with zeros (OPENSSL_cleanse, which the optimiser cannot drop) when it is
// destroyed, reassigned or cleared, so a secret does not linger in freed memory.
// None of them converts to std::string; copies are explicit (clone()).
// A holder is a plain value: not synchronised, use one per thread or guard it.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace tobrink::core {

// Overwrites n bytes at p with zeros in a way the compiler keeps.
void secure_wipe(void* p, std::size_t n) noexcept;

// Wipes the text's whole reserved capacity, then empties it and releases it.
void secure_wipe(std::string& text) noexcept;

// A heap buffer of secret bytes whose size is fixed when it is made.
class SecretBytes {
 public:
  SecretBytes() noexcept = default;
  // size zero bytes.
  explicit SecretBytes(std::size_t size)
      : data_(size ? std::make_unique<std::uint8_t[]>(size) : nullptr), size_(size) {}
  // A copy of bytes.
  explicit SecretBytes(std::span<const std::uint8_t> bytes) : SecretBytes(bytes.size()) {
    if (!bytes.empty()) std::memcpy(data_.get(), bytes.data(), bytes.size());
  }
  SecretBytes(SecretBytes&& other) noexcept
      : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      clear();
      data_ = std::move(other.data_);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes() { clear(); }

  SecretBytes clone() const { return SecretBytes(view()); }

  // Wipes and releases the bytes; the holder is empty afterwards.
  void clear() noexcept {
    if (data_) secure_wipe(data_.get(), size_);
    data_.reset();
    size_ = 0;
  }

  std::uint8_t* data() noexcept { return data_.get(); }
  const std::uint8_t* data() const noexcept { return data_.get(); }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::span<std::uint8_t> span() noexcept { return {data_.get(), size_}; }
  std::span<const std::uint8_t> view() const noexcept { return {data_.get(), size_}; }
  // A view, so a holder can be passed where a byte span is taken.
  operator std::span<const std::uint8_t>() const noexcept { return view(); }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
};

// A fixed-size secret held inline (a 32-byte key, a 16-byte salt).
template <std::size_t N>
class SecretArray {
 public:
  SecretArray() noexcept = default;
  explicit SecretArray(std::span<const std::uint8_t, N> bytes) noexcept {
    std::memcpy(bytes_.data(), bytes.data(), N);
  }
  // The bytes when there are exactly N of them.
  static std::optional<SecretArray> from_span(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != N) return std::nullopt;
    return SecretArray(std::span<const std::uint8_t, N>(bytes.data(), N));
  }
  // A move copies the bytes and wipes the source.
  SecretArray(SecretArray&& other) noexcept : bytes_(other.bytes_) { other.wipe(); }
  SecretArray& operator=(SecretArray&& other) noexcept {
    if (this != &other) {
      bytes_ = other.bytes_;
      other.wipe();
    }
    return *this;
  }
  SecretArray(const SecretArray&) = delete;
  SecretArray& operator=(const SecretArray&) = delete;
  ~SecretArray() { wipe(); }

  SecretArray clone() const noexcept { return SecretArray(std::span<const std::uint8_t, N>(bytes_)); }
  void wipe() noexcept { secure_wipe(bytes_.data(), N); }

  std::uint8_t* data() noexcept { return bytes_.data(); }
  const std::uint8_t* data() const noexcept { return bytes_.data(); }
  static constexpr std::size_t size() noexcept { return N; }
  std::span<std::uint8_t, N> span() noexcept { return std::span<std::uint8_t, N>(bytes_); }
  std::span<const std::uint8_t, N> view() const noexcept { return std::span<const std::uint8_t, N>(bytes_); }
  operator std::span<const std::uint8_t>() const noexcept { return view(); }

 private:
  std::array<std::uint8_t, N> bytes_{};
};

// A secret text such as a password, kept as its UTF-8 bytes.
class SecretString {
 public:
  SecretString() noexcept = default;
  // Takes the text over and wipes the caller's string, whatever buffer it used.
  explicit SecretString(std::string&& text) : text_(text) { secure_wipe(text); }
  explicit SecretString(std::string_view text) : text_(text) {}
  explicit SecretString(const char* text) : text_(text) {}
  SecretString(SecretString&& other) noexcept : text_(std::move(other.text_)) { secure_wipe(other.text_); }
  SecretString& operator=(SecretString&& other) noexcept {
    if (this != &other) {
      secure_wipe(text_);
      text_ = std::move(other.text_);
      secure_wipe(other.text_);
    }
    return *this;
  }
  SecretString(const SecretString&) = delete;
  SecretString& operator=(const SecretString&) = delete;
  ~SecretString() { secure_wipe(text_); }

  SecretString clone() const { return SecretString(view()); }
  void clear() noexcept { secure_wipe(text_); }

  std::string_view view() const noexcept { return text_; }
  std::span<const std::uint8_t> bytes() const noexcept {
    return {reinterpret_cast<const std::uint8_t*>(text_.data()), text_.size()};
  }
  // Length in bytes of the UTF-8 text.
  std::size_t size() const noexcept { return text_.size(); }
  bool empty() const noexcept { return text_.empty(); }

 private:
  std::string text_;
};

}  // namespace tobrink::core
