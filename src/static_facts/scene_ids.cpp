/*
 * Derives the IDs by which a scene and the things in its run are referred to, and finds the
 * control flow reasons around a play. scene_entity_ids takes the scenes one by one and works from
 * the outside in: the scene ID is an input to the play, updater and object IDs, and each play ID
 * is an input to the IDs of its animations, so those steps cannot be reordered. scene_object_set
 * decides which objects get an ID. control_flow_reasons stands apart: it uses no ID and builds
 * flow graphs from the parsed source.
 */
#include "static_facts/scene_ids.hpp"

#include <limits>

#include "frontend/cfg.hpp"
#include "python/walkers.hpp"
#include "source/source_file.hpp"
#include "static_facts/orders.hpp"

namespace vesk::static_facts {

namespace {

// Borrows both members, so it must not outlive the arguments of scene_entity_ids.
struct IdContext {
  const SourceContext& sources;
  const std::string& snapshot_id;

  json::Value identity(const AllocationSite& site) const {
    return anchor_identity(file_source_anchor(sources, site));
  }
  json::Value identities(std::span<const AllocationSite> sites) const {
    json::Array out;
    out.reserve(sites.size());
    for (const AllocationSite& site : sites) out.push_back(identity(site));
    return out;
  }
};

// Frames of a helper call path beyond this count do not enter the play ID: a path of 40
// contributes its first 32.
constexpr std::size_t kHelperCallPathDepth = 32;

// A play's position is not an input; within a scene the ID rests on the call site, the helper path
// and the repetitions word.
IdList play_ids(const IdContext& c, const SceneAnalysis& scene, const std::string& scene_id) {
  IdList ids;
  ids.reserve(scene.plays.size());
  for (const PlayRecord& play : scene.plays) {
    const std::size_t depth = std::min(play.helper_call_path.size(), kHelperCallPathDepth);
    ids.push_back(
        entity_id("play", {json::Value(c.snapshot_id), json::Value(scene_id), c.identity(play.site),
                           c.identities(std::span(play.helper_call_path).first(depth)),
                           json::Value(repetitions_word(play.repetitions))}));
  }
  return ids;
}

// Needs the finished play IDs, matched by index. The ordinal k keeps animations apart that share
// one site within a play, and a play without animations still adds an empty list, so that the
// outer index stays the play's position.
std::vector<IdList> animation_ids(const IdContext& c, const SceneAnalysis& scene,
                                  const IdList& plays) {
  std::vector<IdList> out;
  out.reserve(scene.plays.size());
  for (std::size_t i = 0; i < scene.plays.size(); ++i) {
    IdList ids;
    const auto& animations = scene.plays[i].animations;
    for (std::size_t k = 0; k < animations.size(); ++k) {
      ids.push_back(entity_id("animation", {json::Value(c.snapshot_id), json::Value(plays[i]),
                                            json::Value(k), c.identity(animations[k].site)}));
    }
    out.push_back(std::move(ids));
  }
  return out;
}

IdList updater_ids(const IdContext& c, const SceneAnalysis& scene, const std::string& scene_id) {
  // Counts registrations with equal site and host frames: three alike get 0, 1 and 2 as their last
  // ID input.
  std::map<std::string, std::uint64_t> occurrences;
  IdList ids;
  ids.reserve(scene.updaters.size());
  for (const auto& registration : scene.updaters) {
    json::Value host_frames =
        registration.target ? c.identities(registration.target->context.frames()) : json::Array();
    json::Value site = c.identity(registration.site);
    // Takes copies of site and host_frames, so it has to be built before the ID call below moves
    // them away.
    const std::string key = compact_text(
        json::Array{json::Value(c.snapshot_id), json::Value(scene_id), site, host_frames});
    std::uint64_t& n = occurrences[key];
    ids.push_back(entity_id("updater", {json::Value(c.snapshot_id), json::Value(scene_id),
                                        std::move(site), std::move(host_frames), json::Value(n)}));
    ++n;
  }
  return ids;
}

// The innermost def enclosing [start, end], found in pre-order: inner functions are seen after
// their outer ones and replace them by being shorter.
const python::NodeList<python::Stmt>* innermost_function_body(const python::Module& module,
                                                              std::uint32_t start,
                                                              std::uint32_t end) {
  // For a site at 120 to 130 inside a def at 100 to 200 inside another at 0 to 500, best goes to
  // 500, then to 100, and the inner body wins. The result stays null for a site outside any def
  // and otherwise points into the module.
  std::uint32_t best = std::numeric_limits<std::uint32_t>::max();
  const python::NodeList<python::Stmt>* body = nullptr;
  util::walk_statements(module.body, [&](const python::Stmt& stmt) {
    if (stmt.kind != python::NodeKind::FunctionDef &&
        stmt.kind != python::NodeKind::AsyncFunctionDef) {
      return;
    }
    if (stmt.start > start || stmt.end < end) return;
    if (stmt.end - stmt.start < best) {
      best = stmt.end - stmt.start;
      body = &static_cast<const python::FunctionDef&>(stmt).body;
    }
  });
  return body;
}

}  // namespace

std::set<ObjectId> scene_object_set(const SceneAnalysis& scene) {
  using semantic::heap::Heap;
  using semantic::heap::Relation;
  std::set<ObjectId> set;
  // The recorded heaps are versions of one another: after the first, only what a heap holds
  // apart from the one before it can add to the set.
  const Heap* previous = nullptr;
  const auto add_heap = [&](const Heap& heap) {
    if (previous == nullptr) {
      for (const auto& [id, state] : heap.objects) set.insert(id);
      for (const auto& [id, relation] : heap.relations) {
        set.insert(id);
        set.insert(relation.source);
      }
    } else {
      using State = util::CowBox<semantic::heap::ObjectState>;
      // The comparison calls any two states equal, because only the IDs matter here: a changed
      // state under a known ID adds nothing.
      Heap::IdMap<State>::diff(
          previous->objects, heap.objects, [](const State&, const State&) { return true; },
          [&](const ObjectId& id, const State*, const State* now) {
            if (now != nullptr) set.insert(id);
          });
      // Relations need a real comparison: one that keeps its ID but changes its source may name an
      // object not yet in the set.
      Heap::IdMap<Relation>::diff(
          previous->relations, heap.relations,
          [](const Relation& a, const Relation& b) { return a == b; },
          [&](const ObjectId& id, const Relation*, const Relation* now) {
            if (now == nullptr) return;
            set.insert(id);
            set.insert(now->source);
          });
    }
    previous = &heap;
  };
  for (const auto& snapshot : scene.snapshots) add_heap(snapshot.heap);
  add_heap(scene.final_heap);
  // Targets of animations and updaters are added on their own, so they count even if no recorded
  // heap holds them.
  for (const PlayRecord& play : scene.plays) {
    for (const auto& animation : play.animations) {
      if (animation.state)
        set.insert(animation.state->targets.begin(), animation.state->targets.end());
      if (animation.replacement_target) set.insert(*animation.replacement_target);
    }
  }
  for (const auto& registration : scene.updaters) {
    if (registration.target) set.insert(*registration.target);
  }
  // Comes last, because the steps above may have put the scene object in.
  set.erase(scene.scene_object);
  return set;
}

std::vector<SceneEntityIds> scene_entity_ids(const std::vector<SceneAnalysis>& scenes,
                                             const SourceContext& sources,
                                             const std::string& snapshot_id) {
  const IdContext c{sources, snapshot_id};
  std::vector<SceneEntityIds> out;
  out.reserve(scenes.size());
  for (const SceneAnalysis& scene : scenes) {
    SceneEntityIds ids;
    ids.scene_id = entity_id("scene", {json::Value(snapshot_id), json::Value(scene.class_name),
                                       c.identity(scene.definition_site)});
    ids.play_ids = play_ids(c, scene, ids.scene_id);
    ids.animation_ids = animation_ids(c, scene, ids.play_ids);
    ids.updater_ids = updater_ids(c, scene, ids.scene_id);
    // The scene ID is an input, so one object met in two scenes gets an ID for each.
    for (const ObjectId& object : scene_object_set(scene)) {
      ids.objects.emplace(
          object,
          entity_id("object", {json::Value(snapshot_id), json::Value(ids.scene_id),
                               c.identity(object.site), c.identities(object.context.frames()),
                               json::Value(cardinality_word(object.cardinality))}));
    }
    out.push_back(std::move(ids));
  }
  return out;
}

// Points into ids.objects, so the result holds only as long as that map keeps the entry.
const std::string* object_entity_id(const SceneEntityIds& ids, const ObjectId& object) {
  const auto it = ids.objects.find(object);
  return it != ids.objects.end() ? &it->second : nullptr;
}

std::set<std::string> control_flow_reasons(const source::SourceManager& sources,
                                           const PlayRecord& play) {
  std::set<std::string> reasons;
  // The play's own site and those of its animations are judged alike and their reasons united. A
  // site whose file, module or enclosing def is not found adds nothing.
  std::vector<AllocationSite> sites{play.site};
  for (const auto& animation : play.animations) sites.push_back(animation.site);
  for (const AllocationSite& site : sites) {
    if (site.file >= sources.files.size()) continue;
    const source::SourceFile& file = sources.files[site.file];
    if (!file.module) continue;
    const python::Module* module = file.module->module();
    if (module == nullptr) continue;
    const auto* body = innermost_function_body(*module, site.start, site.end);
    if (body == nullptr) continue;
    const frontend::cfg::Cfg graph = frontend::cfg::build_cfg(*body);
    for (const auto& block : graph.blocks) {
      const bool holds = std::any_of(block.items.begin(), block.items.end(), [&](const auto& item) {
        return item.start <= site.start && site.end <= item.end;
      });
      if (!holds) continue;
      if (block.loop_depth != 0) reasons.insert("loop-widening");
      // Depth beyond the loops counts as branching: loop 1 with branch 1 gives only loop-widening,
      // loop 1 with branch 2 gives both, and loop 0 with branch 1 gives only branch-join.
      if (block.branch_depth > block.loop_depth) reasons.insert("branch-join");
      break;
    }
  }
  return reasons;
}

}  // namespace vesk::static_facts
