// The record store of a name resolution: texts copied once into an arena and found again by
// hash, argument lists in large blocks, literals and other small records in the arena.

#include "frontend/names/record_store.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <memory_resource>
#include <new>
#include <type_traits>

#include "frontend/index/records.hpp"
#include "frontend/names/call_records.hpp"
#include "util/prefault.hpp"

namespace vesk::frontend::names {

using index::ParameterInfo;

struct RecordStore::Impl {
  // A project's store holds some hundred thousand texts: its table starts large rather than
  // doubling over and over. The tables are made on first use: a run makes stores that only
  // adopt others or hold nothing, and clearing a megabyte each costs more than their work.
  explicit Impl(std::size_t block_bytes)
      : block_bytes(block_bytes),
        first_slots(std::bit_ceil(std::clamp<std::size_t>(block_bytes / 64, 1 << 10, 1 << 16))) {}

  std::size_t block_bytes;
  std::pmr::monotonic_buffer_resource arena{std::size_t{64} * 1024};
  std::vector<std::unique_ptr<RecordStore>> adopted;
  // Blocks filled up to their reserved size and never grown, so their elements stay put.
  std::vector<std::vector<CallArgument>> argument_blocks;
  std::deque<std::vector<ParameterInfo>> parameter_lists;

  // The interned texts: an open-addressing table of views that live in the arena, so that a
  // one-text list can view the stored view itself. Linear probing over a power-of-two table at
  // most half full: a look-up mostly reads one slot.
  struct Slot {
    std::size_t hash = 0;
    const std::string_view* text = nullptr;  // empty slot when null
  };
  std::size_t first_slots;
  std::vector<Slot> slots;
  std::size_t used = 0;

  // The same few identifiers come over and over: a small table of the texts met last, placed
  // by a hash of a few of their bytes, answers most look-ups without hashing whole texts or
  // reaching into the large table. It holds their first bytes and where they are stored, so a
  // short text is found without reading the arena.
  struct Recent {
    const std::string_view* stored = nullptr;
    const char* data = nullptr;  // the stored bytes
    std::uint32_t size = 0;
    char head[12] = {};
  };
  static constexpr std::size_t kHead = sizeof(Recent::head);
  static constexpr unsigned kRecentBits = 12;
  std::unique_ptr<std::array<Recent, std::size_t{1} << kRecentBits>> recent;
  // The same for lists of several texts: the last list made at each place.
  static constexpr unsigned kRecentListBits = 11;
  std::unique_ptr<std::array<const std::size_t*, std::size_t{1} << kRecentListBits>> recent_lists;

  Recent& recent_at(std::size_t place) {
    if (!recent) recent = std::make_unique<std::array<Recent, std::size_t{1} << kRecentBits>>();
    return (*recent)[place];
  }
  const std::size_t*& recent_list_at(std::size_t place) {
    if (!recent_lists) {
      recent_lists =
          std::make_unique<std::array<const std::size_t*, std::size_t{1} << kRecentListBits>>();
    }
    return (*recent_lists)[place];
  }

  static std::uint64_t load(const char* data, std::size_t size) {
    std::uint64_t value = 0;
    std::memcpy(&value, data, size);
    return value;
  }

  static std::size_t recent_place(std::string_view text) {
    const std::size_t size = text.size();
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    if (size >= 8) {
      first = load(text.data(), 8);
      last = load(text.data() + size - 8, 8);
    } else if (size >= 4) {
      first = load(text.data(), 4);
      last = load(text.data() + size - 4, 4);
    } else if (size > 0) {
      first = static_cast<unsigned char>(text[0]) |
              static_cast<std::uint64_t>(static_cast<unsigned char>(text[size / 2])) << 8 |
              static_cast<std::uint64_t>(static_cast<unsigned char>(text[size - 1])) << 16;
    }
    const std::uint64_t mixed = (first ^ (last << 29 | last >> 35) ^ size) * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>(mixed >> (64 - kRecentBits));
  }

  struct Found {
    const std::string_view* stored;
    std::string_view view;  // *stored
  };

  Found intern(std::string_view text) {
    const std::size_t size = text.size();
    if (size > std::numeric_limits<std::uint32_t>::max()) {
      const std::string_view& stored = lookup(text);
      return {&stored, stored};
    }
    Recent& seen = recent_at(recent_place(text));
    const std::size_t head = std::min(size, kHead);
    if (seen.stored != nullptr && seen.size == size &&
        std::memcmp(seen.head, text.data(), head) == 0 &&
        (size == head || std::memcmp(seen.data + head, text.data() + head, size - head) == 0)) {
      return {seen.stored, std::string_view(seen.data, size)};
    }
    const std::string_view& stored = lookup(text);
    seen.stored = &stored;
    seen.data = stored.data();
    seen.size = static_cast<std::uint32_t>(size);
    if (head != 0) std::memcpy(seen.head, text.data(), head);
    return {&stored, stored};
  }

