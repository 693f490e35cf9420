#include "frontend/names/call_index.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "frontend/names/call_records.hpp"
#include "util/invariant.hpp"
#include "util/pool.hpp"

namespace vesk::frontend::names {
namespace {

std::uint64_t key_of(std::uint32_t start, std::uint32_t end) {
  return std::uint64_t{start} << 32 | end;
}

constexpr std::uint32_t kLow = std::numeric_limits<std::uint32_t>::max();

}  // namespace

CallIndex::CallIndex(std::span<const CallSite> calls) {
  VESK_ASSERT(calls.size() < std::numeric_limits<std::uint32_t>::max(), "too many call sites");
  source::FileId files = 0;
  for (const CallSite& call : calls) files = std::max(files, call.file + 1);
  file_starts_.assign(files + 1, 0);
  for (const CallSite& call : calls) ++file_starts_[call.file + 1];
  for (source::FileId f = 0; f < files; ++f) file_starts_[f + 1] += file_starts_[f];

  // Each file's records in record order, then sorted apart on the pool: the walk records most
  // calls in source order, so most files are sorted already.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> entries(calls.size());
  std::vector<std::uint32_t> next(file_starts_.begin(), file_starts_.end() - 1);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const CallSite& call = calls[i];
    entries[next[call.file]++] = {key_of(call.range.start, call.range.end),
                                  static_cast<std::uint32_t>(i)};
  }
  util::parallel_for(files, [&](std::size_t f) {
    const auto first = entries.begin() + file_starts_[f];
    const auto last = entries.begin() + file_starts_[f + 1];
    if (!std::is_sorted(first, last)) std::sort(first, last);
  });
  keys_.reserve(entries.size());
  records_.reserve(entries.size());
  for (const auto& [key, record] : entries) {
    keys_.push_back(key);
    records_.push_back(record);
  }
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
  for (auto it = std::lower_bound(keys_.begin() + file_starts_[file], last, key_of(start, 0));
       it != last && (*it >> 32) < end; ++it) {
    if ((*it & kLow) <= end) out.push_back(records_[static_cast<std::size_t>(it - keys_.begin())]);
  }
  return out;
}

}  // namespace vesk::frontend::names
