// Which plays and waits provably (or possibly) run each per-frame callback. A registration is
// not enough: an animation suspends its mobjects' updaters, a default wait renders one static
// frame, a registration may be removed, and a host may not be in the scene at all.

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "cost/executions.hpp"
#include "semantic/interpreter/state.hpp"
#include "util/pool.hpp"

namespace vesk::cost {

namespace {

using semantic::heap::Heap;
using semantic::heap::Presence;
using semantic::heap::TriState;
using semantic::interpreter::PlayRecord;
using semantic::interpreter::SceneAnalysis;
using semantic::interpreter::SceneEffect;
using semantic::interpreter::UpdaterRegistration;
using semantic::summaries::CallbackRef;
using semantic::summaries::MutationKind;
using semantic::summaries::PlayKind;
using semantic::summaries::SuspendBehavior;

// Entries by scene name, site and context frames, in that order; the key views the scene and
// the play, which outlive the collector.
struct EntryKey {
  std::string_view scene;
  AllocationSite site;
  std::span<const AllocationSite> context_frames;
};
struct EntryKeyLess {
  bool operator()(const EntryKey& a, const EntryKey& b) const {
    if (a.scene != b.scene) return a.scene < b.scene;
    if (a.site != b.site) return a.site < b.site;
    return std::lexicographical_compare(a.context_frames.begin(), a.context_frames.end(),
                                        b.context_frames.begin(), b.context_frames.end());
  }
};

struct Collector {
  std::map<EntryKey, ExecutionEntry, EntryKeyLess> entries;

  // The first entry of a key stays unless it is Maybe and a proven one comes. A scene whose own
  // `play` and `wait` may not be Manim's proves nothing.
  void add(const SceneAnalysis& scene, const PlayRecord& play, Num duration, bool proven,
           bool counts_keys) {
    proven = proven && scene.scene_methods_known;
    const auto entry = [&] {
      return ExecutionEntry{std::move(duration),
                            play.repetitions,
                            scene.class_name,
                            play.helper_call_path,
                            play.site,
                            play.kind == PlayKind::Wait,
                            proven ? kProven : kMaybe,
                            counts_keys};
    };
    const EntryKey key{scene.class_name, play.site, play.helper_call_path};
    const auto at = entries.lower_bound(key);
    if (at == entries.end() || entries.key_comp()(key, at->first)) {
      entries.emplace_hint(at, key, entry());
    } else if (at->second.certainty == kMaybe && proven) {
      at->second = entry();
    }
  }
};

// Whether the play renders callbacks on every frame: Yes, Maybe, or No.
TriState runs_callbacks(const PlayRecord& play) {
  if (play.kind == PlayKind::Play) return TriState::Yes;
  if (play.frozen_frame) return *play.frozen_frame ? TriState::No : TriState::Yes;
  return play.dynamic;
}

bool matches(const CallbackRef& ref, const CallbackRef& identity) { return ref == identity; }

// A removal that may take the callback away and whose effect is not known exactly.
bool unsettling_removal(const semantic::interpreter::UpdaterRemoval& removal,
                        const CallbackRef& identity) {
  if (removal.callback.kind() != CallbackRef::Kind::Unknown && !matches(removal.callback, identity)) {
    return false;
  }
  if (removal.certainty == Presence::Absent) return false;
  return !(removal.certainty == Presence::Present && removal.removed == TriState::Yes);
}

// An identity as far as `ObjectId::may_alias` tells identities apart: by site and context.
ObjectId alias_class(ObjectId id) {
  id.cardinality = semantic::heap::Cardinality::Singleton;
  return id;
}

}  // namespace

// What the proofs look up per callback, gathered once: each callback's registrations in scene
// and registration order, and per scene the alias classes of the objects whose updaters an
// event may change unseen (`Proof::host_settled`).
struct CallbackRegistrations::Impl {
  struct At {
    const SceneAnalysis* scene;
    const UpdaterRegistration* registration;
  };
  std::map<CallbackRef, std::vector<At>> by_callback;
  std::vector<std::set<ObjectId>> unsettled;  // by scene
  // By scene, the heap each play that may run callbacks starts from, by play, made at the first
  // proof that reads the scene: the proof of every registration reads it, and a play replayed
  // from a summary has none of its own, so it is the join of every heap saved at its statement.
  std::unique_ptr<std::once_flag[]> heaps_made;
  mutable std::vector<std::vector<std::optional<Heap>>> heaps_before;

