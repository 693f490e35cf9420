#pragma once

// The renderer risks and the coverage section of the document.

#include "static_facts/context.hpp"
#include "util/text_stream.hpp"

namespace vesk::static_facts {

// The names of the active render profiles, a sorted set.
IdList applicable_profile_names(const config::Config& config);

// The risks of one scene's plays, animations and updaters.
void register_scene_run_risks(EntityTable& risks, const StaticFactsContext& context,
                              const SceneAnalysis& scene, const SceneEntityIds& ids,
                              const IdList& profiles);
// The risks of one call record: dynamic calls, always_redraw, camera methods, outside state and
// randomness.
void register_call_record_risks(EntityTable& risks, const StaticFactsContext& context,
                                std::size_t record, const IdList& profiles);

// A call whose target the name resolution could not tell (builtins aside).
bool is_unresolved_call(const frontend::names::CallSite& call);
// Its resolved targets, else its written callee, else nothing.
IdList call_candidate_names(const frontend::names::CallSite& call);

// Adds a frontier for every unknown fact inside `value`, related to the nearest entity ID.
void collect_value_frontiers(const json::Value& value, const std::string* owner,
                             EntityTable& frontiers, const std::string& snapshot_id);

// The frontiers of the coverage section that no record's unknown facts give: sources, dynamic
// calls, helper fallbacks, scene constructors, render orders, animation targets and channels.
EntityTable coverage_frontiers(const StaticFactsContext& context,
                               std::size_t budget = EntityTable::kDefaultBudget);
// The coverage section of these frontiers, the records' ones added; the table is drained.
// False when the stream refused a piece or a run could not be read back.
bool write_coverage(json::Writer& writer, util::TextStream& stream, EntityTable& frontiers);

}  // namespace vesk::static_facts
