#include "util/hash.hpp"

#include <openssl/evp.h>

#include "util/invariant.hpp"

namespace vesk::util {

struct Sha256::State {
  EVP_MD_CTX* ctx = nullptr;
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->ctx = EVP_MD_CTX_new();
  VESK_ASSERT(state_->ctx != nullptr && EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) == 1,
              "SHA-256 initialisation failed");
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

Sha256& Sha256::update(std::string_view bytes) {
  VESK_ASSERT(state_ != nullptr, "Sha256 used after finish or move");
  if (!bytes.empty()) {
    VESK_ASSERT(EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()) == 1,
                "SHA-256 update failed");
  }
  return *this;
}

Sha256 Sha256::copy() const {
  VESK_ASSERT(state_ != nullptr, "Sha256 used after finish or move");
  Sha256 out;
  VESK_ASSERT(EVP_MD_CTX_copy_ex(out.state_->ctx, state_->ctx) == 1, "SHA-256 copy failed");
  return out;
}

Sha256Digest Sha256::finish() {
  VESK_ASSERT(state_ != nullptr, "Sha256 used after finish or move");
  Sha256Digest digest{};
  unsigned int length = 0;
  VESK_ASSERT(
      EVP_DigestFinal_ex(state_->ctx, digest.data(), &length) == 1 && length == digest.size(),
      "SHA-256 finalisation failed");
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
  for (int i = 15; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = digits[value & 0xF];
    value >>= 4;
  }
  return out;
}

std::string fnv1a64_text(std::uint64_t hash) { return "fnv1a64:" + hex16(hash); }

}  // namespace vesk::util
