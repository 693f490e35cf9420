#pragma once

// The abstract heap: what the interpreter knows at one program point about the abstract
// objects and scene objects of the analyzed program, with the joins and widening that combine
// two heaps where control flow meets and at loop heads.
//
// A heap is a value with structural sharing: copying it (a block's entry state, a snapshot
// after a statement) costs O(1), and changing one object of a copy copies that object's state
// and one path of each map it touches. Iteration is in identity order throughout.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "semantic/heap/values.hpp"
#include "semantic/summaries/facts.hpp"
#include "util/enum_names.hpp"
#include "util/flat_set.hpp"
#include "util/persistent.hpp"

namespace vesk::semantic::heap {

using summaries::KindSet;
using summaries::UpdaterFact;

// How a derived object came from its source; the texts are its export names.
enum class RelationKind : std::uint8_t {
  Copy,
  OtherCopy,
  GeneratedTarget,
  AnimationStartingCopy,
  AnimationTargetCopy,
};
VESK_ENUM_NAMES(RelationKind, "copy-of", "copy-of", "generated-target-of",
                "animation-starting-copy-of", "animation-target-copy-of")

// Where a cost is paid; a scene state records the one of the lifecycle method being run.
enum class InvocationContext : std::uint8_t {
  ModuleImport,
  SceneInit,
  Setup,
  Construct,
  PlayBegin,
  FrameCallback,
  Raster,
  PlayCleanup,
  TearDown,
};
VESK_ENUM_NAMES(InvocationContext, "module-import", "scene-init", "setup", "construct",
                "play-begin", "frame-callback", "raster", "play-cleanup", "tear-down")

// The common value of two facts, else Maybe.
constexpr TriState agree(TriState a, TriState b) { return a == b ? a : TriState::Maybe; }

// An object's parents and children. Persistent: a group given member after member in state
// after state copies one path of its set each time, not the whole set.
using ObjectSet = util::PersistentSet<ObjectId>;
using UpdaterSet = util::PersistentSet<UpdaterFact>;

// An object's version counts the changes made to it. A loop that changes an object leaves it
// changed an uncounted number of times: its version is then `kManyMutations`, which no longer
// counts, and whether it equals another version is Maybe.
inline constexpr std::uint64_t kManyMutations = UINT64_MAX;
constexpr void count_mutation(std::uint64_t& version, std::uint64_t times = 1) {
  version = kManyMutations - version <= times ? kManyMutations : version + times;
}
constexpr TriState same_version(std::uint64_t a, std::uint64_t b) {
  if (a == kManyMutations || b == kManyMutations) return TriState::Maybe;
  return a == b ? TriState::Yes : TriState::No;
}

// The facts of one abstract object. Defaults are those of a new object.
struct ObjectState {
  KindSet kind;
  // The numeric facts.
  Num fill_opacity;
  Num stroke_opacity;
  Num stroke_width;
  Num z_index;
  Num points;
  Num curves;
  Num subpaths;
  Num points_per_curve;
  std::optional<ObjectId> target;  // what generate_target made for it
  TriState has_target = TriState::No;
  ObjectSet parents;
  ObjectSet children;
  UpdaterSet updaters;
  TriState scene_root = TriState::No;
  TriState scene_family = TriState::No;
  TriState foreground = TriState::No;
  TriState updaters_suspended = TriState::No;
  // A call the interpreter does not follow was given the object: it may have registered
  // updaters no record holds.
  TriState unseen_updaters = TriState::No;
  // Such a call (one that may run the project's code or a def it is handed) may also have taken
  // off updaters that `updaters` still holds, or a path joined here may not hold them.
  TriState unseen_removals = TriState::No;
  // Those of `updaters` surely attached all the same: registered since the last possible removal,
  // on every path joined here. Empty while `unseen_removals` is No.
  UpdaterSet kept_updaters;
  // Whether the updater the object's class attaches to it as it is built, which `updaters` does
  // not hold (`TracedPath.__init__` adds `self.update_path`, changing.py:159), may have been
  // taken off since: by `clear_updaters`, by `remove_updater` of that bound method, or by a call
  // that may do either.
  TriState own_updater_removed = TriState::No;
  TriState saved_state = TriState::No;
  std::optional<RelationKind> derivation;
  // Registered with the camera as fixed in frame / fixed in orientation.
  TriState fixed_in_frame = TriState::No;
  TriState fixed_orientation = TriState::No;
  // The interpreter's family walk did not reach the object.
  TriState family_walk_unreached = TriState::No;

  static constexpr Num ObjectState::*kNumericFacts[] = {
      &ObjectState::fill_opacity, &ObjectState::stroke_opacity,  &ObjectState::stroke_width,
      &ObjectState::z_index,      &ObjectState::points,          &ObjectState::curves,
      &ObjectState::subpaths,     &ObjectState::points_per_curve};

