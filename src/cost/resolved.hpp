#pragma once

// `knowledge::ResolvedSymbols` found first by the address of the name: the call records keep
// each distinct text once, so a repeated candidate is found without hashing its bytes. A name
// met at a new address still resolves through its text.

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "knowledge/profile.hpp"

namespace vesk::cost {

class ResolvedByAddress {
 public:
  explicit ResolvedByAddress(const knowledge::KnowledgeProfile& profile) : by_text_(profile) {}

  const std::optional<knowledge::SymbolMatch>& operator()(std::string_view name) {
    const auto [at, fresh] = by_address_.try_emplace(Key{name.data(), name.size()}, nullptr);
    if (fresh) at->second = &by_text_(name);  // entries of `by_text_` never move
    return *at->second;
  }

 private:
  struct Key {
    const char* data;
    std::size_t size;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept {
      return std::hash<const void*>()(key.data) ^ (key.size * 0x9e3779b97f4a7c15ULL);
    }
  };

  knowledge::ResolvedSymbols by_text_;
  std::unordered_map<Key, const std::optional<knowledge::SymbolMatch>*, KeyHash> by_address_;
};

}  // namespace vesk::cost
