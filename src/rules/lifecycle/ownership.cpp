#include "rules/lifecycle/ownership.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "knowledge/api_facts.hpp"
#include "rules/scene_questions.hpp"

namespace vesk::rules::lifecycle::ownership {

namespace {

using scene_questions::Hold;
using semantic::heap::AllocationSite;
using semantic::heap::Heap;
using semantic::heap::ObjectId;
using semantic::heap::TriState;

bool within(const AllocationSite& inner, const AllocationSite& outer) {
  return inner.file == outer.file && inner.start >= outer.start && inner.end <= outer.end;
}

// A play animates a target it reaches: surely when the target surely is the object and the play
// runs on every path, else maybe, unless another play animates it surely.
void mark_animated(TriState& animated, TriState alias, bool every_path) {
  if (alias == TriState::Yes && every_path) {
    animated = TriState::Yes;
  } else if (animated != TriState::Yes) {
    animated = TriState::Maybe;
  }
}

// Whether the object may belong to the family of `root` (its may-children, transitively).
bool in_may_family(const Heap& heap, const ObjectId& root, const ObjectId& object) {
  const ObjectId wanted = heap.canonical_id(object);
  std::set<ObjectId> visited;
  std::vector<ObjectId> stack{heap.canonical_id(root)};
  while (!stack.empty()) {
    ObjectId id = std::move(stack.back());
    stack.pop_back();
    if (!visited.insert(id).second) continue;
    if (id == wanted && visited.size() > 1) return true;
    if (const auto* state = heap.get(id)) {
      for (const ObjectId& child : state->children) stack.push_back(heap.canonical_id(child));
    }
  }
  return false;
}

}  // namespace

bool may_hold_second_mobject(const frontend::ProjectQueries& queries,
                             const semantic::interpreter::PlayAnimation& animation) {
  if (!animation.replacement_target) return false;
  if (!queries.has_profile() || !animation.state || !animation.state->kind.is_known() ||
      animation.state->kind.names().empty())
    return true;
  // `Transform.get_all_mobjects` holds the target and its copy; an `AnimationGroup` holds what
  // its members animate, which for `TransformMatchingShapes` are the target's own parts.
  const auto holds = [](std::string_view name) {
    return name == knowledge::api::kTransform || name == knowledge::api::kAnimationGroup;
  };
  for (const std::string& name : animation.state->kind.names()) {
    if (queries.derives_from(name, holds) != frontend::ClassAnswer::No) return true;
  }
  return false;
}

std::vector<HostTimelineEntry> updater_host_timeline(
    const semantic::interpreter::SceneAnalysis& scene, const ObjectId& target,
    const frontend::ProjectQueries& queries) {
  std::vector<HostTimelineEntry> out;
  for (std::size_t i = 0; i < scene.snapshots.size(); ++i) {
    const auto& snapshot = scene.snapshots[i];
    const auto* object = snapshot.heap.get(target);
    if (object == nullptr) continue;
    TriState animated = TriState::No;
    bool introduced = false;
    const auto reaches = [&](const ObjectId& root) {
      // A member of an animated group is animated with it.
      return ObjectId::may_alias(root, target) != TriState::No ||
             in_may_family(snapshot.heap, root, target);
    };
    for (const auto& play : scene.plays) {
      if (!within(play.site, snapshot.site)) continue;
      for (const auto& [held, animation, hold] : scene_questions::held_objects(play)) {
        switch (hold) {
          case Hold::Target: {
            TriState alias = ObjectId::may_alias(*held, target);
            if (alias == TriState::No && in_may_family(snapshot.heap, *held, target))
              alias = TriState::Maybe;
            if (alias == TriState::No) break;
            introduced = true;
            mark_animated(animated, alias, play.certainty == semantic::heap::Presence::Present);
            break;
          }
          // What the animation may animate, through arguments the analysis cannot see into, is
          // possibly animated, never certainly not.
          case Hold::Possible:
            if (reaches(*held)) {
              introduced = true;
              if (animated == TriState::No) animated = TriState::Maybe;
            }
            break;
          case Hold::Replacement:
            if (may_hold_second_mobject(queries, *animation) && reaches(*held) &&
                animated == TriState::No)
              animated = TriState::Maybe;
            break;
        }
      }
    }
    out.push_back(
        {snapshot.site, object->scene_family, animated, !object->updaters.empty(), i, introduced});
  }
  return out;
}

namespace {

using semantic::interpreter::SceneAnalysis;

// The records (plays, removals) inside each snapshot's statement, by their index in `records`,
// in that order. A helper's statement run at each of its calls is one site: its snapshots share
// one list, `lists[of[s]]`.
struct WithinSnapshots {
  std::vector<std::vector<std::size_t>> lists;
  std::vector<std::size_t> of;  // by snapshot
};
template <class Record>
WithinSnapshots within_snapshots(const SceneAnalysis& scene, const std::vector<Record>& records) {
  std::vector<std::size_t> by_start(records.size());
  for (std::size_t i = 0; i < by_start.size(); ++i) by_start[i] = i;
  const auto start_of = [&](std::size_t i) {
    const AllocationSite& site = records[i].site;
    return std::pair(site.file, site.start);
  };
  std::sort(by_start.begin(), by_start.end(),
            [&](std::size_t a, std::size_t b) { return start_of(a) < start_of(b); });
  WithinSnapshots out;
  out.of.resize(scene.snapshots.size());
  std::map<AllocationSite, std::size_t> by_site;
  for (std::size_t s = 0; s < scene.snapshots.size(); ++s) {
    const AllocationSite& site = scene.snapshots[s].site;
    const auto [known, fresh] = by_site.try_emplace(site, out.lists.size());
    out.of[s] = known->second;
    if (!fresh) continue;
    std::vector<std::size_t>& list = out.lists.emplace_back();
    auto it = std::lower_bound(
        by_start.begin(), by_start.end(), std::pair(site.file, site.start),
        [&](std::size_t play, const auto& key) { return start_of(play) < key; });
    for (; it != by_start.end() && start_of(*it) <= std::pair(site.file, site.end); ++it) {
      if (within(records[*it].site, site)) list.push_back(*it);
    }
    std::sort(list.begin(), list.end());
  }
  return out;
}

// An object some plays hold, and how: each distinct hold once, however many plays make it.
struct Held {
  ObjectId object;
  Hold hold = Hold::Target;
  bool every_path = false;  // held by a play that runs on every path
  auto operator<=>(const Held&) const = default;
};

}  // namespace

HostFindings reports_of_timeline(const SceneAnalysis& scene, const ObjectId& target,
                                 const frontend::ProjectQueries& queries) {
  HostFindings found;
  std::vector<HostReport>& out = found.reports;
  bool in_run = false;
  bool shown = false;
  for (const HostTimelineEntry& entry : updater_host_timeline(scene, target, queries)) {
    if (entry.in_family != TriState::No || entry.animated != TriState::No) {
      found.shown_with = semantic::heap::UpdaterSet::unite(
          found.shown_with, scene.snapshots[entry.snapshot].heap.get(target)->updaters);
    }
    // Shown with its updaters, the object was taken out with them on purpose; an updater it
    // gets once all of them are gone is a new one.
    if (!entry.has_updaters) {
      shown = false;
    } else if (entry.in_family != TriState::No || entry.introduced) {
      shown = true;
    }
    if (entry.in_family != TriState::No || entry.animated != TriState::No || !entry.has_updaters) {
      in_run = false;
      continue;
    }
    if (in_run) {
      if (scene_questions::may_remove_within(scene, entry.site, target))
        out.back().removed_in_run = true;
      continue;
    }
    if (shown) continue;
    for (std::size_t p = 0; p < scene.plays.size(); ++p) {
      if (within(scene.plays[p].site, entry.site)) {
        out.push_back(
            {entry.snapshot, p, scene_questions::may_remove_within(scene, entry.site, target)});
        in_run = true;
        break;
      }
    }
  }
  return found;
}

namespace {

// What the walk keeps of one target between snapshots.
struct Host {
  bool known = false;  // the current snapshot's heap has a state for it
  bool outside = false;  // provably outside the family, with updaters
  bool in_run = false;
  // May have been in the scene carrying its updaters since it last had none: out of it now,
  // it was taken out with them.
  bool shown = false;
  // The last version of its updaters added to what it carried while shown.
  semantic::heap::UpdaterSet counted;
};

// The walk of one scene's snapshots in order, keeping each target's state and which of them
// the next play reports.
class HostWalk {
 public:
  HostWalk(const SceneAnalysis& scene, std::map<ObjectId, HostFindings>& out,
           const frontend::ProjectQueries& queries)
      : scene_(scene), out_(out), queries_(queries) {
    for (const auto& [target, reports] : out_) {
      hosts_.try_emplace(target);
      by_site_[target.site].push_back(target);
    }
  }

