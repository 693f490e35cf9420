#include "application/scene_ranges.hpp"

#include <algorithm>
#include <tuple>

#include "source/lines.hpp"

namespace vesk::application {

SceneRange scene_range(std::string name, std::string_view text,
                       const std::vector<std::size_t>& line_starts, std::size_t start,
                       std::size_t end) {
  return SceneRange{source::position_at(text, line_starts, start).line,
                    source::position_at(text, line_starts, end).line, std::move(name)};
}

void sort_scene_ranges(SceneRangesByPath& ranges) {
  for (auto& [path, list] : ranges) {
    std::stable_sort(list.begin(), list.end(), [](const SceneRange& a, const SceneRange& b) {
      return std::tie(a.start_line, a.end_line, a.name) < std::tie(b.start_line, b.end_line, b.name);
    });
  }
}

}  // namespace vesk::application
