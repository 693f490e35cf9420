#pragma once

// The entity IDs of each analyzed scene, computed in one pass before any record is written:
// the scene, its plays, their animations, its updaters and every object its run mentions.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "semantic/interpreter/state.hpp"
#include "static_facts/facts.hpp"

namespace vesk::static_facts {

using semantic::heap::ObjectId;
using semantic::interpreter::PlayRecord;
using semantic::interpreter::SceneAnalysis;

struct SceneEntityIds {
  std::string scene_id;
  IdList play_ids;                    // one per play, in play order
  std::vector<IdList> animation_ids;  // per play, one per animation
  IdList updater_ids;                 // one per registration
  std::map<ObjectId, std::string> objects;
};

std::vector<SceneEntityIds> scene_entity_ids(const std::vector<SceneAnalysis>& scenes,
                                             const SourceContext& sources,
                                             const std::string& snapshot_id);

// Every object the scene's records mention, the scene object itself left out.
std::set<ObjectId> scene_object_set(const SceneAnalysis& scene);

// The object's entity ID in its scene, none when the scene does not project it.
const std::string* object_entity_id(const SceneEntityIds& ids, const ObjectId& object);

// "loop-widening" and "branch-join" as the control flow around the play's call and animation
// sites gives them, each judged in its innermost enclosing function.
std::set<std::string> control_flow_reasons(const source::SourceManager& sources,
                                           const PlayRecord& play);

}  // namespace vesk::static_facts