  static ObjectState join(const ObjectState& a, const ObjectState& b);
  // Whether every updater of the object, those `updaters` holds and any it registers itself
  // (`TracedPath`), is surely still attached (Yes) or one may have been taken off (Maybe): an
  // updater's live span, the proof that a callback runs.
  TriState updaters_kept() const {
    return unseen_removals == TriState::No ? TriState::Yes : TriState::Maybe;
  }
  // The same of one updater `updaters` holds: a wait's frames and the updaters active at a play
  // need one surely attached.
  TriState updater_kept(const UpdaterFact& updater) const {
    return unseen_removals == TriState::No || kept_updaters.contains(updater) ? TriState::Yes
                                                                              : TriState::Maybe;
  }
  // Something may have taken off any updater the object holds now.
  void doubt_updaters() {
    unseen_removals = TriState::Maybe;
    kept_updaters.clear();
  }
  // Whether `doubt_updaters` would change nothing.
  bool updaters_doubted() const {
    return unseen_removals != TriState::No && kept_updaters.empty();
  }
  // The object exists on one of two joined paths only.
  static ObjectState join_absent(const ObjectState& state);
  // The join, with class candidates capped and numbers widened.
  static ObjectState widen(const ObjectState& previous, const ObjectState& next);

  bool operator==(const ObjectState&) const = default;
};

// A scene's root members in add order (a member may repeat after a join). Versions share their
// structure, so a scene state copied into every snapshot costs what its list changed; each
// member sits under a position key, ascending along the list. Beside the list, each member's
// count of places, so asking whether an object is a member looks it up instead of walking the
// list.
class MemberList {
  // A member's count of places, and the key of its place while it has one and that is known.
  struct Places {
    std::int64_t key = 0;
    std::uint32_t count = 0;
    bool key_known = false;
    bool operator==(const Places&) const = default;
  };
  using Items = util::PersistentMap<std::int64_t, ObjectId>;
  using Counts = util::PersistentMap<ObjectId, Places>;

 public:
  using const_iterator = Items::value_iterator;

  MemberList() = default;
  MemberList(std::initializer_list<ObjectId> items) : MemberList(std::vector<ObjectId>(items)) {}
  explicit MemberList(std::vector<ObjectId> items);

  const_iterator begin() const { return const_iterator(items_.begin()); }
  const_iterator end() const { return const_iterator(items_.end()); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const ObjectId& front() const { return *begin(); }
  std::vector<ObjectId> to_vector() const { return {begin(), end()}; }
  bool contains(const ObjectId& id) const { return counts_.contains(id); }
  // Whether some member has more than one place.
  bool repeats() const { return counts_.size() != items_.size(); }

  void push_back(ObjectId id) {
    count(id, 1, next_);
    items_.insert_or_assign(next_++, std::move(id));
  }
  void push_front(ObjectId id) {
    count(id, 1, --first_);
    items_.insert_or_assign(first_, std::move(id));
  }
  // Removes every occurrence of `id`.
  void erase_all(const ObjectId& id);
  // Removes every occurrence of each of `ids`: a member with one place is found by its key.
  void erase_all(const std::vector<ObjectId>& ids);
  // Puts `by` in place of the first occurrence of `id`; false when there is none.
  bool replace_first(const ObjectId& id, ObjectId by);
  // Becomes `kept` by dropping places, where `kept` is this list with some places dropped, and
  // gives true; else changes nothing and gives false. The kept places stay shared.
  bool keep_subsequence(const std::vector<ObjectId>& kept);
  void clear() { *this = MemberList(); }

  // The members appended to `older` to make this list, when that is all that happened to it.
  std::optional<std::vector<ObjectId>> appended_to(const MemberList& older) const;
  // The members `older` lost and those appended to it to make this list, each in list order,
  // when that is all that happened to it.
  struct Edit {
    std::vector<ObjectId> removed;
    std::vector<ObjectId> appended;
  };
  std::optional<Edit> edited_from(const MemberList& older) const;
  // The members of the places `older` had and this list dropped, when dropping places is all
  // that happened to it.
  std::optional<std::vector<ObjectId>> dropped_from(const MemberList& older) const;
  // The members of this list that `older` does not hold, each once, in list order; only the
  // places where the two versions differ are looked at.
  std::vector<ObjectId> missing_from(const MemberList& older) const;

  friend bool operator==(const MemberList& a, const MemberList& b);

 private:
  // Adds `delta` (1 or -1) to the count of `id` for the place under `key`, dropping a count
  // that reaches 0.
  void count(const ObjectId& id, int delta, std::int64_t key);

  Items items_;
  Counts counts_;
  std::int64_t first_ = 0;  // the key the last member put in front got
  std::int64_t next_ = 0;   // the key the next member put at the end gets
};

// The facts of one scene object. Defaults are those at the start of a scene run, but for
// `kind`, which the run sets to the scene class.
struct SceneState {
  KindSet kind;
  Num elapsed = Num::exact_int(0);
  MemberList members;
  TriState members_order = TriState::Yes;
  UpdaterSet updaters;
  TriState always_update_mobjects = TriState::No;
  std::optional<InvocationContext> phase = InvocationContext::SceneInit;
  // The foreground members in capture order, and whether that list is exact.
  std::vector<ObjectId> foreground_members;
  TriState foreground_order = TriState::Yes;

