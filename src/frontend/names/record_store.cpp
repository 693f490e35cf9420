// The record store of a name resolution: texts copied once into an arena and found again by
// hash, and argument lists and literals in large blocks.

#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <new>
#include <functional>

#include "frontend/names.hpp"
#include "frontend/names/walker.hpp"
#include "util/prefault.hpp"

namespace vesk::frontend {

struct RecordStore::Impl {
  explicit Impl(std::size_t block_bytes) : block_bytes(block_bytes) {}

  std::size_t block_bytes;
  std::pmr::monotonic_buffer_resource arena{std::size_t{64} * 1024};
  std::vector<std::unique_ptr<RecordStore>> adopted;
  // Blocks filled up to their reserved size and never grown, so their elements stay put.
  std::vector<std::vector<CallArgument>> argument_blocks;
  std::vector<std::vector<LiteralValue>> literal_blocks;

  // The interned texts: an open-addressing table of views that live in the arena, so that a
  // one-text list can view the stored view itself. Linear probing over a power-of-two table at
  // most half full: a look-up mostly reads one slot.
  struct Slot {
    std::size_t hash = 0;
    const std::string_view* text = nullptr;  // empty slot when null
  };
  std::vector<Slot> slots = std::vector<Slot>(std::size_t{1} << 12);
  std::size_t used = 0;

  const std::string_view& intern(std::string_view text) {
    const std::size_t hash = std::hash<std::string_view>{}(text);
    std::size_t mask = slots.size() - 1;
    std::size_t i = hash & mask;
    for (; slots[i].text != nullptr; i = (i + 1) & mask) {
      if (slots[i].hash == hash && *slots[i].text == text) return *slots[i].text;
    }
    char* data = nullptr;
    if (!text.empty()) {
      data = static_cast<char*>(arena.allocate(text.size(), 1));
      std::memcpy(data, text.data(), text.size());
    }
    auto* stored = new (arena.allocate(sizeof(std::string_view), alignof(std::string_view)))
        std::string_view(data == nullptr ? "" : data, text.size());
    if (2 * (used + 1) > slots.size()) {
      grow();
      mask = slots.size() - 1;
      for (i = hash & mask; slots[i].text != nullptr; i = (i + 1) & mask) {
      }
    }
    slots[i] = Slot{hash, stored};
    ++used;
    return *stored;
  }

  void grow() {
    std::vector<Slot> larger(slots.size() * 2);
    const std::size_t mask = larger.size() - 1;
    for (const Slot& slot : slots) {
      if (slot.text == nullptr) continue;
      std::size_t i = slot.hash & mask;
      while (larger[i].text != nullptr) i = (i + 1) & mask;
      larger[i] = slot;
    }
    slots = std::move(larger);
  }
};

RecordStore::RecordStore() : RecordStore(std::size_t{4} << 20) {}
RecordStore::RecordStore(std::size_t block_bytes) : impl_(std::make_unique<Impl>(block_bytes)) {}
RecordStore::~RecordStore() = default;

std::string_view RecordStore::text(std::string_view text) { return impl_->intern(text); }

TextList RecordStore::single(std::string_view text) { return TextList(std::span(&impl_->intern(text), 1)); }

TextList RecordStore::list(std::span<const std::string_view> texts) {
  if (texts.empty()) return {};
  if (texts.size() == 1) return single(texts.front());
  void* memory = impl_->arena.allocate(texts.size() * sizeof(std::string_view), alignof(std::string_view));
  auto* items = static_cast<std::string_view*>(memory);
  for (std::size_t i = 0; i < texts.size(); ++i) new (items + i) std::string_view(impl_->intern(texts[i]));
  return TextList(std::span<const std::string_view>(items, texts.size()));
}

namespace {

// Moves the values to the end of the last block, or of a new one when they do not fit, and
// gives their place. Large blocks (4 MiB for a whole project): few allocations, and whole huge
// pages for the fresh memory.
template <typename T>
std::span<const T> append_to_blocks(std::vector<std::vector<T>>& blocks, std::span<T> moved,
                                    std::size_t block_bytes) {
  const std::size_t kBlock = std::max<std::size_t>(1, block_bytes / sizeof(T));
  if (blocks.empty() || blocks.back().capacity() - blocks.back().size() < moved.size()) {
    blocks.emplace_back().reserve(std::max(kBlock, moved.size()));
    util::advise_huge_pages(blocks.back().data(), blocks.back().capacity() * sizeof(T));
  }
  auto& block = blocks.back();
  const std::size_t first = block.size();
  for (auto& value : moved) block.push_back(std::move(value));
  return std::span<const T>(block.data() + first, moved.size());
}

}  // namespace

CallArguments RecordStore::arguments(std::span<CallArgument> moved) {
  if (moved.empty()) return {};
  return CallArguments(append_to_blocks(impl_->argument_blocks, moved, impl_->block_bytes));
}

StoredRef<LiteralValue> RecordStore::literal(LiteralValue value) {
  return StoredRef<LiteralValue>(append_to_blocks(impl_->literal_blocks, std::span(&value, 1), impl_->block_bytes).data());
}

TextList RecordStore::sorted_set(std::vector<std::string_view> texts) {
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return list(texts);
}

void RecordStore::adopt(std::unique_ptr<RecordStore> other) { impl_->adopted.push_back(std::move(other)); }

void RecordStore::shift_call_results(std::uint64_t offset) {
  if (offset == 0) return;
  for (auto& block : impl_->argument_blocks) {
    for (auto& argument : block) {
      if (argument.value.kind == ArgumentValue::Kind::CallResult) argument.value.call_site += offset;
    }
  }
}

}  // namespace vesk::frontend
