#include "semantic/heap/membership.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

namespace vesk::semantic::heap {

namespace {

using interpreter::CleanupEntry;
using interpreter::PlayAnimation;
using interpreter::PlayRecord;
using interpreter::SceneAnalysis;
using interpreter::SceneEffect;
using interpreter::SceneEvent;
using interpreter::StateSnapshot;
using summaries::MutationKind;
using summaries::PlayKind;

using Code = RenderOrderReason::Code;

SceneMembership unknown(Code code) { return {RenderOrderReason{code, std::nullopt}}; }

bool encloses(const AllocationSite& outer, const AllocationSite& inner) {
  return outer.file == inner.file && outer.start <= inner.start && inner.end <= outer.end;
}

// The heap recorded after the statement that holds the call; the latest one wins, since a
// statement run more than once is recorded again.
const StateSnapshot* enclosing_snapshot(const SceneAnalysis& scene, const AllocationSite& call) {
  for (auto it = scene.snapshots.rbegin(); it != scene.snapshots.rend(); ++it) {
    if (encloses(it->site, call)) return &*it;
  }
  return nullptr;
}

// Finds `enclosing_snapshot` without scanning every snapshot. The statements of a file nest or
// are disjoint, so the sites enclosing a call are the last site starting at or before it and
// that site's enclosing ones. A file whose sites overlap otherwise is scanned.
class SnapshotFinder {
 public:
  explicit SnapshotFinder(const SceneAnalysis& scene) : scene_(scene) {
    std::map<AllocationSite, std::size_t> latest;
    for (std::size_t i = 0; i < scene.snapshots.size(); ++i) {
      latest.insert_or_assign(scene.snapshots[i].site, i);
    }
    for (const auto& [site, position] : latest) {
      files_[site.file].sites.push_back({site, position, kNone});
    }
    for (auto& [file, sites] : files_) nest(sites);
  }

  const StateSnapshot* enclosing(const AllocationSite& call) const {
    const auto found = files_.find(call.file);
    if (found == files_.end()) return nullptr;
    const File& file = found->second;
    if (!file.nested || call.start == call.end) return enclosing_snapshot(scene_, call);
    const auto after = std::upper_bound(
        file.sites.begin(), file.sites.end(), call.start,
        [](std::uint32_t start, const Site& site) { return start < site.site.start; });
    std::size_t best = kNone;
    for (std::size_t at = after == file.sites.begin() ? kNone : after - file.sites.begin() - 1;
         at != kNone; at = file.sites[at].parent) {
      const Site& site = file.sites[at];
      if (encloses(site.site, call) && (best == kNone || site.latest > best)) best = site.latest;
    }
    return best == kNone ? nullptr : &scene_.snapshots[best];
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Site {
    AllocationSite site;
    std::size_t latest;  // the last snapshot taken at this site
    std::size_t parent;  // the nearest enclosing site
  };
  struct File {
    std::vector<Site> sites;  // by start, the longer first
    bool nested = true;
  };

  static void nest(File& file) {
    std::sort(file.sites.begin(), file.sites.end(), [](const Site& a, const Site& b) {
      return a.site.start != b.site.start ? a.site.start < b.site.start : a.site.end > b.site.end;
    });
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < file.sites.size(); ++i) {
      const AllocationSite& site = file.sites[i].site;
      while (!open.empty() && !encloses(file.sites[open.back()].site, site)) {
        if (file.sites[open.back()].site.end > site.start) file.nested = false;
        open.pop_back();
      }
      file.sites[i].parent = open.empty() ? kNone : open.back();
      open.push_back(i);
    }
  }

