#pragma once

// The check run's selections on its cache path: key material, a component's diagnostics and
// summaries, and the test that a stored entry names only files of its own component.

#include <set>
#include <span>
#include <string>
#include <vector>

#include "cache/components.hpp"
#include "cache/keys.hpp"
#include "diagnostics/diagnostic.hpp"
#include "semantic/summaries/table.hpp"
#include "source/source_file.hpp"

namespace vesk::application {

// (path, bytes) of every input that was read, in input order.
std::vector<cache::FileEntry> component_key_inputs(std::span<const source::SourceInput> inputs);
// The same for the members of one component, in ascending position.
std::vector<cache::FileEntry> component_key_inputs(std::span<const source::SourceInput> inputs,
                                                   const std::set<source::FileId>& members);

// What one component stores: copies of the diagnostics whose path is one of its display paths,
// in list order, and the summaries of functions defined in its files.
struct ComponentSelection {
  std::vector<rules::Diagnostic> diagnostics;
  semantic::summaries::SummaryTable summaries;
};

// The selection of each component, in the order given, from one walk over each list; the
// components are disjoint.
std::vector<ComponentSelection> select_by_component(
    std::span<const rules::Diagnostic> diagnostics,
    const semantic::summaries::SummaryTable& summaries,
    std::span<const cache::components::CacheComponent* const> components);

// Whether every diagnostic's path is one of `display_paths`.
bool diagnostics_within(std::span<const rules::Diagnostic> diagnostics,
                        std::span<const std::string> display_paths);

// Whether every summary is defined in a member file and every allocation site it names (its
// events and what their effects name, its plays and their animations, a returned object) lies
// in one.
bool summaries_within(const semantic::summaries::SummaryTable& summaries,
                      const std::set<source::FileId>& members);

}  // namespace vesk::application
