#pragma once

// Summarizing one project function: its body run once through the interpreter in a world of its
// own (a receiver, one object per parameter), and what the run recorded restated relative to the
// callee, so that it can be replayed at any call site.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "python/ast.hpp"
#include "semantic/dependency/definitions.hpp"
#include "semantic/summaries/table.hpp"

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

// The summary of the named definition, read against `inputs` (whose summary table holds the
// summaries of its callees). A name without a definition gets the default summary. Only reads
// its inputs, so any number of threads may summarize at once over one index. With a `source`,
// the callees' summaries are read from it instead of the index's table.
MethodSummary summarize_function(const interpreter::CallableIndex& inputs,
                                 std::string_view qualified_name,
                                 SummarySource* source = nullptr);

// The same over an index built for this one call.
MethodSummary summarize_function(const frontend::index::ProjectIndex& index,
                                 const frontend::names::NameResolution& names,
                                 const knowledge::KnowledgeProfile* profile,
                                 const dependency::CallableDefinitions& definitions,
                                 const SummaryTable& table, std::string_view qualified_name);

// At most this many events in one summary. Each caller replays its callees' events, so helpers
// that call the next one twice would otherwise double the list at every level of the nest.
inline constexpr std::size_t kMaxSummaryEvents = 4096;

// Marks the summary not converged: it may mutate every argument and the scene, and returns an
// unknown value.
void mark_not_converged(MethodSummary& summary, const AllocationSite& definition_site);

// The argument slots of a summary: the positional-only, then the regular parameters' names.
std::vector<std::string> summary_params(const python::Arguments& parameters);

// The first positional-only, regular or keyword-only parameter named "dt".
const python::Arg* find_dt_parameter(const python::Arguments& parameters);

}  // namespace vesk::semantic::summaries
