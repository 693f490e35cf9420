#pragma once

// The line ranges of the project's scene classes, grouped by display path, which place a
// finding in its scene class for the baseline.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::application {

// One scene class statement, by the lines of its first and last byte.
struct SceneRange {
  std::uint64_t start_line = 0;
  std::uint64_t end_line = 0;
  std::string name;  // qualified name, as the project index keys the class
  bool operator==(const SceneRange&) const = default;
};

// Display path (byte order) -> that file's scene ranges; no file has an empty list.
using SceneRangesByPath = std::map<std::string, std::vector<SceneRange>>;

// The range of a class statement spanning the byte offsets [start, end) of `text`, whose line
// table is `line_starts`.
SceneRange scene_range(std::string name, std::string_view text,
                       const std::vector<std::size_t>& line_starts, std::size_t start,
                       std::size_t end);

// Puts every list in order: start line, end line, name (bytes); stable, so entries equal in all
// three keep the order they were added in.
void sort_scene_ranges(SceneRangesByPath& ranges);

}  // namespace vesk::application