  const std::string_view& lookup(std::string_view text) {
    const std::size_t hash = std::hash<std::string_view>{}(text);
    if (slots.empty()) slots.resize(first_slots);
    std::size_t mask = slots.size() - 1;
    std::size_t i = hash & mask;
    for (; slots[i].text != nullptr; i = (i + 1) & mask) {
      if (slots[i].hash == hash && *slots[i].text == text) return *slots[i].text;
    }
    // Each text is laid out as a list of one, so that its one-text list is the text itself.
    const std::string_view* stored = new (new_list(1)) std::string_view(copy(text));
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

  // Room for a list of `size` texts after its length; the caller fills the views.
  std::string_view* new_list(std::size_t size) {
    static_assert(alignof(std::string_view) <= sizeof(std::size_t));
    void* memory =
        arena.allocate(sizeof(std::size_t) + size * sizeof(std::string_view), alignof(std::size_t));
    new (memory) std::size_t(size);
    return reinterpret_cast<std::string_view*>(static_cast<char*>(memory) + sizeof(std::size_t));
  }

  std::string_view copy(std::string_view text) {
    if (text.empty()) return std::string_view("", 0);
    char* data = static_cast<char*>(arena.allocate(text.size(), 1));
    std::memcpy(data, text.data(), text.size());
    return std::string_view(data, text.size());
  }

  template <typename T>
  const T* place(std::span<const T> values) {
    static_assert(std::is_trivially_destructible_v<T>, "the arena never runs destructors");
    auto* out = static_cast<T*>(arena.allocate(values.size() * sizeof(T), alignof(T)));
    std::uninitialized_copy(values.begin(), values.end(), out);
    return out;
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

const std::string_view& RecordStore::text(std::string_view text) {
  return *impl_->intern(text).stored;
}

std::string_view RecordStore::copy(std::string_view text) { return impl_->copy(text); }

TextList RecordStore::single(std::string_view text) { return single(ref(text)); }

TextList RecordStore::list(std::span<const std::string_view> texts) {
  if (texts.empty()) return {};
  if (texts.size() == 1) return single(texts.front());
  // Equal lists are equal whoever made them: a list made a moment ago with the same texts
  // (`self.assertEqual`, `os.path.join`) is given again.
  std::uint64_t hash = texts.size();
  for (const auto text : texts) hash = (hash ^ Impl::recent_place(text)) * 0x9E3779B97F4A7C15ULL;
  const std::size_t*& recent = impl_->recent_list_at(hash >> (64 - Impl::kRecentListBits));
  if (recent != nullptr && *recent == texts.size()) {
    const TextList known(recent);
    if (std::equal(texts.begin(), texts.end(), known.begin())) return known;
  }
  std::string_view* items = impl_->new_list(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i)
    new (items + i) std::string_view(impl_->intern(texts[i]).view);
  recent = reinterpret_cast<const std::size_t*>(reinterpret_cast<const char*>(items) -
                                                sizeof(std::size_t));
  return TextList(recent);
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

StoredRef<LiteralValue> RecordStore::literal(const LiteralValue& value) {
  return StoredRef<LiteralValue>(impl_->place(std::span(&value, 1)));
}

StoredList<LiteralValue> RecordStore::literals(std::span<const LiteralValue> values) {
  if (values.empty()) return {};
  return StoredList<LiteralValue>(impl_->place(values), values.size());
}

StoredRef<AttributeRef> RecordStore::attribute(const AttributeRef& value) {
  return StoredRef<AttributeRef>(impl_->place(std::span(&value, 1)));
}

StoredRef<std::vector<ParameterInfo>> RecordStore::parameters(std::vector<ParameterInfo> value) {
  return StoredRef<std::vector<ParameterInfo>>(
      &impl_->parameter_lists.emplace_back(std::move(value)));
}

TextList RecordStore::sorted_set(std::span<std::string_view> texts) {
  std::sort(texts.begin(), texts.end());
  return list(texts.first(
      static_cast<std::size_t>(std::unique(texts.begin(), texts.end()) - texts.begin())));
}

void RecordStore::adopt(std::unique_ptr<RecordStore> other) {
  impl_->adopted.push_back(std::move(other));
}

void RecordStore::shift_call_results(std::uint64_t offset) {
  if (offset == 0) return;
  for (auto& block : impl_->argument_blocks) {
    for (auto& argument : block) {
      if (argument.value.kind == ArgumentValue::Kind::CallResult)
        argument.value.call_site += offset;
    }
  }
}

}  // namespace vesk::frontend::names
