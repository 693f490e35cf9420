// The text store of a name resolution: texts copied once into an arena and found again by hash.

#include <cstring>
#include <memory_resource>
#include <new>
#include <unordered_set>

#include "frontend/names.hpp"

namespace vesk::frontend {

struct TextStore::Impl {
  std::pmr::monotonic_buffer_resource arena{std::size_t{64} * 1024};
  // Views into the arena. The set's elements keep their addresses, so a one-text list can view
  // its element directly.
  std::unordered_set<std::string_view> texts;

  const std::string_view& intern(std::string_view text) {
    if (const auto it = texts.find(text); it != texts.end()) return *it;
    if (text.empty()) return *texts.emplace("").first;
    auto* data = static_cast<char*>(arena.allocate(text.size(), 1));
    std::memcpy(data, text.data(), text.size());
    return *texts.emplace(data, text.size()).first;
  }
};

TextStore::TextStore() : impl_(std::make_unique<Impl>()) {}
TextStore::~TextStore() = default;

std::string_view TextStore::text(std::string_view text) { return impl_->intern(text); }

TextList TextStore::single(std::string_view text) { return TextList(std::span(&impl_->intern(text), 1)); }

TextList TextStore::list(std::span<const std::string_view> texts) {
  if (texts.empty()) return {};
  if (texts.size() == 1) return single(texts.front());
  void* memory = impl_->arena.allocate(texts.size() * sizeof(std::string_view), alignof(std::string_view));
  auto* items = static_cast<std::string_view*>(memory);
  for (std::size_t i = 0; i < texts.size(); ++i) new (items + i) std::string_view(impl_->intern(texts[i]));
  return TextList(std::span<const std::string_view>(items, texts.size()));
}

TextList TextStore::sorted_set(std::vector<std::string_view> texts) {
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return list(texts);
}

}  // namespace vesk::frontend
