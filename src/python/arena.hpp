#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "util/prefault.hpp"

namespace vesk::python {

// Bump allocator for syntax-tree nodes: everything lives until the arena goes away.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  void* allocate(std::size_t size, std::size_t align) {
    auto p = reinterpret_cast<std::uintptr_t>(cur_);
    std::uintptr_t aligned = (p + align - 1) & ~(static_cast<std::uintptr_t>(align) - 1);
    if (cur_ == nullptr || aligned + size > reinterpret_cast<std::uintptr_t>(end_)) {
      grow(size + align);
      p = reinterpret_cast<std::uintptr_t>(cur_);
      aligned = (p + align - 1) & ~(static_cast<std::uintptr_t>(align) - 1);
    }
    cur_ = reinterpret_cast<std::byte*>(aligned + size);
    used_ += size;
    return reinterpret_cast<void*>(aligned);
  }

  // A zero-filled object (node types are plain aggregates).
  template <typename T>
  T* make() {
    void* p = allocate(sizeof(T), alignof(T));
    std::memset(p, 0, sizeof(T));
    return static_cast<T*>(p);
  }

  template <typename T>
  T* make_array(std::size_t n) {
    if (n == 0) return nullptr;
    return static_cast<T*>(allocate(sizeof(T) * n, alignof(T)));
  }

  std::string_view copy(std::string_view text) {
    if (text.empty()) return {};
    char* p = static_cast<char*>(allocate(text.size(), 1));
    std::memcpy(p, text.data(), text.size());
    return {p, text.size()};
  }

  std::size_t used() const { return used_; }
  std::size_t reserved() const { return reserved_; }

  // Sizes the first chunk for a tree expected to need about `bytes`, and maps the part of it
  // that the tree is sure to need (`sure_use` bytes) at once rather than page by page.
  void reserve_hint(std::size_t bytes, std::size_t sure_use = 0) {
    if (chunks_.empty()) {
      next_size_ = bytes;
      expected_use_ = sure_use;
    }
  }

 private:
  void grow(std::size_t at_least) {
    // An unused tail is resident wherever the allocator hands out transparent huge pages, and
    // trees live as long as the run: past the first chunk, each new one is a quarter of what is
    // reserved so far, so its tail is under a fifth of the arena and the count of chunks still
    // grows with the logarithm of the tree's size.
    std::size_t size = chunks_.empty() ? next_size_ : reserved_ / 4;
    if (size < at_least) size = at_least;
    chunks_.push_back(std::unique_ptr<std::byte[]>(new std::byte[size]));
    if (chunks_.size() == 1) util::prefault(chunks_.back().get(), std::min(size, expected_use_));
    cur_ = chunks_.back().get();
    end_ = cur_ + size;
    reserved_ += size;
  }

  std::vector<std::unique_ptr<std::byte[]>> chunks_;
  std::byte* cur_ = nullptr;
  std::byte* end_ = nullptr;
  std::size_t next_size_ = 64 * 1024;
  std::size_t used_ = 0;
  std::size_t reserved_ = 0;
  std::size_t expected_use_ = 0;
};

}  // namespace vesk::python
