#pragma once

// `KnowledgeProfile::resolve_symbol` remembered per name, found first by the address of the
// name: the call records keep each distinct text once, so a repeated candidate is found without
// hashing its bytes. A name met at a new address still resolves through its text, once for all
// threads.

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "knowledge/profile.hpp"

namespace vesk::cost {

// The resolutions by text, shared by the threads of one build of the cost facts.
class SharedResolutions {
 public:
  explicit SharedResolutions(const knowledge::KnowledgeProfile& profile) : profile_(&profile) {}

  // The entry stays where it is for as long as this lives. The name's text must too.
  const std::optional<knowledge::SymbolMatch>& operator()(std::string_view name) {
    const std::lock_guard lock(mutex_);
    auto [entry, fresh] = by_text_.try_emplace(name);
    if (fresh) entry->second = profile_->resolve_symbol(name);
    return entry->second;
  }

 private:
  std::mutex mutex_;
  const knowledge::KnowledgeProfile* profile_;
  std::unordered_map<std::string_view, std::optional<knowledge::SymbolMatch>> by_text_;
};

// One thread's view of the shared resolutions.
class ResolvedByAddress {
 public:
  explicit ResolvedByAddress(SharedResolutions& shared) : shared_(&shared) {}

  const std::optional<knowledge::SymbolMatch>& operator()(std::string_view name) {
    const auto [at, fresh] = by_address_.try_emplace(Key{name.data(), name.size()}, nullptr);
    if (fresh) at->second = &(*shared_)(name);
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

  SharedResolutions* shared_;
  std::unordered_map<Key, const std::optional<knowledge::SymbolMatch>*, KeyHash> by_address_;
};

}  // namespace vesk::cost
