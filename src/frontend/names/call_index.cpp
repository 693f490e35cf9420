/*
 * Answers which call records sit exactly at, or inside, a source range. The constructor counts the
 * records per file, turns the counts into bounds, then fills and sorts each file's stretch of one
 * flat table on its own. Both lookups are binary searches inside a single file's stretch. They
 * give back positions in the list the index was built from, so an answer is meaningful only
 * together with that list.
 */
#include "frontend/names/call_index.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "frontend/names/call_records.hpp"
#include "util/invariant.hpp"
#include "util/pool.hpp"

namespace vesk::frontend::names {
namespace {

// With the start in the high half, comparing keys as integers orders by start, then end: (1, 9)
// sorts before (2, 0).
std::uint64_t key_of(std::uint32_t start, std::uint32_t end) {
  return std::uint64_t{start} << 32 | end;
}

constexpr std::uint32_t kLow = std::numeric_limits<std::uint32_t>::max();

}  // namespace

CallIndex::CallIndex(std::span<const CallSite> calls) {
  VESK_ASSERT(calls.size() < std::numeric_limits<std::uint32_t>::max(), "too many call sites");
  source::FileId files = 0;
  for (const CallSite& call : calls) files = std::max(files, call.file + 1);
  // Counts go one slot up so that the running sum turns them into starts: files of 3 and 2 records
  // give {0, 3, 2}, then {0, 3, 5}.
  file_starts_.assign(files + 1, 0);
  bool file_order = true;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    ++file_starts_[calls[i].file + 1];
    if (i > 0 && calls[i].file < calls[i - 1].file) file_order = false;
  }
  for (source::FileId f = 0; f < files; ++f) file_starts_[f + 1] += file_starts_[f];

  // The resolution lists its records file after file, so each file's records are one stretch
  // of the list; any other list is first grouped by file here.
  std::vector<std::uint32_t> grouped;
  if (!file_order) {
    grouped.resize(calls.size());
    // The next free slot of each file; filling in list order keeps record order within a file.
    std::vector<std::uint32_t> next(file_starts_.begin(), file_starts_.end() - 1);
    for (std::size_t i = 0; i < calls.size(); ++i) {
      grouped[next[calls[i].file]++] = static_cast<std::uint32_t>(i);
    }
  }
  keys_.resize(calls.size());
  records_.resize(calls.size());
  // Each file's records in record order, sorted apart on the pool: the walk records most calls
  // in source order, so most files are sorted already.
  util::parallel_for(files, [&](std::size_t f) {
    const std::size_t first = file_starts_[f];
    const std::size_t count = file_starts_[f + 1] - first;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> entries(count);
    for (std::size_t k = 0; k < count; ++k) {
      const auto record = file_order ? static_cast<std::uint32_t>(first + k) : grouped[first + k];
      entries[k] = {key_of(calls[record].range.start, calls[record].range.end), record};
    }
    // Pairs with equal keys compare by record number, which keeps equal ranges in record order.
    if (!std::is_sorted(entries.begin(), entries.end())) std::sort(entries.begin(), entries.end());
    for (std::size_t k = 0; k < count; ++k) {
      keys_[first + k] = entries[k].first;
      records_[first + k] = entries[k].second;
    }
  });
}

std::span<const std::uint32_t> CallIndex::at(source::FileId file, std::uint32_t start,
                                             std::uint32_t end) const {
  if (!holds(file)) return {};
  const auto [from, to] =
      std::equal_range(keys_.begin() + file_starts_[file], keys_.begin() + file_starts_[file + 1],
                       key_of(start, end));
  return std::span(records_).subspan(static_cast<std::size_t>(from - keys_.begin()),
                                     static_cast<std::size_t>(to - from));
}

std::vector<std::uint32_t> CallIndex::within(source::FileId file, std::uint32_t start,
                                             std::uint32_t end) const {
  std::vector<std::uint32_t> out;
  if (!holds(file)) return out;
  const auto last = keys_.begin() + file_starts_[file + 1];
  // End 0 gives the lowest key for `start`. Ends are not ordered across starts, so each is tested:
  // within [10, 20), (12, 25) is skipped and (15, 18) after it is still taken.
  for (auto it = std::lower_bound(keys_.begin() + file_starts_[file], last, key_of(start, 0));
       it != last && (*it >> 32) < end; ++it) {
    if ((*it & kLow) <= end) out.push_back(records_[static_cast<std::size_t>(it - keys_.begin())]);
  }
  return out;
}

}  // namespace vesk::frontend::names
