#include "application/scene_ranges.hpp"

#include <algorithm>
#include <tuple>

#include "source/lines.hpp"

namespace vesk::application {

using reporting::baseline::SceneLineRange;

SceneLineRange scene_range(std::string name, std::string_view text,
                           const std::vector<std::uint32_t>& line_starts, std::size_t start,
                           std::size_t end) {
  return SceneLineRange{source::position_at(text, line_starts, start).line,
                        source::position_at(text, line_starts, end).line, std::move(name)};
}

reporting::baseline::SceneTable scene_ranges_by_path(const frontend::index::ProjectIndex& index,
                                                     const source::SourceManager& sources) {
  reporting::baseline::SceneTable ranges;
  for (const auto& name : index.scene_classes) {
    const auto cls = index.classes.find(name);
    if (cls == index.classes.end()) continue;
    const source::SourceFile& file = sources.file(cls->second.file);
    ranges[std::string(file.file_key())].push_back(scene_range(
        name, file.text, file.line_starts, cls->second.range.start, cls->second.range.end));
  }
  sort_scene_ranges(ranges);
  return ranges;
}

void sort_scene_ranges(reporting::baseline::SceneTable& ranges) {
  for (auto& [path, list] : ranges) {
    std::stable_sort(list.begin(), list.end(),
                     [](const SceneLineRange& a, const SceneLineRange& b) {
                       return std::tie(a.first_line, a.last_line, a.name) <
                              std::tie(b.first_line, b.last_line, b.name);
                     });
  }
}

}  // namespace vesk::application
