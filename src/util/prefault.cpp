#include "util/prefault.hpp"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#if __has_include(<mimalloc.h>)
#include <mimalloc.h>
// Weak: the library does not link the allocator; only executables that do get the setting.
#pragma weak mi_option_is_enabled
#pragma weak mi_option_set_enabled
#pragma weak mi_manage_os_memory
#define VESK_HAS_MIMALLOC_OPTIONS 1
#endif

#include "util/pool.hpp"

namespace vesk::util {

namespace {

// Gives `advice` for the whole `page`-sized pages inside [data, data + size), if there are any.
[[maybe_unused]] void advise_whole_pages(const void* data, std::size_t size, std::uintptr_t page,
                                         int advice) {
  const auto first = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (first + page - 1) & ~(page - 1);
  const std::uintptr_t end = (first + size) & ~(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, advice);
}

}  // namespace

void prefault(void* data, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  advise_whole_pages(data, size, page, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

void prefault_on_pool(void* data, std::size_t size) {
  constexpr std::uintptr_t kPiece = std::uintptr_t{1} << 21;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t end = begin + size;
  // Pieces cut at 2 MiB boundaries, so that no huge page is split between two of them.
  const std::uintptr_t first_cut = (begin + kPiece) & ~(kPiece - 1);
  const std::size_t pieces = first_cut >= end ? 1 : 1 + (end - first_cut + kPiece - 1) / kPiece;
  parallel_for(pieces, [&](std::size_t i) {
    const std::uintptr_t low = i == 0 ? begin : first_cut + (i - 1) * kPiece;
    const std::uintptr_t high = std::min(end, first_cut + i * kPiece);
    prefault(reinterpret_cast<void*>(low), high - low);
  });
}

void advise_huge_pages(const void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
  advise_whole_pages(data, size, std::uintptr_t{1} << 21, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

HugePageAllocations::HugePageAllocations() {
#ifdef VESK_HAS_MIMALLOC_OPTIONS
  if (&mi_option_is_enabled != nullptr && &mi_option_set_enabled != nullptr) {
    was_enabled_ = mi_option_is_enabled(mi_option_large_os_pages);
    mi_option_set_enabled(mi_option_large_os_pages, true);
  }
#endif
}

HugePageAllocations::~HugePageAllocations() {
#ifdef VESK_HAS_MIMALLOC_OPTIONS
  if (&mi_option_set_enabled != nullptr)
    mi_option_set_enabled(mi_option_large_os_pages, was_enabled_);
#endif
}

void retain_freed_pages() {
#ifdef VESK_HAS_MIMALLOC_OPTIONS
  if (&mi_option_set_enabled != nullptr) mi_option_set_enabled(mi_option_allow_decommit, false);
#endif
}

bool allocate_in_huge_pages() {
#if defined(VESK_HAS_MIMALLOC_OPTIONS) && defined(MADV_HUGEPAGE)
  if (&mi_manage_os_memory == nullptr) return false;
  // Address space only: pages are backed when first touched. The allocator's segments are
  // aligned to their size, so the area is too.
  constexpr std::size_t area = std::size_t{1} << 30;
  constexpr std::size_t alignment = std::size_t{32} << 20;
  // Under an address-space cap the area would hold most of what the process may map, and the
  // allocator still maps some memory outside it: the stacks and the run's heap come first.
  rlimit cap{};
  if (::getrlimit(RLIMIT_AS, &cap) == 0 && cap.rlim_cur != RLIM_INFINITY &&
      cap.rlim_cur < 2 * (area + alignment)) {
    return false;
  }
  void* mapped = ::mmap(nullptr, area + alignment, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return false;
  const std::uintptr_t start =
      (reinterpret_cast<std::uintptr_t>(mapped) + alignment - 1) & ~(alignment - 1);
  void* aligned = reinterpret_cast<void*>(start);
  ::madvise(aligned, area, MADV_HUGEPAGE);
  if (!mi_manage_os_memory(aligned, area, /*is_committed=*/true, /*is_large=*/false,
                           /*is_zero=*/true, /*numa_node=*/-1)) {
    ::munmap(mapped, area + alignment);
    return false;
  }
  return true;
#else
  return false;
#endif
}

namespace {

std::atomic<bool> left_to_exit{false};

}  // namespace

void leave_memory_to_exit() { left_to_exit.store(true, std::memory_order_relaxed); }

bool memory_left_to_exit() { return left_to_exit.load(std::memory_order_relaxed); }

void keep_until_exit(const void* object) {
  // Never destroyed: what it points to stays reachable, and is not freed at exit either.
  static auto* const kept = new std::vector<const void*>();
  static std::mutex guard;
  const std::lock_guard lock(guard);
  kept->push_back(object);
}

}  // namespace vesk::util
