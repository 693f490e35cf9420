#pragma once

// The records of the document's entity lists: files, profiles, scenes, plays (with their scene
// membership and draw order), animations, updaters, objects and their relations.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "semantic/heap/membership.hpp"
#include "source/source_file.hpp"
#include "static_facts/context.hpp"

namespace vesk::static_facts {

json::Value file_record(const source::SourceFile& file, const SourceContext& sources);
json::Value profile_record(const config::RenderProfile& profile);
// "sha256:" over the profile's compact fields in declared order.
std::string profile_config_hash(const config::RenderProfile& profile);
// Each profile's fields as a generic value, in input order.
json::Array render_profiles_json(const std::vector<config::RenderProfile>& profiles);

json::Value scene_record(const StaticFactsContext& context, const SceneAnalysis& scene,
                         const SceneEntityIds& ids);
// `memberships` is built over `scene`.
json::Value play_record(const StaticFactsContext& context, const SceneAnalysis& scene,
                        const SceneEntityIds& ids, std::size_t position,
                        semantic::heap::PlayMemberships& memberships);
json::Value animation_record(const SourceContext& sources, const SceneEntityIds& ids,
                             std::size_t play_position, std::size_t ordinal,
                             const semantic::interpreter::PlayAnimation& animation);
// The record of the scene's updater registration `i`.
json::Value updater_record(const SourceContext& sources, const SceneAnalysis& scene,
                           const SceneEntityIds& ids, std::size_t i);

// Per object, per relation kind, the related objects: gathered from every recorded heap and
// from the replacing animations of the scene's plays.
using RelationTable = std::map<ObjectId, std::map<std::string, std::set<ObjectId>>>;
RelationTable object_relation_table(const SceneAnalysis& scene, const SceneEntityIds& ids);
// Each object's relation records, in canonical order.
std::map<ObjectId, json::Array> object_relations(const RelationTable& table,
                                                 const SceneEntityIds& ids);

// Per projected object, the names under which the scene's recorded snapshots held it, a sorted
// set; an object never held has no entry.
std::map<ObjectId, IdList> binding_candidates(const SceneAnalysis& scene,
                                              const SceneEntityIds& ids);

// What the object records of one scene draw from all its recorded heaps at once.
struct ObjectFacts {
  std::map<ObjectId, json::Array> relations;  // object_relations
  std::map<ObjectId, IdList> bindings;        // binding_candidates
};
ObjectFacts object_facts(const SceneAnalysis& scene, const SceneEntityIds& ids);
// The record of one projected object of the scene.
json::Value object_record(const SourceContext& sources, const SceneAnalysis& scene,
                          const SceneEntityIds& ids, const ObjectId& object_id,
                          const ObjectFacts& facts);
// {"family", "foreground", "scene_root"} of a tracked object.
json::Value object_scene_state(const semantic::heap::ObjectState& state, const json::Value& anchor,
                               const std::string& object_id);
json::Value untracked_scene_state(const json::Value& anchor, const std::string& object_id);

// The reason code of a render order that is not exactly known.
std::string_view render_order_code(semantic::heap::RenderOrderReason::Code code);

// Whether an animation's target set is complete: only a tracked animation whose arguments
// reach nothing beyond its targets.
bool targets_known(const semantic::interpreter::PlayAnimation& animation);
// Whether updaters run while the play runs, from the heap before it.
TriState active_updaters(const SceneAnalysis& scene, const PlayRecord& play);

}  // namespace vesk::static_facts