  const SceneAnalysis& scene_;
  std::unordered_map<source::FileId, File> files_;
};

// Whether undoing the cleanup leaves the members as they are.
bool inert_cleanup(const SceneEffect::PlayCleanup& cleanup) {
  return std::none_of(cleanup.entries.begin(), cleanup.entries.end(), [](const CleanupEntry& e) {
    const auto* remove = std::get_if<CleanupEntry::Remove>(&e.value);
    return std::holds_alternative<CleanupEntry::Replace>(e.value) ||
           std::holds_alternative<CleanupEntry::ReplaceUntracked>(e.value) ||
           (remove != nullptr && !remove->objects.empty());
  });
}

// The first replacement by something the analysis does not follow: the list as it stood before
// it is where undoing the cleanup starts from.
const CleanupEntry::ReplaceUntracked* first_untracked(const SceneEffect::PlayCleanup& cleanup,
                                                      std::size_t& at) {
  for (at = 0; at < cleanup.entries.size(); ++at) {
    if (const auto* entry = std::get_if<CleanupEntry::ReplaceUntracked>(&cleanup.entries[at].value))
      return entry;
  }
  return nullptr;
}

// Puts back the objects the play's cleanup replaced, from the first `end` entries. A removal
// cannot be undone: where the removed objects stood is not recorded.
std::optional<Code> undo_cleanup(const SceneEffect::PlayCleanup& cleanup, const Heap& heap,
                                 std::vector<ObjectId>& members, std::size_t end) {
  for (auto it = cleanup.entries.rend() - static_cast<std::ptrdiff_t>(end);
       it != cleanup.entries.rend(); ++it) {
    if (const auto* replace = std::get_if<CleanupEntry::Replace>(&it->value)) {
      const ObjectId during = heap.canonical_id(replace->source);
      const ObjectId after = heap.canonical_id(replace->replacement);
      const auto at = std::find(members.begin(), members.end(), after);
      if (at == members.end()) return Code::RootOrderInexact;
      *at = during;
    } else if (const auto* remove = std::get_if<CleanupEntry::Remove>(&it->value)) {
      if (!remove->objects.empty()) return Code::CleanupRemovals;
    }
  }
  return std::nullopt;
}

std::vector<ObjectId> last_occurrences(const std::vector<ObjectId>& members) {
  std::vector<ObjectId> kept;
  std::set<ObjectId> seen;
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (seen.insert(*it).second) kept.push_back(*it);
  }
  std::reverse(kept.begin(), kept.end());
  return kept;
}

// What the events before the call say about family order and updaters.
struct TraceFacts {
  std::map<ObjectId, std::vector<ObjectId>> children;  // in the order they were added
  std::set<ObjectId> uncertain_parents;
  std::map<ObjectId, bool> updater_doubt;  // true: a registration may not have happened
};

bool before_call(const PlayRecord& play, const SceneEvent& event) {
  // A wait's own trace prefix may hold events of later statements in other files.
  return play.kind == PlayKind::Play ||
         (event.site.file == play.site.file && event.site.end <= play.site.start);
}

void add_event(TraceFacts& facts, const SceneAnalysis& scene, const SceneEvent& event,
               bool before_call, const Heap& heap) {
  const auto doubt = [&](const ObjectId& id) { facts.updater_doubt.insert_or_assign(id, true); };
  const auto& effect = event.effect.value;
  if (const auto* add = std::get_if<SceneEffect::AddChild>(&effect)) {
    const ObjectId parent = heap.canonical_id(add->parent);
    const ObjectId child = heap.canonical_id(add->child);
    if (parent == child || event.certainty != Presence::Present) {
      facts.uncertain_parents.insert(parent);
      return;
    }
    std::vector<ObjectId>& children = facts.children[parent];
    if (std::find(children.begin(), children.end(), child) == children.end())
      children.push_back(child);
  } else if (const auto* reg = std::get_if<SceneEffect::RegisterUpdater>(&effect)) {
    if (reg->target == scene.scene_object) return;
    const ObjectId target = heap.canonical_id(reg->target);
    if (event.certainty == Presence::Present && before_call) {
      facts.updater_doubt.insert_or_assign(target, false);
    } else {
      facts.updater_doubt.try_emplace(target, true);
    }
  } else if (const auto* mutate = std::get_if<SceneEffect::Mutate>(&effect)) {
    const ObjectId target = heap.canonical_id(mutate->object);
    if (mutate->kind == MutationKind::Membership || mutate->kind == MutationKind::Unknown)
      facts.uncertain_parents.insert(target);
    if (mutate->kind == MutationKind::Updaters || mutate->kind == MutationKind::Unknown)
      doubt(target);
  } else if (const auto* unknown = std::get_if<SceneEffect::UnknownMutation>(&effect)) {
    for (const ObjectId& id : unknown->objects) {
      const ObjectId target = heap.canonical_id(id);
      facts.uncertain_parents.insert(target);
      doubt(target);
    }
  }
}

// The objects whose trace facts `add_event` may change for this event.
void touched_by(const SceneAnalysis& scene, const SceneEvent& event, const Heap& heap,
                std::vector<ObjectId>& out) {
  const auto& effect = event.effect.value;
  if (const auto* add = std::get_if<SceneEffect::AddChild>(&effect)) {
    out.push_back(heap.canonical_id(add->parent));
  } else if (const auto* reg = std::get_if<SceneEffect::RegisterUpdater>(&effect)) {
    if (reg->target != scene.scene_object) out.push_back(heap.canonical_id(reg->target));
  } else if (const auto* mutate = std::get_if<SceneEffect::Mutate>(&effect)) {
    out.push_back(heap.canonical_id(mutate->object));
  } else if (const auto* unknown = std::get_if<SceneEffect::UnknownMutation>(&effect)) {
    for (const ObjectId& id : unknown->objects) out.push_back(heap.canonical_id(id));
  }
}

TraceFacts trace_facts(const SceneAnalysis& scene, const PlayRecord& play, std::size_t end,
                       const Heap& heap) {
  TraceFacts facts;
  for (std::size_t i = 0; i < end; ++i) {
    add_event(facts, scene, scene.events[i], before_call(play, scene.events[i]), heap);
  }
  return facts;
}

bool same_set(const std::vector<ObjectId>& recorded, const ObjectSet& stored) {
  if (recorded.size() != stored.size()) return false;
  // Children are mostly added in the order of their identities: one pass over both tells.
  if (std::equal(recorded.begin(), recorded.end(), stored.begin())) return true;
  return std::all_of(recorded.begin(), recorded.end(),
                     [&](const ObjectId& id) { return stored.contains(id); });
}

MemberFacts member_facts(const ObjectId& id, const ObjectState& state, const TraceFacts& trace) {
  MemberFacts facts;
  const auto recorded = trace.children.find(id);
  const bool uncertain = trace.uncertain_parents.contains(id);
  if (!uncertain && recorded != trace.children.end() &&
      same_set(recorded->second, state.children)) {
    facts.children = recorded->second;
  } else if (uncertain || !state.children.empty()) {
    facts.children.assign(state.children.begin(), state.children.end());
    facts.children_order = TriState::Maybe;
  }
  if (!state.updaters.empty()) {
    const auto doubt = trace.updater_doubt.find(id);
    facts.updaters =
        doubt != trace.updater_doubt.end() && !doubt->second ? TriState::Yes : TriState::Maybe;
  }
  facts.z_index = state.z_index;
  facts.foreground = state.foreground;
  return facts;
}

}  // namespace

