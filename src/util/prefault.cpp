#include "util/prefault.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#if __has_include(<mimalloc.h>)
#include <mimalloc.h>
// Weak: the library does not link the allocator; only executables that do get the setting.
#pragma weak mi_option_is_enabled
#pragma weak mi_option_set_enabled
#define VESK_HAS_MIMALLOC_OPTIONS 1
#endif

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

}  // namespace vesk::util
