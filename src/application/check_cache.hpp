#pragma once

// The check run's selections on its cache path: key material, a component's diagnostics and
// summaries, and the test that a stored entry names only files of its own component.

#include <set>
#include <span>
#include <string>
#include <vector>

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

// Copies of the diagnostics, in list order, whose path is one of `display_paths`.
std::vector<rules::Diagnostic> component_diagnostics(
    std::span<const rules::Diagnostic> diagnostics, std::span<const std::string> display_paths);

// The summaries of functions defined in the member files.
semantic::summaries::SummaryTable component_summaries(
    const semantic::summaries::SummaryTable& summaries, const std::set<source::FileId>& members);

// Whether every diagnostic's path is one of `display_paths`.
bool diagnostics_within(std::span<const rules::Diagnostic> diagnostics,
                        std::span<const std::string> display_paths);

// Whether every summary is defined in a member file and every allocation site it names (its
// events and what their effects name, its plays and their animations, a returned object) lies
// in one.
bool summaries_within(const semantic::summaries::SummaryTable& summaries,
                      const std::set<source::FileId>& members);

}  // namespace vesk::application