// What every play of a scene shares, found in one pass over its events; the trace facts are
// folded in event order and reused while the plays come in that order.
struct PlayMemberships::Index {
  const SceneAnalysis& scene;
  std::unordered_map<std::uint64_t, std::size_t> begins;    // play ordinal -> first PlayBegin
  std::unordered_map<std::uint64_t, std::size_t> cleanups;  // play ordinal -> first PlayCleanup
  // Per file, the events by start, with the least event position from each one on.
  std::unordered_map<source::FileId, std::vector<std::pair<std::uint32_t, std::size_t>>> by_start;
  // The updater registrations on mobjects on every path, which a wait's trace counts only
  // when they come before it: the first one's position and file, the position of the first in
  // another file, and per file the greatest end of those up to each one, by position. A scene
  // of many waits asks at each.
  struct FirstRegistration {
    std::size_t position;
    source::FileId file;
  };
  std::optional<FirstRegistration> first_registration;
  std::size_t first_registration_elsewhere = std::numeric_limits<std::size_t>::max();
  std::unordered_map<source::FileId, std::vector<std::pair<std::size_t, std::uint32_t>>>
      registration_ends;

  TraceFacts facts;  // the events before `cursor`, each taken as before the call
  std::size_t cursor = 0;
  Heap::IdMap<ObjectId> redirects;  // the identities `facts` was canonicalized with
  bool started = false;
  TraceFacts scratch;