  static SceneState join(const SceneState& a, const SceneState& b);
  static SceneState widen(const SceneState& previous, const SceneState& next);

  bool operator==(const SceneState&) const = default;
};

struct Relation {
  ObjectId source;
  RelationKind kind = RelationKind::Copy;

  bool operator==(const Relation&) const = default;
};

// The join of two member lists with their exactness flags: the first list keeps its order and
// the second's missing members follow; only two identical lists keep an exact flag.
std::pair<std::vector<ObjectId>, TriState> join_member_list(const std::vector<ObjectId>& a,
                                                            TriState order_a,
                                                            const std::vector<ObjectId>& b,
                                                            TriState order_b);
std::pair<MemberList, TriState> join_member_list(const MemberList& a, TriState order_a,
                                                 const MemberList& b, TriState order_b);

// The join of two generated targets with their has_target facts.
std::pair<std::optional<ObjectId>, TriState> join_target(const std::optional<ObjectId>& a,
                                                         TriState has_a,
                                                         const std::optional<ObjectId>& b,
                                                         TriState has_b);

class Heap {
 public:
  template <class V>
  using IdMap = util::PersistentMap<ObjectId, V>;

  using Objects = IdMap<util::CowBox<ObjectState>>;

  // Keyed by canonical identities.
  Objects objects;
  // Merged identities to the identity that stands for them; never cyclic.
  IdMap<ObjectId> redirects;
  // A derived object to its source and how it was derived.
  IdMap<Relation> relations;
  // Keyed by the scene object's own identity (no redirect is followed).
  IdMap<util::CowBox<SceneState>> scenes;
  // The versions of the objects that changed, keyed by canonical identities; an object without
  // an entry has version 0. Kept apart from the states: a change that only counts (an animation
  // that may touch every member) then copies no object's state.
  IdMap<std::uint64_t> versions;
  // Some object was given a child that had no state then, so the state the child has now may
  // not list that parent: `parents` may miss a parent. No fact of the heap, so not compared.
  bool parents_incomplete = false;

  // Follows `redirects` to an identity without an entry.
  ObjectId canonical_id(const ObjectId& id) const;
  const ObjectState* get(const ObjectId& id) const;
  // For a strong update in place; nullptr when the object has no state (nothing to update).
  ObjectState* get_mut(const ObjectId& id);
  bool same_object(const ObjectId& a, const ObjectId& b) const;
  std::uint64_t version(const ObjectId& id) const;
  // Counts `times` changes of the object, when it has a state.
  void count_mutation(const ObjectId& id, std::uint64_t times = 1);
  const SceneState* scene(const ObjectId& scene_id) const;
  // For a strong update of a scene's facts in place; nullptr when absent.
  SceneState* scene_mut(const ObjectId& scene_id);

  // Weak updates: store the state, or join it into the one already stored.
  void join_object(const ObjectId& id, const ObjectState& state);
  void join_scene(const ObjectId& scene_id, const SceneState& state);

  // The heap where two paths meet. Keeps every object, scene and relation of either input and
  // merges two identities only where both inputs merge them.
  static Heap join(const Heap& a, const Heap& b);
  // The heap at a loop head: the join, with the class candidates, numbers and versions of
  // objects and scenes held by both inputs widened (a changed version becomes many).
  static Heap widen(const Heap& previous, const Heap& next);

  // Calls `visit(id, was, now)` for each object whose stored state in `after` is not the one
  // `before` holds; a side without the object gives null. Versions of one map share subtrees,
  // which are skipped: the cost follows what changed, not the size.
  template <class Visit>
  static void for_changed_objects(const Objects& before, const Objects& after, Visit&& visit) {
    using Box = util::CowBox<ObjectState>;
    Objects::diff(
        before, after, [](const Box& a, const Box& b) { return a.same_box(b); },
        [&](const ObjectId& id, const Box* was, const Box* now) {
          visit(id, was != nullptr ? &**was : nullptr, now != nullptr ? &**now : nullptr);
        });
  }
  // Makes many the version of every object whose version differs from its version in
  // `previous` (a loop head's in-state of the last pass): a loop that changes an object
  // then reaches its fixed point without counting every run of its body.
  void widen_versions(const Heap& previous);

  // Takes over from `older` every part equal to its own (see `PersistentMap::share_with`):
  // a heap kept beside the version it came from then costs only what really changed.
  void share_with(const Heap& older);

  friend bool operator==(const Heap& a, const Heap& b) {
    return a.objects == b.objects && a.redirects == b.redirects && a.relations == b.relations &&
           a.scenes == b.scenes && a.versions == b.versions;
  }

 private:
  const util::CowBox<ObjectState>* find_object(const ObjectId& id) const;
};

}  // namespace vesk::semantic::heap