  explicit Impl(std::span<const SceneAnalysis> scenes)
      : heaps_made(std::make_unique<std::once_flag[]>(scenes.size())),
        heaps_before(scenes.size()) {
    for (const SceneAnalysis& scene : scenes) {
      for (const UpdaterRegistration& registration : scene.updaters) {
        by_callback[registration.updater.callback].push_back({&scene, &registration});
      }
    }
    // Each scene's unsettled objects read that scene alone.
    unsettled = util::parallel_map(scenes, [](const SceneAnalysis& scene) {
      return unsettled_objects(scene);
    });
  }

  const std::vector<std::optional<Heap>>& plays_heaps(const SceneAnalysis& scene,
                                                      std::size_t index) const {
    std::call_once(heaps_made[index], [&] {
      auto& heaps = heaps_before[index];
      heaps.resize(scene.plays.size());
      for (std::size_t i = 0; i < scene.plays.size(); ++i) {
        const PlayRecord& play = scene.plays[i];
        if (runs_callbacks(play) != TriState::No) heaps[i] = scene.heap_before(play);
      }
    });
    return heaps_before[index];
  }

  static std::set<ObjectId> unsettled_objects(const SceneAnalysis& scene) {
    const Heap& heap = scene.final_heap;
    std::set<AllocationSite> removal_sites;
    for (const auto& removal : scene.updater_removals) removal_sites.insert(removal.site);
    std::set<ObjectId> out;
    for (const auto& event : scene.events) {
      if (const auto* mutate = std::get_if<SceneEffect::Mutate>(&event.effect.value)) {
        if (mutate->kind == MutationKind::Updaters && !removal_sites.contains(event.site) &&
            event.certainty != Presence::Present) {
          out.insert(alias_class(heap.canonical_id(mutate->object)));
        }
      } else if (const auto* unknown =
                     std::get_if<SceneEffect::UnknownMutation>(&event.effect.value)) {
        for (const ObjectId& id : unknown->objects) {
          out.insert(alias_class(heap.canonical_id(id)));
        }
      }
    }
    return out;
  }

  std::span<const At> of(const CallbackRef& identity) const {
    const auto found = by_callback.find(identity);
    if (found == by_callback.end()) return {};
    return found->second;
  }
};

namespace {

struct Proof {
  std::span<const SceneAnalysis> scenes;
  const PlayDurations& durations;
  const CallbackRegistrations::Impl& registrations;

  bool scene_updaters(const CallbackRef& identity, Collector& out) const {
    bool resolved = false;
    for (const auto& [scene_at, registration_at] : registrations.of(identity)) {
      const SceneAnalysis& scene = *scene_at;
      const UpdaterRegistration& registration = *registration_at;
      if (registration.target) continue;
      resolved = true;
      bool settled = true;
      for (const auto& removal : scene.updater_removals) {
        if (!removal.target && unsettling_removal(removal, identity)) {
          settled = false;
          break;
        }
      }
      const auto& heaps = heaps_before(scene);
      for (std::size_t i = 0; i < scene.plays.size(); ++i) {
        const PlayRecord& play = scene.plays[i];
        const TriState runs = runs_callbacks(play);
        if (runs == TriState::No) continue;
        const auto& heap = heaps[i];
        if (!heap) continue;
        const auto* state = heap->scene(scene.scene_object);
        if (state == nullptr || !state->updaters.contains(registration.updater)) continue;
        const bool proven = play.certainty == Presence::Present &&
                            registration.certainty == Presence::Present &&
                            runs == TriState::Yes && settled;
        out.add(scene, play, durations(play), proven, !play.has_stop_condition);
      }
    }
    return resolved;
  }

  // By play.
  const std::vector<std::optional<Heap>>& heaps_before(const SceneAnalysis& scene) const {
    return registrations.plays_heaps(scene, static_cast<std::size_t>(&scene - scenes.data()));
  }

  // Whether no removal or unmodelled change can take the updater off its host unseen.
  bool host_settled(const SceneAnalysis& scene, const ObjectId& host,
                    const CallbackRef& identity) const {
    const Heap& heap = scene.final_heap;
    for (const auto& removal : scene.updater_removals) {
      if (!removal.target) continue;
      if (ObjectId::may_alias(heap.canonical_id(*removal.target), host) != TriState::No &&
          unsettling_removal(removal, identity)) {
        return false;
      }
    }
    const auto index = static_cast<std::size_t>(&scene - scenes.data());
    return !registrations.unsettled[index].contains(alias_class(host));
  }