  bool hosts(const ObjectId& id) const { return hosts_.contains(id); }
  void refresh_all(const Heap& heap) {
    for (const auto& [target, host] : hosts_) refresh(target, heap.get(target));
  }

  void refresh(const ObjectId& target, const semantic::heap::ObjectState* object) {
    Host& host = hosts_.at(target);
    host.known = object != nullptr;
    host.outside =
        object != nullptr && object->scene_family == TriState::No && !object->updaters.empty();
    if (object != nullptr && object->scene_family != TriState::No)
      carried_while_shown(target, *object);
    if (object != nullptr && object->updaters.empty()) {
      host.shown = false;
    } else if (object != nullptr && object->scene_family != TriState::No) {
      host.shown = true;
    }
    if (host.known && !host.outside) host.in_run = false;
    if (host.outside && !host.in_run && !host.shown) {
      pending_.insert(target);
    } else {
      pending_.erase(target);
    }
  }

  // What the plays hold, each distinct hold once; a replacement only where the animation may
  // hold it for its frames.
  std::vector<Held> held_by(const std::vector<std::size_t>& plays) const {
    std::vector<Held> out;
    for (const std::size_t p : plays) {
      const auto& play = scene_.plays[p];
      const bool every_path = play.certainty == semantic::heap::Presence::Present;
      for (const auto& [held, animation, hold] : scene_questions::held_objects(play)) {
        if (hold == Hold::Replacement && !may_hold_second_mobject(queries_, *animation)) continue;
        out.push_back({*held, hold, every_path});
      }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  // The plays and removals inside snapshot `s`'s statement, on its heap; `holds`, what the
  // plays hold (`held_by`).
  void statement(std::size_t s, const Heap& heap, const std::vector<std::size_t>& plays,
                 const std::vector<Held>& holds, const std::vector<std::size_t>& removals) {
    std::map<ObjectId, TriState> animated;
    std::set<ObjectId> introduced;
    animated_by(holds, heap, animated, introduced);
    for (const auto& [target, fact] : animated) {
      if (const auto* object = heap.get(target)) carried_while_shown(target, *object);
    }
    for (const ObjectId& target : introduced) {
      const auto* object = heap.get(target);
      if (object != nullptr && !object->updaters.empty()) hosts_.at(target).shown = true;
    }
    const std::set<ObjectId> removed = removed_by(removals);
    // A run that goes on through this statement.
    for (const ObjectId& target : removed) {
      const Host& host = hosts_.at(target);
      if (host.known && host.outside && host.in_run && !animated.contains(target))
        out_.at(target).reports.back().removed_in_run = true;
    }
    if (plays.empty()) return;
    std::vector<ObjectId> reporting;
    for (const ObjectId& target : pending_) {
      if (!animated.contains(target)) reporting.push_back(target);
    }
    for (const ObjectId& target : reporting) {
      out_.at(target).reports.push_back({s, plays.front(), removed.contains(target)});
      hosts_.at(target).in_run = true;
      pending_.erase(target);
    }
    // An animated object ends its run; outside the family it waits for the next play.
    for (const auto& [target, fact] : animated) {
      Host& host = hosts_.at(target);
      if (!host.known) continue;
      host.in_run = false;
      if (host.outside && !host.shown) {
        pending_.insert(target);
      } else {
        pending_.erase(target);
      }
    }
  }

 private:
  // An object's updaters mostly grow by a registration from one snapshot to the next: only
  // what is new since the version counted last is added, not the whole set at every snapshot.
  void carried_while_shown(const ObjectId& target, const semantic::heap::ObjectState& object) {
    auto& shown_with = out_.at(target).shown_with;
    semantic::heap::UpdaterSet& counted = hosts_.at(target).counted;
    semantic::heap::UpdaterSet::diff(counted, object.updaters,
                                     [&](const semantic::heap::UpdaterFact& fact,
                                         bool in_counted) {
                                       if (!in_counted) shown_with.insert(fact);
                                     });
    counted = object.updaters;
  }

  // The targets an animated object may be or hold in the heap, with how surely it is each: its
  // aliases by identity, then (Maybe) the members of its family.
  std::map<ObjectId, TriState> reached_by(const ObjectId& animated_object,
                                          const Heap& heap) const {
    std::map<ObjectId, TriState> reached;
    if (const auto same_site = by_site_.find(animated_object.site); same_site != by_site_.end()) {
      for (const ObjectId& target : same_site->second) {
        const TriState alias = ObjectId::may_alias(animated_object, target);
        if (alias != TriState::No) reached[target] = alias;
      }
    }
    std::set<ObjectId> visited;
    std::vector<ObjectId> stack{animated_object};
    while (!stack.empty()) {
      ObjectId id = std::move(stack.back());
      stack.pop_back();
      if (!visited.insert(id).second) continue;
      if (visited.size() > 1 && hosts_.contains(id)) reached.try_emplace(id, TriState::Maybe);
      if (const auto* object = heap.get(id)) {
        for (const ObjectId& child : object->children) stack.push_back(child);
      }
    }
    return reached;
  }

  // How surely the plays animate each target, themselves or inside a group, and which they may
  // put in the scene.
  void animated_by(const std::vector<Held>& holds, const Heap& heap,
                   std::map<ObjectId, TriState>& animated, std::set<ObjectId>& introduced) const {
    for (const Held& held : holds) {
      switch (held.hold) {
        case Hold::Target:
          for (const auto& [target, alias] : reached_by(held.object, heap)) {
            introduced.insert(target);
            mark_animated(animated.try_emplace(target, TriState::No).first->second, alias,
                          held.every_path);
          }
          break;
        // What the animation may animate through arguments the analysis cannot see into.
        case Hold::Possible:
          for (const auto& [target, alias] : reached_by(held.object, heap)) {
            introduced.insert(target);
            animated.try_emplace(target, TriState::Maybe);
          }
          break;
        // A transform's target is updated every frame, though never added.
        case Hold::Replacement:
          for (const auto& [target, alias] : reached_by(held.object, heap))
            animated.try_emplace(target, TriState::Maybe);
          break;
      }
    }
  }

  // The targets the removals may remove.
  std::set<ObjectId> removed_by(const std::vector<std::size_t>& removals) const {
    std::set<ObjectId> removed;
    for (const std::size_t r : removals) {
      for (const ObjectId& object : scene_.scene_removals[r].objects) {
        if (const auto same_site = by_site_.find(object.site); same_site != by_site_.end()) {
          for (const ObjectId& target : same_site->second) {
            if (ObjectId::may_alias(object, target) != TriState::No) removed.insert(target);
          }
        }
      }
    }
    return removed;
  }

  const SceneAnalysis& scene_;
  std::map<ObjectId, HostFindings>& out_;
  const frontend::ProjectQueries& queries_;
  std::map<ObjectId, Host> hosts_;
  std::map<AllocationSite, std::vector<ObjectId>> by_site_;
  // Targets outside and not in a run: the next play reports them unless it animates them.
  std::set<ObjectId> pending_;
};

}  // namespace

std::map<ObjectId, HostFindings> updater_host_reports(const SceneAnalysis& scene,
                                                      const std::vector<ObjectId>& targets,
                                                      const frontend::ProjectQueries& queries) {
  std::map<ObjectId, HostFindings> out;
  // Most scenes register no updater: nothing to walk.
  if (targets.empty()) return out;
  for (const ObjectId& target : targets) out.try_emplace(target);
  // Identities merged anywhere make every lookup follow redirects: walk each timeline.
  const bool merged = std::any_of(scene.snapshots.begin(), scene.snapshots.end(),
                                  [](const auto& s) { return !s.heap.redirects.empty(); });
  if (merged) {
    for (auto& [target, found] : out) found = reports_of_timeline(scene, target, queries);
    return out;
  }

  HostWalk walk(scene, out, queries);
  const WithinSnapshots plays_within = within_snapshots(scene, scene.plays);
  const WithinSnapshots removals_within = within_snapshots(scene, scene.scene_removals);
  std::vector<std::optional<std::vector<Held>>> holds(plays_within.lists.size());
  const Heap* previous = nullptr;
  for (std::size_t s = 0; s < scene.snapshots.size(); ++s) {
    const Heap& heap = scene.snapshots[s].heap;
    if (previous == nullptr) {
      walk.refresh_all(heap);
    } else {
      using Box = util::CowBox<semantic::heap::ObjectState>;
      Heap::IdMap<Box>::diff(
          previous->objects, heap.objects, [](const Box& a, const Box& b) { return a.same_box(b); },
          [&](const ObjectId& id, const Box*, const Box* now) {
            if (walk.hosts(id)) walk.refresh(id, now != nullptr ? &**now : nullptr);
          });
    }
    previous = &heap;
    const std::size_t list = plays_within.of[s];
    const std::vector<std::size_t>& plays = plays_within.lists[list];
    const std::vector<std::size_t>& removals = removals_within.lists[removals_within.of[s]];
    if (plays.empty() && removals.empty()) continue;
    if (!holds[list]) holds[list] = walk.held_by(plays);
    walk.statement(s, heap, plays, *holds[list], removals);
  }
  return out;
}

std::vector<std::pair<ObjectId, ObjectId>> copies_of(const SceneAnalysis& scene,
                                                     const std::vector<ObjectId>& targets) {
  std::vector<std::pair<ObjectId, ObjectId>> out;
  const auto& relations = scene.final_heap.relations;
  if (targets.empty() || relations.empty()) return out;
  std::map<AllocationSite, std::set<ObjectId>> by_site;
  for (const ObjectId& target : targets) by_site[target.site].insert(target);
  for (const auto& [id, relation] : relations) {
    if (relation.kind != semantic::heap::RelationKind::Copy) continue;
    // Back along the copies to the first source that may be a target.
    std::set<ObjectId> visited{id};
    const ObjectId* source = &relation.source;
    while (visited.insert(*source).second) {
      bool found = false;
      if (const auto same_site = by_site.find(source->site); same_site != by_site.end()) {
        for (const ObjectId& target : same_site->second) {
          if (ObjectId::may_alias(*source, target) == TriState::No) continue;
          out.emplace_back(id, target);
          found = true;
        }
      }
      if (found) break;
      const auto* next = relations.find(*source);
      if (next == nullptr || next->kind != semantic::heap::RelationKind::Copy) break;
      source = &next->source;
    }
  }
  return out;
}

}  // namespace vesk::rules::lifecycle::ownership
