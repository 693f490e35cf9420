#pragma once

// What the project index and the name resolution share: ordered sets and maps of texts, and the
// byte ranges of syntax nodes.

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace vesk::frontend {

// Texts are ordered by their bytes and searchable by string_view.
using TextSet = std::set<std::string, std::less<>>;
template <typename V>
using TextMap = std::map<std::string, V, std::less<>>;

// A byte range [start, end) of a node in its file's decoded text.
struct ByteRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  auto operator<=>(const ByteRange&) const = default;
};

}  // namespace vesk::frontend