  // Yes when an animation of the play certainly suspends the host, Maybe when one may. A target
  // built in the play's own arguments (`FadeOut(VGroup(a, b))`) is not in the heap before the
  // play: its family is read from the scene's final heap, which can only tell Maybe.
  static TriState suspension(const PlayRecord& play, const Heap& heap, const Heap& final_heap,
                             const ObjectId& host) {
    TriState result = play.star_args ? TriState::Maybe : TriState::No;
    for (const auto& animation : play.animations) {
      if (!animation.state) {
        result = TriState::Maybe;
        continue;
      }
      if (animation.state->suspend == SuspendBehavior::LeavesUpdatersRunning) continue;
      std::set<ObjectId> visited;
      std::deque<std::pair<ObjectId, bool>> queue;  // (object, reached as a child)
      for (const ObjectId& target : animation.state->targets) {
        queue.emplace_back(heap.canonical_id(target), false);
      }
      while (!queue.empty()) {
        auto [object, child] = std::move(queue.front());
        queue.pop_front();
        if (!visited.insert(object).second) continue;
        const TriState alias = ObjectId::may_alias(object, host);
        if (alias == TriState::Yes && !child) return TriState::Yes;
        if (alias != TriState::No) result = TriState::Maybe;
        if (const auto* state = heap.get(object)) {
          for (const ObjectId& c : state->children) queue.emplace_back(heap.canonical_id(c), true);
        } else if (!child) {
          later_family(final_heap, object, host, result);
        }
      }
    }
    return result;
  }

  // Maybe into `result` when a member of the object's family in `later` may be the host.
  static void later_family(const Heap& later, const ObjectId& object, const ObjectId& host,
                           TriState& result) {
    std::set<ObjectId> visited;
    std::deque<ObjectId> queue{later.canonical_id(object)};
    while (!queue.empty() && result != TriState::Maybe) {
      const ObjectId member = std::move(queue.front());
      queue.pop_front();
      if (!visited.insert(member).second) continue;
      const auto* state = later.get(member);
      if (state == nullptr) continue;
      for (const ObjectId& c : state->children) {
        const ObjectId child = later.canonical_id(c);
        if (ObjectId::may_alias(child, host) != TriState::No) result = TriState::Maybe;
        queue.push_back(child);
      }
    }
  }

  bool mobject_updaters(const CallbackRef& identity, Collector& out) const {
    bool resolved = false;
    for (const auto& [scene_at, registration_at] : registrations.of(identity)) {
      const SceneAnalysis& scene = *scene_at;
      const UpdaterRegistration& registration = *registration_at;
      if (!registration.target) continue;
      resolved = true;
      const bool settled =
          host_settled(scene, scene.final_heap.canonical_id(*registration.target), identity);
      const auto& heaps = heaps_before(scene);
      for (std::size_t i = 0; i < scene.plays.size(); ++i) {
        const PlayRecord& play = scene.plays[i];
        const TriState runs = runs_callbacks(play);
        if (runs == TriState::No) continue;
        const auto& heap = heaps[i];
        if (!heap) continue;
        const ObjectId host = heap->canonical_id(*registration.target);
        const auto* state = heap->get(host);
        if (state == nullptr || !state->updaters.contains(registration.updater)) continue;
        if (state->scene_family == TriState::No) continue;
        const TriState suspended = suspension(play, *heap, scene.final_heap, host);
        if (suspended == TriState::Yes) continue;
        const bool proven = play.certainty == Presence::Present && runs == TriState::Yes &&
                            registration.certainty == Presence::Present &&
                            suspended == TriState::No && state->scene_family == TriState::Yes &&
                            settled;
        out.add(scene, play, durations(play), proven, !play.has_stop_condition);
      }
    }
    return resolved;
  }

  bool update_functions(const AllocationSite& registering, Collector& out) const {
    bool resolved = false;
    for (const SceneAnalysis& scene : scenes) {
      for (const PlayRecord& play : scene.plays) {
        if (play.kind != PlayKind::Play) continue;
        for (const auto& animation : play.animations) {
          if (!animation.animation || animation.animation->site != registering) continue;
          out.add(scene, play, animation.state ? animation.state->run_time : Num(),
                  play.certainty == Presence::Present, true);
          resolved = true;
        }
      }
    }
    return resolved;
  }

  bool stop_conditions(const AllocationSite& registering, Collector& out) const {
    bool resolved = false;
    for (const SceneAnalysis& scene : scenes) {
      for (const PlayRecord& play : scene.plays) {
        if (play.site != registering || !play.has_stop_condition) continue;
        out.add(scene, play, durations(play), play.certainty == Presence::Present, false);
        resolved = true;
      }
    }
    return resolved;
  }

