#pragma once

// The line ranges of the project's scene classes, grouped by display path, which place a
// finding in its scene class for the baseline.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/index/project_index.hpp"
#include "reporting/baseline.hpp"
#include "source/source_file.hpp"

namespace vesk::application {

// Every scene class of the index whose class record exists, under its file's display path,
// each list in order.
reporting::baseline::SceneTable scene_ranges_by_path(const frontend::index::ProjectIndex& index,
                                                     const source::SourceManager& sources);

// The range of the class statement `name` spanning the byte offsets [start, end) of `text`,
// whose line table is `line_starts`: the lines of its first byte and of its end.
reporting::baseline::SceneLineRange scene_range(std::string name, std::string_view text,
                                                const std::vector<std::uint32_t>& line_starts,
                                                std::size_t start, std::size_t end);

// Puts every list in order: first line, last line, name (bytes); stable, so entries equal in
// all three keep the order they were added in.
void sort_scene_ranges(reporting::baseline::SceneTable& ranges);

}  // namespace vesk::application
