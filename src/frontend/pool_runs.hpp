#pragma once

// Work for the worker pool in consecutive runs of about equal size.

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace vesk::frontend {

// Consecutive runs of `items` whose sizes (`size_of`) add up to about the same: enough runs to
// keep every worker busy, and runs of at least `min_run_size` where the items allow, so that
// what each run builds for itself is well filled.
template <typename T, typename Size>
std::vector<std::span<T>> split_runs(std::span<T> items, std::size_t min_run_size, Size size_of) {
  constexpr std::size_t kMaxRuns = 32;
  std::size_t total = 0;
  for (const auto& item : items) total += size_of(item);
  const std::size_t count = std::clamp<std::size_t>(total / min_run_size, 1, kMaxRuns);
  const std::size_t target = total / count + 1;
  std::vector<std::span<T>> runs;
  std::size_t first = 0;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    bytes += size_of(items[i]);
    if (bytes >= target || i + 1 == items.size()) {
      runs.push_back(items.subspan(first, i + 1 - first));
      first = i + 1;
      bytes = 0;
    }
  }
  return runs;
}

}  // namespace vesk::frontend