  bool interpolate_overrides(const std::string& method, Collector& out) const {
    const auto dot = method.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string_view owner = std::string_view(method).substr(0, dot);
    for (const SceneAnalysis& scene : scenes) {
      for (const PlayRecord& play : scene.plays) {
        if (play.kind != PlayKind::Play) continue;
        for (const auto& animation : play.animations) {
          if (!animation.state) {
            if (animation.is_animation != TriState::No) out.add(scene, play, durations(play), false, true);
            continue;
          }
          const auto& kind = animation.state->kind;
          if (!kind.is_known()) {
            out.add(scene, play, animation.state->run_time, false, true);
            continue;
          }
          const auto& names = kind.names();
          if (std::find(names.begin(), names.end(), owner) == names.end()) continue;
          out.add(scene, play, animation.state->run_time,
                  names.size() == 1 && play.certainty == Presence::Present, true);
        }
      }
    }
    return true;
  }
};

}  // namespace

CallbackRegistrations::CallbackRegistrations(std::span<const SceneAnalysis> scenes)
    : impl_(std::make_unique<Impl>(scenes)) {}
CallbackRegistrations::~CallbackRegistrations() = default;

std::map<CallbackKey, ExecutionRecord> callback_executions(
    const std::map<SiteId, std::vector<CostSiteRecord>>& site_records,
    const std::map<std::string, std::vector<CostSiteRecord>, std::less<>>& named_site_records,
    std::span<const SceneAnalysis> scenes, const CallbackRegistrations& registrations,
    const PlayDurations& durations) {
  // The registering site and the entered function of each callback, the first record winning.
  std::map<CallbackKey, std::pair<AllocationSite, std::optional<std::string>>> keys;
  const auto note = [&](const CostSiteRecord& record) {
    if (record.path.empty()) return;
    keys.try_emplace(CallbackKey{record.kind, record.path.front().site}, record.site,
                     record.path.front().function);
  };
  for (const auto& [site, records] : site_records) {
    for (const CostSiteRecord& record : records) note(record);
  }
  for (const auto& [name, records] : named_site_records) {
    for (const CostSiteRecord& record : records) note(record);
  }

  const Proof proof{scenes, durations, registrations.impl()};
  // Each callback's proof only reads the scenes: on the pool.
  using Keyed = std::pair<const CallbackKey, std::pair<AllocationSite, std::optional<std::string>>>;
  // The pool takes items in order: the proofs that walk every play of every scene go first, so
  // that none of them runs on alone at the end.
  const auto rank = [](CallbackKind kind) {
    switch (kind) {
      case CallbackKind::InterpolateOverride: return 0;
      case CallbackKind::UpdateFunction:
      case CallbackKind::StopCondition: return 1;
      default: return 2;
    }
  };
  std::vector<const Keyed*> longest_first;
  longest_first.reserve(keys.size());
  for (const Keyed& entry : keys) longest_first.push_back(&entry);
  std::stable_sort(longest_first.begin(), longest_first.end(),
                   [&](const Keyed* a, const Keyed* b) {
                     return rank(a->first.first) < rank(b->first.first);
                   });
  auto records = util::parallel_map(longest_first, [&](const Keyed* entry) {
    const CallbackKey& key = entry->first;
    const auto& [registering, function] = entry->second;
    const CallbackRef identity =
        function ? CallbackRef::named(*function) : CallbackRef::lambda(key.second);
    Collector collector;
    bool resolved = false;
    switch (key.first) {
      case CallbackKind::SceneUpdater: resolved = proof.scene_updaters(identity, collector); break;
      case CallbackKind::UpdateFunction:
        resolved = proof.update_functions(registering, collector);
        break;
      case CallbackKind::StopCondition:
        resolved = proof.stop_conditions(registering, collector);
        break;
      case CallbackKind::InterpolateOverride:
        resolved = function && proof.interpolate_overrides(*function, collector);
        break;
      case CallbackKind::Updater:
      case CallbackKind::AlwaysRedraw:
      case CallbackKind::TracedPointFunc:
        resolved = proof.mobject_updaters(identity, collector);
        break;
    }
    ExecutionRecord record{{}, key.second, resolved, key.first};
    for (auto& [entry_key, entry] : collector.entries) record.entries.push_back(std::move(entry));
    return record;
  });
  std::map<CallbackKey, ExecutionRecord> out;
  for (std::size_t i = 0; i < longest_first.size(); ++i) {
    out.emplace(longest_first[i]->first, std::move(records[i]));
  }
  return out;
}

}  // namespace vesk::cost
