/*
 * Hashes bytes with SHA-256 through one libcrypto context and renders digests and 64-bit hashes as
 * lower-case hex text. A state is fed by any number of updates, can be forked midway, and is spent
 * by finishing, which frees the context; later use of it ends the process through VESK_ASSERT. The
 * free functions chain these steps for input that is already whole.
 */
#include "util/hash.hpp"

// The digest functions themselves, not the provider interface: the first digest through the
// providers loads the configuration and builds the algorithm store, 5 to 20 ms of every run's
// start for one algorithm that never changes. Same code underneath, so the same digests.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include "util/invariant.hpp"

namespace vesk::util {

struct Sha256::State {
  SHA256_CTX ctx{};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  VESK_ASSERT(SHA256_Init(&state_->ctx) == 1, "SHA-256 initialisation failed");
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

Sha256& Sha256::update(std::string_view bytes) {
  VESK_ASSERT(state_ != nullptr, "Sha256 used after finish or move");
  if (!bytes.empty()) {
    // The hashing call sits inside VESK_ASSERT, which evaluates its condition in every build.
    VESK_ASSERT(SHA256_Update(&state_->ctx, bytes.data(), bytes.size()) == 1,
                "SHA-256 update failed");
  }
  return *this;
}

Sha256 Sha256::copy() const {
  VESK_ASSERT(state_ != nullptr, "Sha256 used after finish or move");
  Sha256 out;
  // Assigning the context copies the hash reached so far, so both states go on independently.
  out.state_->ctx = state_->ctx;
  return out;
}

Sha256Digest Sha256::finish() {
  VESK_ASSERT(state_ != nullptr, "Sha256 used after finish or move");
  Sha256Digest digest{};
  static_assert(sizeof(digest) == SHA256_DIGEST_LENGTH);
  VESK_ASSERT(SHA256_Final(digest.data(), &state_->ctx) == 1, "SHA-256 finalisation failed");
  // A null state is what the checks above recognise as finished.
  state_.reset();
  return digest;
}

std::string Sha256::finish_hex() { return to_hex(finish()); }

Sha256Digest sha256(std::string_view bytes) { return Sha256().update(bytes).finish(); }

std::string sha256_hex(std::string_view bytes) { return to_hex(sha256(bytes)); }

std::string sha256_text(std::string_view bytes) { return "sha256:" + sha256_hex(bytes); }

std::string to_hex(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0xF]);
  }
  return out;
}

std::string hex16(std::uint64_t value) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(16, '0');
  // Fills from the right, so unused places keep their zero: 0xab gives fourteen zeros, then "ab".
  for (int i = 15; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = digits[value & 0xF];
    value >>= 4;
  }
  return out;
}

std::string fnv1a64_text(std::uint64_t hash) { return "fnv1a64:" + hex16(hash); }

}  // namespace vesk::util
