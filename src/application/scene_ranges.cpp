/*
 * Turns the byte ranges of scene class statements into line ranges, grouped by file key. Each
 * statement that is not shadowed has both of its ends looked up in its file's line table, and the
 * finished table is sorted in place before it is returned.
 */
#include "application/scene_ranges.hpp"

#include <algorithm>
#include <tuple>

#include "frontend/index/scene_statements.hpp"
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
  // A baseline entry names its scene by qualified name, which denotes the later statement of
  // that name: a shadowed one is left out.
  for (const auto& [cls, shadowed] : frontend::index::scene_statements(index)) {
    if (shadowed) continue;
    const source::SourceFile& file = sources.file(cls->file);
    // Indexing creates the list when a file's first scene is met, so a file without unshadowed
    // scene statements has no entry at all.
    ranges[std::string(file.file_key())].push_back(scene_range(
        cls->qualified_name, file.text, file.line_starts, cls->range.start, cls->range.end));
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