  SnapshotFinder snapshots;

  // The last known membership `current` gave, and what a later play may extend it from: set
  // when it undid no cleanup, was read without redirects and, for a wait, took the running
  // trace.
  SceneMembership held = unknown(Code::NoSceneState);
  struct Base {
    const StateSnapshot* snapshot;
    std::size_t trace_end;
  };
  std::optional<Base> base;

  explicit Index(const SceneAnalysis& analysed) : scene(analysed), snapshots(analysed) {
    for (std::size_t i = 0; i < scene.events.size(); ++i) {
      const SceneEvent& event = scene.events[i];
      const auto& effect = event.effect.value;
      if (const auto* begin = std::get_if<SceneEffect::PlayBegin>(&effect)) {
        begins.try_emplace(begin->play, i);
      } else if (const auto* cleanup = std::get_if<SceneEffect::PlayCleanup>(&effect)) {
        cleanups.try_emplace(cleanup->play, i);
      } else if (const auto* reg = std::get_if<SceneEffect::RegisterUpdater>(&effect)) {
        if (reg->target != scene.scene_object && event.certainty == Presence::Present)
          note_registration(i, event.site);
      }
      by_start[event.site.file].emplace_back(event.site.start, i);
    }
    for (auto& [file, events] : by_start) {
      std::stable_sort(events.begin(), events.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      for (std::size_t j = events.size() - 1; j-- > 0;) {
        events[j].second = std::min(events[j].second, events[j + 1].second);
      }
    }
  }

  // The first event of the call's file at or after the call's start.
  std::size_t first_event_from(const AllocationSite& call) const {
    const auto found = by_start.find(call.file);
    if (found == by_start.end()) return scene.events.size();
    const auto& events = found->second;
    const auto at =
        std::lower_bound(events.begin(), events.end(), call.start,
                         [](const auto& e, std::uint32_t start) { return e.first < start; });
    return at == events.end() ? scene.events.size() : at->second;
  }

  void note_registration(std::size_t position, const AllocationSite& site) {
    if (!first_registration) {
      first_registration = FirstRegistration{position, site.file};
    } else if (site.file != first_registration->file) {
      first_registration_elsewhere = std::min(first_registration_elsewhere, position);
    }
    auto& ends = registration_ends[site.file];
    ends.emplace_back(position, ends.empty() ? site.end : std::max(ends.back().second, site.end));
  }

  // Whether every event before `end` counts as before the call, as it does for a play: every
  // registration on a mobject on every path before `end` lies in the call's file and ends
  // before it starts.
  bool all_before_call(const PlayRecord& play, std::size_t end) const {
    if (play.kind == PlayKind::Play || !first_registration) return true;
    const std::size_t elsewhere = play.site.file == first_registration->file
                                      ? first_registration_elsewhere
                                      : first_registration->position;
    if (elsewhere < end) return false;
    const auto in_file = registration_ends.find(play.site.file);
    if (in_file == registration_ends.end()) return true;
    const auto& ends = in_file->second;
    const auto after = std::lower_bound(ends.begin(), ends.end(), end,
                                        [](const std::pair<std::size_t, std::uint32_t>& e,
                                           std::size_t at) { return e.first < at; });
    return after == ends.begin() || std::prev(after)->second <= play.site.start;
  }

  const TraceFacts& facts_before(const PlayRecord& play, std::size_t end, const Heap& heap) {
    if (!all_before_call(play, end)) {
      scratch = trace_facts(scene, play, end, heap);
      return scratch;
    }
    const bool same_ids = redirects.same_root(heap.redirects) ||
                          (redirects.empty() && heap.redirects.empty());
    if (!started || !same_ids || end < cursor) {
      facts = {};
      cursor = 0;
      redirects = heap.redirects;
      started = true;
    }
    for (; cursor < end; ++cursor) add_event(facts, scene, scene.events[cursor], true, heap);
    return facts;
  }

  // For the plays whose membership is not known, which leave `held` and `base` in force.
  SceneMembership failed = unknown(Code::NoSceneState);
  // Built for `held` when a play first removes members from it.
  std::optional<std::unordered_map<ObjectId, std::uint32_t, ObjectIdHash>> parents;

  std::pair<SceneMembership, std::optional<Base>> compute(const PlayRecord& play);
  std::optional<Change> extend(const PlayRecord& play);
  const std::unordered_map<ObjectId, std::uint32_t, ObjectIdHash>& parent_counts();
};

std::pair<SceneMembership, std::optional<PlayMemberships::Index::Base>>
PlayMemberships::Index::compute(const PlayRecord& play) {
  if (scene.mro_incomplete) return {unknown(Code::SceneConstructorUnknown), std::nullopt};
  const StateSnapshot* snapshot = snapshots.enclosing(play.site);
  if (snapshot == nullptr) return {unknown(Code::NoSceneState), std::nullopt};
  const Heap& heap = snapshot->heap;
  const SceneState* scene_state = heap.scene(scene.scene_object);
  if (scene_state == nullptr) return {unknown(Code::NoSceneState), std::nullopt};
  const SceneEffect::PlayCleanup* play_cleanup = nullptr;
  if (play.kind == PlayKind::Play) {
    const auto cleanup = cleanups.find(play.ordinal);
    if (cleanup == cleanups.end()) return {unknown(Code::NoSceneState), std::nullopt};
    play_cleanup = &std::get<SceneEffect::PlayCleanup>(scene.events[cleanup->second].effect.value);
  }
  // The list the cleanup's undoing starts from: the one after it, or the one a replacement the
  // analysis does not follow found.
  std::size_t undone = play_cleanup != nullptr ? play_cleanup->entries.size() : 0;
  const CleanupEntry::ReplaceUntracked* untracked =
      play_cleanup != nullptr ? first_untracked(*play_cleanup, undone) : nullptr;
  if ((untracked != nullptr ? untracked->order_before : scene_state->members_order) !=
      TriState::Yes)
    return {unknown(Code::RootOrderInexact), std::nullopt};

  std::vector<ObjectId> members;
  if (untracked != nullptr) {
    members.reserve(untracked->members_before.size());
    for (const ObjectId& id : untracked->members_before) members.push_back(heap.canonical_id(id));
  } else {
    members.reserve(scene_state->members.size());
    for (const ObjectId& id : scene_state->members) members.push_back(heap.canonical_id(id));
  }

  // The snapshot was taken after the call's statement, so after the play's cleanup.
  std::size_t trace_end = scene.events.size();
  bool extensible = false;
  if (play.kind == PlayKind::Play) {
    const auto& entries = *play_cleanup;
    if (const auto failed = undo_cleanup(entries, heap, members, undone))
      return {unknown(*failed), std::nullopt};
    const auto marker = begins.find(play.ordinal);
    if (marker == begins.end()) return {unknown(Code::NoSceneState), std::nullopt};
    trace_end = marker->second;
    extensible = inert_cleanup(entries) && heap.redirects.empty();
  } else {
    trace_end = first_event_from(play.site);
    // Its trace is then the running one, which a later call extends.
    extensible = heap.redirects.empty() && all_before_call(play, trace_end);
  }

  SceneMembership::Known out;
  out.members = last_occurrences(members);
  const TraceFacts& trace = facts_before(play, trace_end, heap);

  // Depth first, the last member first; `family` doubles as the visited set.
  std::vector<ObjectId> stack(out.members.begin(), out.members.end());
  bool any_foreground = false;
  while (!stack.empty()) {
    const ObjectId id = std::move(stack.back());
    stack.pop_back();
    const auto slot = out.family.lower_bound(id);
    if (slot != out.family.end() && slot->first == id) continue;
    const ObjectState* state = heap.get(id);
    if (state == nullptr)
      return {SceneMembership{RenderOrderReason{Code::MemberWithoutFacts, id}}, std::nullopt};

    MemberFacts facts = member_facts(id, *state, trace);
    any_foreground = any_foreground || facts.foreground == TriState::Yes;
    stack.insert(stack.end(), facts.children.begin(), facts.children.end());
    out.family.emplace_hint(slot, id, std::move(facts));
  }

  for (const ObjectId& id : out.members) {
    if (!any_foreground) break;
    if (out.family.at(id).foreground == TriState::Yes) out.foreground_members.push_back(id);
  }
  out.foreground_order = out.foreground_members.size() <= 1 ? TriState::Yes : TriState::Maybe;
  out.members_order = TriState::Yes;
  std::optional<Base> base;
  if (extensible) base = Base{snapshot, trace_end};
  return {SceneMembership{std::move(out)}, base};
}

// `held` with the members `play` removed and appended, when that is all that changed since the
// play `base` was taken at, the removed members' families are reached from nothing else and the
// appended ones' are new; none otherwise, and `held` is then left as it is.
std::optional<PlayMemberships::Change> PlayMemberships::Index::extend(const PlayRecord& play) {
  if (!base) return std::nullopt;
  const Base from = *base;
  const StateSnapshot* snapshot = snapshots.enclosing(play.site);
  if (snapshot == nullptr) return std::nullopt;
  const Heap& heap = snapshot->heap;
  const Heap& old = from.snapshot->heap;
  if (!heap.redirects.empty()) return std::nullopt;
  const SceneState* scene_state = heap.scene(scene.scene_object);
  const SceneState* old_state = old.scene(scene.scene_object);
  if (scene_state == nullptr || old_state == nullptr ||
      scene_state->members_order != TriState::Yes) {
    return std::nullopt;
  }
  std::size_t trace_end = 0;
  if (play.kind == PlayKind::Play) {
    const auto cleanup = cleanups.find(play.ordinal);
    const auto marker = begins.find(play.ordinal);
    if (cleanup == cleanups.end() || marker == begins.end() ||
        !inert_cleanup(
            std::get<SceneEffect::PlayCleanup>(scene.events[cleanup->second].effect.value))) {
      return std::nullopt;
    }
    trace_end = marker->second;
  } else {
    // A wait has no cleanup to undo; its trace must be the running one, as `compute` takes it.
    trace_end = first_event_from(play.site);
    if (!all_before_call(play, trace_end)) return std::nullopt;
  }
  if (trace_end < from.trace_end) return std::nullopt;
  // From here on a failure drops `base`: the plays after this one would compare ever more
  // changes against it.
  base.reset();
  const auto edit = scene_state->members.edited_from(old_state->members);
  if (!edit) return std::nullopt;
  // With repeats a removed place may not be the member's last one.
  if (!edit->removed.empty() && old_state->members.repeats()) return std::nullopt;

  SceneMembership::Known& known = std::get<SceneMembership::Known>(held.value);
  Change change;
  std::set<ObjectId> dropped;
  if (!edit->removed.empty()) {
    for (const ObjectId& id : edit->removed) {
      const auto at = std::find(known.members.rbegin(), known.members.rend(), id);
      if (at == known.members.rend()) return std::nullopt;
      change.removed.push_back(static_cast<std::size_t>(known.members.rend() - at) - 1);
    }
    std::sort(change.removed.begin(), change.removed.end());
    // The removed families go only when no kept member is in them and every parent of theirs
    // is in them too.
    std::vector<ObjectId> stack = edit->removed;
    while (!stack.empty()) {
      ObjectId id = std::move(stack.back());
      stack.pop_back();
      const auto facts = known.family.find(id);
      if (facts == known.family.end()) return std::nullopt;
      if (!dropped.insert(id).second) continue;
      stack.insert(stack.end(), facts->second.children.begin(), facts->second.children.end());
    }
    std::set<ObjectId> removed(edit->removed.begin(), edit->removed.end());
    std::unordered_map<ObjectId, std::uint32_t, ObjectIdHash> inner;
    for (const ObjectId& id : dropped) {
      if (!removed.contains(id) && old_state->members.contains(id)) return std::nullopt;
      for (const ObjectId& child : known.family.at(id).children) ++inner[child];
    }
    const auto& counts = parent_counts();
    for (const ObjectId& id : dropped) {
      const auto all = counts.find(id);
      const auto within = inner.find(id);
      if ((all == counts.end() ? 0 : all->second) != (within == inner.end() ? 0 : within->second))
        return std::nullopt;
    }
  }

  // Every kept family object whose state or trace facts may have changed must keep its facts.
  const TraceFacts& trace = facts_before(play, trace_end, heap);
  std::vector<ObjectId> touched;
  for (std::size_t i = from.trace_end; i < trace_end; ++i) {
    touched_by(scene, scene.events[i], heap, touched);
  }
  Heap::for_changed_objects(old.objects, heap.objects,
                            [&](const ObjectId& id, auto, auto) { touched.push_back(id); });
  for (const ObjectId& id : touched) {
    const auto found = known.family.find(id);
    if (found == known.family.end() || dropped.contains(id)) continue;
    const ObjectState* state = heap.get(id);
    if (state == nullptr || member_facts(id, *state, trace) != found->second) return std::nullopt;
  }

  // The new members' families, walked as `compute` walks them; none may reach the kept family.
  const auto kept = [&](const ObjectId& id) {
    return known.family.contains(id) && !dropped.contains(id);
  };
  std::map<ObjectId, MemberFacts> fresh;
  std::set<ObjectId> distinct;
  for (const ObjectId& id : edit->appended) {
    if (kept(id) || !distinct.insert(id).second) return std::nullopt;
  }
  std::vector<ObjectId> stack = edit->appended;
  while (!stack.empty()) {
    const ObjectId id = std::move(stack.back());
    stack.pop_back();
    if (kept(id)) return std::nullopt;
    const auto slot = fresh.lower_bound(id);
    if (slot != fresh.end() && slot->first == id) continue;
    const ObjectState* state = heap.get(id);
    if (state == nullptr) return std::nullopt;
    MemberFacts facts = member_facts(id, *state, trace);
    stack.insert(stack.end(), facts.children.begin(), facts.children.end());
    fresh.emplace_hint(slot, id, std::move(facts));
  }

  if (!change.removed.empty()) {
    std::size_t next = 0;
    std::size_t write = change.removed.front();
    for (std::size_t read = write; read < known.members.size(); ++read) {
      if (next < change.removed.size() && change.removed[next] == read) {
        ++next;
      } else {
        known.members[write++] = std::move(known.members[read]);
      }
    }
    known.members.resize(write);
  }
  for (const ObjectId& id : dropped) {
    known.family.erase(id);
    if (parents) parents->erase(id);
  }
  if (parents) {
    for (const auto& [id, facts] : fresh) {
      for (const ObjectId& child : facts.children) ++(*parents)[child];
    }
  }
  change.appended_from = known.members.size();
  change.dropped.assign(dropped.begin(), dropped.end());
  known.members.insert(known.members.end(), edit->appended.begin(), edit->appended.end());
  // The foreground members in member order, as `compute` lists them: the kept ones keep their
  // facts and the appended ones come after them.
  if (!known.foreground_members.empty() && !edit->removed.empty()) {
    std::erase_if(known.foreground_members,
                  [&](const ObjectId& id) { return dropped.contains(id); });
  }
  for (const ObjectId& id : edit->appended) {
    if (fresh.at(id).foreground == TriState::Yes) known.foreground_members.push_back(id);
  }
  known.foreground_order =
      known.foreground_members.size() <= 1 ? TriState::Yes : TriState::Maybe;
  known.family.merge(fresh);
  base = Base{snapshot, trace_end};
  return change;
}

// How many family objects hold each family object as a child, counted once for `held`.
const std::unordered_map<ObjectId, std::uint32_t, ObjectIdHash>&
PlayMemberships::Index::parent_counts() {
  if (!parents) {
    parents.emplace();
    for (const auto& [id, facts] : std::get<SceneMembership::Known>(held.value).family) {
      for (const ObjectId& child : facts.children) ++(*parents)[child];
    }
  }
  return *parents;
}

PlayMemberships::PlayMemberships(const SceneAnalysis& scene)
    : index_(std::make_unique<Index>(scene)) {}
PlayMemberships::~PlayMemberships() = default;
PlayMemberships::PlayMemberships(PlayMemberships&&) noexcept = default;

const SceneAnalysis& PlayMemberships::scene() const { return index_->scene; }

std::string_view RenderOrderReason::display_text() const { return util::enum_name(code); }

TriState untargeted_fact(const PlayAnimation& animation) {
  const bool possible = animation.state && !animation.state->possible_targets.empty();
  return animation.is_animation == TriState::Maybe || possible ? TriState::Maybe : TriState::No;
}

SceneMembership membership_at_play(const SceneAnalysis& scene, const PlayRecord& play) {
  PlayMemberships memberships(scene);
  return memberships.at(play);
}

SceneMembership PlayMemberships::at(const PlayRecord& play) { return index_->compute(play).first; }

const StateSnapshot* PlayMemberships::snapshot(const PlayRecord& play) const {
  return index_->snapshots.enclosing(play.site);
}

PlayMemberships::Current PlayMemberships::current(const PlayRecord& play) {
  Index& index = *index_;
  if (auto change = index.extend(play)) return {index.held, std::move(change)};
  auto [membership, base] = index.compute(play);
  if (membership.known() == nullptr) {
    index.failed = std::move(membership);
    return {index.failed, std::nullopt};
  }
  index.held = std::move(membership);
  index.base = base;
  index.parents.reset();
  return {index.held, std::nullopt};
}

MovingObjects moving_objects_of_play(const SceneAnalysis& scene, const PlayRecord& play,
                                     TriState all_moving) {
  const bool targets = std::any_of(play.animations.begin(), play.animations.end(),
                                   [](const PlayAnimation& a) { return a.state && !a.state->targets.empty(); });
  return moving_objects_of_play(targets ? enclosing_snapshot(scene, play.site) : nullptr, play,
                                all_moving);
}

MovingObjects moving_objects_of_play(const StateSnapshot* snapshot, const PlayRecord& play,
                                     TriState all_moving) {
  MovingObjects out;
  out.all_moving = all_moving;
  const TriState certainty = play.certainty == Presence::Present ? TriState::Yes : TriState::Maybe;
  // A starred argument animates what the record cannot name.
  if (play.star_args) out.untargeted = true;
  for (const PlayAnimation& animation : play.animations) {
    if (play.kind == PlayKind::Play && untargeted_fact(animation) != TriState::No)
      out.untargeted = true;
    if (!animation.state || animation.state->targets.empty()) continue;
    for (const ObjectId& target : animation.state->targets) {
      out.objects.emplace_back(snapshot != nullptr ? snapshot->heap.canonical_id(target) : target,
                               certainty);
    }
  }
  return out;
}

}  // namespace vesk::semantic::heap
