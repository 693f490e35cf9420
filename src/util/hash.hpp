#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Content hashes. SHA-256 comes from libcrypto (EVP); FNV-1a-64 is small enough to live here.
namespace vesk::util {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Incremental SHA-256: update() any number of times, then finish() once.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  Sha256& update(std::string_view bytes);
  // A second state that continues from this one: a shared prefix is hashed once.
  Sha256 copy() const;
  Sha256Digest finish();
  // 64 lower-case hex digits.
  std::string finish_hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

Sha256Digest sha256(std::string_view bytes);
// 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);
// "sha256:" followed by 64 lower-case hex digits.
std::string sha256_text(std::string_view bytes);

// Lower-case hex of arbitrary bytes.
std::string to_hex(const std::uint8_t* bytes, std::size_t size);
inline std::string to_hex(const Sha256Digest& digest) {
  return to_hex(digest.data(), digest.size());
}

// FNV-1a, 64 bits: offset basis 0xcbf29ce484222325, prime 0x100000001b3.
class Fnv1a64 {
 public:
  static constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325ull;
  static constexpr std::uint64_t kPrime = 0x100000001b3ull;

  Fnv1a64& update(std::string_view bytes) {
    for (char c : bytes) {
      hash_ ^= static_cast<std::uint8_t>(c);
      hash_ *= kPrime;
    }
    return *this;
  }
  Fnv1a64& update_byte(std::uint8_t b) {
    hash_ ^= b;
    hash_ *= kPrime;
    return *this;
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = kOffsetBasis;
};

inline std::uint64_t fnv1a64(std::string_view bytes) { return Fnv1a64().update(bytes).value(); }
// Exactly 16 lower-case hex digits, zero-padded.
std::string hex16(std::uint64_t value);
// "fnv1a64:" followed by hex16 of the hash.
std::string fnv1a64_text(std::uint64_t hash);

}  // namespace vesk::util
