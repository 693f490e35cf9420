#pragma once

// The method summaries of a project, computed level by level over the call graph's components,
// callees first: the non-recursive components of a level in parallel, then its recursive groups
// iterated on this thread for at most three passes.

#include <cstddef>
#include <optional>
#include <set>
#include <vector>

#include "semantic/dependency/definitions.hpp"
#include "semantic/summaries/call_graph.hpp"
#include "semantic/summaries/table.hpp"
#include "source/file_id.hpp"

namespace vesk::source {
struct SourceManager;
}
namespace vesk::frontend::index {
struct ProjectIndex;
}
namespace vesk::frontend::names {
struct NameResolution;
}
namespace vesk::knowledge {
struct KnowledgeProfile;
}
namespace vesk::semantic::interpreter {
class CallableIndex;
}

namespace vesk::semantic::summaries {

// The seed completed: a fresh summary for every definition in `files` (every definition without
// `files`), the seed's entries for the other definitions that still exist. With `parallel` off
// every level runs on this thread: the same table.
SummaryTable compute_summaries(const source::SourceManager& sources,
                               const frontend::index::ProjectIndex& index,
                               const frontend::names::NameResolution& names,
                               const knowledge::KnowledgeProfile* profile,
                               const dependency::CallableDefinitions& definitions,
                               const std::optional<std::set<source::FileId>>& files,
                               SummaryTable seed, bool parallel = true);

// Summarizes a recursive group into `table` (which `inputs` reads): start summaries, then passes
// until nothing changes; members still changing in the third pass are marked not converged.
void iterate_recursive_component(const Component& component,
                                 const interpreter::CallableIndex& inputs, SummaryTable& table);

}  // namespace vesk::semantic::summaries
