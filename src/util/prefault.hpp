#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace vesk::util {

// Maps the whole pages inside [data, data + size) in one call, for memory about to be written
// all over: one system call instead of one page fault per page. Advisory; does nothing where
// the system cannot.
void prefault(void* data, std::size_t size);
// The same, 2 MiB at a time on the worker pool: a list of many megabytes that a run fills in
// parallel is otherwise faulted in on one thread, a page after another.
void prefault_on_pool(void* data, std::size_t size);

// Asks for transparent huge pages over the whole 2 MiB pages inside [data, data + size), for
// large blocks filled once and read often. A hint the system may ignore.
void advise_huge_pages(const void* data, std::size_t size);

// While alive, the process allocator (mimalloc, where the executable links it) takes fresh
// memory from the system in huge pages. For stages that fill hundreds of megabytes with small
// records at once, where faulting in 4 KiB pages one by one costs more than the work. Scopes
// nest; not for use from several threads at once.
class HugePageAllocations {
 public:
  HugePageAllocations();
  ~HugePageAllocations();
  HugePageAllocations(const HugePageAllocations&) = delete;
  HugePageAllocations& operator=(const HugePageAllocations&) = delete;

 private:
  bool was_enabled_ = false;
};

// From now on, memory that the process allocator frees stays mapped for the next allocation
// instead of going back to the system (the allocator decides per block of memory when it takes
// it, so call this first thing in a process). The parallel stages copy and drop small maps all
// the time, and giving their pages back and faulting them in again serializes the workers in
// the kernel. Memory is returned at exit; a run's peak stays the same or grows a little.
void retain_freed_pages();

// Gives the process allocator a 1 GiB area of address space, advised to be backed by
// transparent huge pages, to take its memory from first. Every stage after the parser fills
// fresh memory with small objects, and faulting it in 4 KiB at a time cost more than a third of
// a run's processor time; 2 MiB pages take a fraction of that. The price is peak memory: the
// allocator touches its blocks sparsely, so a run holds up to ~15 MiB more per worker thread.
// Call first thing in a process; does nothing where the allocator or the advice is missing, or
// an address-space cap leaves less than twice the area, and the allocator goes to the system
// as usual once the area is full. True where the area is made.
bool allocate_in_huge_pages();

// For an executable whose one command ends the process: from now on, `release` hands what it is
// given to the system at exit instead of freeing it piece by piece, which took a check several
// milliseconds of work that changes nothing.
void leave_memory_to_exit();
bool memory_left_to_exit();
// Keeps a pointer reachable until the process ends (leak checkers count it as in use).
void keep_until_exit(const void* object);

// Frees `object` now, or, after `leave_memory_to_exit`, keeps it until the process ends.
template <typename T>
void release(T&& object) {
  if (memory_left_to_exit()) {
    keep_until_exit(new std::decay_t<T>(std::forward<T>(object)));
  } else {
    [[maybe_unused]] std::decay_t<T> dropped = std::forward<T>(object);
  }
}

}  // namespace vesk::util
