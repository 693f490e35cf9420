#pragma once

// The project index and the name resolution of one analysis, built in one call.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "frontend/index/project_index.hpp"
#include "frontend/names/resolution.hpp"

namespace vesk::frontend::index {

// The position among the source roots of the root that names the file's module (the one
// module_relative_path takes): Python searches the roots in that order.
std::size_t source_root_rank(std::string_view display_path,
                             std::span<const std::string> source_roots);

// build_project_index(), then names::resolve_project_names() over the finished index, the
// modules resolved on the worker pool. Never fails.
std::pair<names::NameResolution, ProjectIndex> build_index_and_names(
    const source::SourceManager& sources, std::span<const std::string> source_roots,
    const knowledge::ProfileNameIndex& profile_names);

}  // namespace vesk::frontend::index
