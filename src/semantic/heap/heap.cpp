/*
 * Keeps what is known about scenes and their objects where paths meet: lookups and writes on one
 * heap, and the merge of two heaps into one that holds for both. A merge runs from the whole heap
 * down, through the maps of objects, scenes, relations and versions, to single states and then
 * single facts. Joining and widening share that route and differ in the numbers, class candidates
 * and versions, which a widening pushes further so that repeated passes settle. Identities may be
 * redirected to one another, so object lookups go through the canonical identity first. States sit
 * in shared boxes, and much of the code exists to return the first input's box when nothing
 * changed.
 */
#include "semantic/heap/heap.hpp"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "util/invariant.hpp"

namespace vesk::semantic::heap {

namespace {

// No stays No; Yes and Maybe become Maybe.
TriState weaken(TriState t) { return t == TriState::No ? TriState::No : TriState::Maybe; }

}  // namespace

// ---- joins of single facts

std::pair<std::vector<ObjectId>, TriState> join_member_list(const std::vector<ObjectId>& a,
                                                            TriState order_a,
                                                            const std::vector<ObjectId>& b,
                                                            TriState order_b) {
  // Equal lists keep their order fact if both paths agree on it; once the lists differ, the order
  // is Maybe at best, whatever the inputs said.
  if (a == b) return {a, agree(order_a, order_b)};
  std::vector<ObjectId> out = a;
  // The first list stays as it is, repeats included, while an identity from the second is added
  // once at most. So [A, B] and [B, C, C] give [A, B, C].
  std::unordered_set<ObjectId, ObjectIdHash> held(a.begin(), a.end());
  for (const ObjectId& id : b) {
    if (held.insert(id).second) out.push_back(id);
  }
  return {std::move(out), TriState::Maybe};
}

// Gives the same result as the vector form, but finds the additions by comparing the two lists'
// places instead of hashing every member. For [A, B] and [B, C], the places differ at keys 0 and
// 1, B is already held by the first list, and only C is appended.
std::pair<MemberList, TriState> join_member_list(const MemberList& a, TriState order_a,
                                                 const MemberList& b, TriState order_b) {
  if (a == b) return {a, agree(order_a, order_b)};
  // The first list keeps its places, so the joined list shares them.
  MemberList out = a;
  for (ObjectId& id : b.missing_from(a)) out.push_back(std::move(id));
  return {std::move(out), TriState::Maybe};
}

// ---- member lists

MemberList::MemberList(std::vector<ObjectId> items) {
  // Places get ascending keys from 0, and next_ ends one past the last of them. [A, B, A] becomes
  // keys 0, 1 and 2 with next_ at 3, and A is counted twice with its key marked unknown.
  std::vector<std::pair<std::int64_t, ObjectId>> entries;
  entries.reserve(items.size());
  for (ObjectId& id : items) {
    // Counting has to come before the move on the next line, which leaves id without a usable
    // value.
    count(id, 1, next_);
    entries.emplace_back(next_++, std::move(id));
  }
  items_ = Items::from_sorted(std::move(entries));
}

// Keeps counts_ in step with items_, one place per call: only the sign of delta matters. It
// changes counts_ alone, so each caller must make the matching change to items_. The key is
// recorded only when the identity had no place before.
void MemberList::count(const ObjectId& id, int delta, std::int64_t key) {
  if (Places* places = counts_.find_mut(id)) {
    // Of several places, which one a single remaining place is goes unknown.
    places->key_known = false;
    // With A at keys 0 and 3, dropping key 0 leaves a count of 1, but key_known stays false,
    // because nothing here says that 3 is the one left. Later bulk erasures then search for A
    // along the list.
    if (delta > 0) {
      ++places->count;
    } else if (--places->count == 0) {
      // The entry goes with its last place, so being in counts_ means having at least one place.
      // places must not be used after this.
      counts_.erase(id);
    }
    return;
  }
  VESK_ASSERT(delta > 0, "a member list drops a place it does not hold");
  counts_.insert_or_assign(id, Places{key, 1, true});
}

void MemberList::erase_all(const ObjectId& id) {
  if (!contains(id)) return;
  // Keys are gathered before anything is erased, so the map is not changed while it is being
  // walked.
  std::vector<std::int64_t> keys;
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it.value() == id) keys.push_back(it.key());
  }
  for (const std::int64_t key : keys) items_.erase(key);
  counts_.erase(id);
}

// Drops every place of each listed identity with at most one walk along the list, and with none
// when each has a single place under a known key. Identities the list does not hold, and repeats
// in ids, are passed over.
void MemberList::erase_all(const std::vector<ObjectId>& ids) {
  std::unordered_set<ObjectId, ObjectIdHash> wanted;
  std::unordered_set<ObjectId, ObjectIdHash> sought;
  std::vector<std::int64_t> keys;
  std::size_t places = 0;
  for (const ObjectId& id : ids) {
    const Places* found = counts_.find(id);
    if (found == nullptr || !wanted.insert(id).second) continue;
    if (found->key_known) {
      keys.push_back(found->key);
    } else {
      sought.insert(id);
      places += found->count;
    }
  }
  // Only members whose place is not known are looked for along the list.
  const std::size_t known = keys.size();
  // The walk ends as soon as the sought places are all found. With one known key and a sought
  // member of count 2, keys starts at 1 and the loop stops at 3, so the counts must be exact for
  // nothing to be left behind.
  for (auto it = items_.begin(); it != items_.end() && keys.size() - known < places; ++it) {
    if (sought.contains(it.value())) keys.push_back(it.key());
  }
  for (const std::int64_t key : keys) items_.erase(key);
  for (const ObjectId& id : wanted) counts_.erase(id);
}

// Puts the new identity in the same place under the same key, so the members around it keep their
// order and their keys. Later places of the old identity stay. Returns false, changing nothing,
// when the list does not hold it.
bool MemberList::replace_first(const ObjectId& id, ObjectId by) {
  if (!contains(id)) return false;
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it.value() == id) {
      // The old identity is counted out before the new one is counted in, so replacing a member
      // with itself also works: its entry is dropped and made again under the same key.
      count(id, -1, it.key());
      count(by, 1, it.key());
      items_.insert_or_assign(it.key(), std::move(by));
      return true;
    }
  }
  return false;
}

// Reduces the list to kept if kept can be read off it in order, and otherwise returns false with
// the list untouched. Matching is greedy, so the earliest fitting place survives: keeping [A] from
// [A, B, A] leaves key 0 and drops keys 1 and 2.
bool MemberList::keep_subsequence(const std::vector<ObjectId>& kept) {
  if (kept.size() > size()) return false;
  std::vector<std::pair<std::int64_t, const ObjectId*>> dropped;
  std::size_t next = 0;
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (next < kept.size() && it.value() == kept[next]) {
      ++next;
    } else {
      dropped.emplace_back(it.key(), &it.value());
    }
  }
  // Part of kept was not met in order. Nothing has been changed up to here, so the caller still
  // has the full list.
  if (next != kept.size()) return false;
  // The dropped identities are read before their places go.
  for (const auto& [key, id] : dropped) count(*id, -1, key);
  for (const auto& [key, id] : dropped) items_.erase(key);
  return true;
}

// Lists the identities held here but not in the older list, each once. A member that merely sits
// under another key shows up as a difference too, which is why the older list is asked whether it
// holds it anywhere.
std::vector<ObjectId> MemberList::missing_from(const MemberList& older) const {
  std::vector<ObjectId> out;
  std::unordered_set<ObjectId, ObjectIdHash> added;
  Items::diff(
      older.items_, items_, [](const ObjectId& x, const ObjectId& y) { return x == y; },
      [&](std::int64_t, const ObjectId*, const ObjectId* now) {
        if (now != nullptr && !older.contains(*now) && added.insert(*now).second)
          out.push_back(*now);
      });
  return out;
}

// Answers with the new members only if every old place is unchanged. The test is on keys: for an
// older list [A, B] with next_ at 2, a member at key 2 or later was appended, while a removal, a
// replacement or a new entry under a smaller key gives no answer. Equal lists give an empty
// vector, which is not the same as none.
std::optional<std::vector<ObjectId>> MemberList::appended_to(const MemberList& older) const {
  std::vector<ObjectId> appended;
  bool only_appended = true;
  Items::diff(
      older.items_, items_, [](const ObjectId& x, const ObjectId& y) { return x == y; },
      [&](std::int64_t key, const ObjectId* before, const ObjectId* now) {
        if (before != nullptr || key < older.next_) {
          only_appended = false;
        } else {
          appended.push_back(*now);
        }
      });
  if (!only_appended) return std::nullopt;
  return appended;
}

// Accepts removals together with appends, but not a replacement in place, where one key holds
// different identities before and after. A member removed and appended again is reported on both
// sides of the edit.
std::optional<MemberList::Edit> MemberList::edited_from(const MemberList& older) const {
  Edit edit;
  bool only_edited = true;
  Items::diff(
      older.items_, items_, [](const ObjectId& x, const ObjectId& y) { return x == y; },
      [&](std::int64_t key, const ObjectId* before, const ObjectId* now) {
        if (before != nullptr && now == nullptr) {
          edit.removed.push_back(*before);
        } else if (before == nullptr && key >= older.next_) {
          edit.appended.push_back(*now);
        } else {
          only_edited = false;
        }
      });
  if (!only_edited) return std::nullopt;
  return edit;
}

// The reverse case: only removals are accepted, and a place that is new or holds another identity
// gives none. One entry is reported per lost place, so an identity that lost two places is listed
// twice.
std::optional<std::vector<ObjectId>> MemberList::dropped_from(const MemberList& older) const {
  std::vector<ObjectId> dropped;
  bool only_dropped = true;
  Items::diff(
      older.items_, items_, [](const ObjectId& x, const ObjectId& y) { return x == y; },
      [&](std::int64_t, const ObjectId* before, const ObjectId* now) {
        if (now != nullptr || before == nullptr) {
          only_dropped = false;
        } else {
          dropped.push_back(*before);
        }
      });
  if (!only_dropped) return std::nullopt;
  return dropped;
}

// Compares members in order and ignores keys, so a list with gaps after erasures equals a freshly
// built one. The size check must come first, as std::equal is given no end for the second list.
bool operator==(const MemberList& a, const MemberList& b) {
  if (a.items_.same_root(b.items_)) return true;
  if (a.size() != b.size()) return false;
  return std::equal(a.begin(), a.end(), b.begin());
}

// The target survives only if both paths name the same one. Whether there is a target is joined
// apart from that: targets X and Y, both certain, give no known target but has_target still Yes.
std::pair<std::optional<ObjectId>, TriState> join_target(const std::optional<ObjectId>& a,
                                                         TriState has_a,
                                                         const std::optional<ObjectId>& b,
                                                         TriState has_b) {
  std::optional<ObjectId> target;
  if (a && b && *a == *b) target = a;
  return {std::move(target), agree(has_a, has_b)};
}

ObjectState ObjectState::join(const ObjectState& a, const ObjectState& b) {
  // The result starts from default values, so a field that is not joined below silently ends up
  // with its default instead of what the paths knew.
  ObjectState out;
  out.kind = KindSet::join(a.kind, b.kind);
  for (Num ObjectState::*fact : kNumericFacts) out.*fact = Num::join(a.*fact, b.*fact);
  std::tie(out.target, out.has_target) =
      join_target(a.target, a.has_target, b.target, b.has_target);
  out.parents = ObjectSet::unite(a.parents, b.parents);
  out.children = ObjectSet::unite(a.children, b.children);
  out.updaters = UpdaterSet::unite(a.updaters, b.updaters);
  out.scene_root = agree(a.scene_root, b.scene_root);
  out.scene_family = agree(a.scene_family, b.scene_family);
  out.foreground = agree(a.foreground, b.foreground);
  out.updaters_suspended = agree(a.updaters_suspended, b.updaters_suspended);
  out.unseen_updaters = agree(a.unseen_updaters, b.unseen_updaters);
  // An updater that one path holds and the other does not may not be attached after both; the
  // union is larger than a path's set exactly then.
  out.unseen_removals = agree(a.unseen_removals, b.unseen_removals);
  // With {u} on one path and {u, v} on the other, the union has two members and the first set one,
  // so removal becomes Maybe. If both sets match the union in size, they are equal.
  if (out.unseen_removals != TriState::Maybe && !out.updaters.empty()) {
    const std::size_t joined = out.updaters.size();
    if (joined != a.updaters.size() || joined != b.updaters.size())
      out.unseen_removals = TriState::Maybe;
  }
  // Surely attached after both: surely attached on each path.
  if (out.unseen_removals != TriState::No) {
    // kept_updaters is consulted only when removals are possible; when unseen_removals is No, the
    // full updaters set is certainly attached and stands in for it.
    const UpdaterSet& kept_a = a.unseen_removals == TriState::No ? a.updaters : a.kept_updaters;
    const UpdaterSet& kept_b = b.unseen_removals == TriState::No ? b.updaters : b.kept_updaters;
    // Builds the intersection by starting from the first set and erasing what only it holds. For
    // {u, w} and {u, v}, w is erased, v is ignored as it was never there, and {u} remains.
    out.kept_updaters = kept_a;
    UpdaterSet::diff(kept_a, kept_b, [&](const UpdaterFact& fact, bool in_a) {
      if (in_a) out.kept_updaters.erase(fact);
    });
  }
  out.own_updater_removed = agree(a.own_updater_removed, b.own_updater_removed);
  out.saved_state = agree(a.saved_state, b.saved_state);
  if (a.derivation == b.derivation) out.derivation = a.derivation;
  out.fixed_in_frame = agree(a.fixed_in_frame, b.fixed_in_frame);
  out.fixed_orientation = agree(a.fixed_orientation, b.fixed_orientation);
  out.family_walk_unreached = agree(a.family_walk_unreached, b.family_walk_unreached);
  return out;
}

// Joins a state with a path on which the object does not exist. Facts about its place in the
// scene, its target and its saved state drop from Yes to Maybe, while its kind, numbers and
// updaters stay, since they describe the object wherever it does exist. Applying it twice changes
// nothing more.
ObjectState ObjectState::join_absent(const ObjectState& state) {
  ObjectState out = state;
  out.target.reset();
  out.has_target = weaken(state.has_target);
  out.scene_root = weaken(state.scene_root);
  out.scene_family = weaken(state.scene_family);
  out.foreground = weaken(state.foreground);
  out.saved_state = weaken(state.saved_state);
  // On the other path the object does not exist, so the camera holds it there in no list.
  out.fixed_in_frame = weaken(state.fixed_in_frame);
  out.fixed_orientation = weaken(state.fixed_orientation);
  return out;
}

// Takes the join and then overwrites the class candidates and the numeric facts with their widened
// forms. The argument order matters: previous is the state of the earlier pass.
ObjectState ObjectState::widen(const ObjectState& previous, const ObjectState& next) {
  ObjectState out = join(previous, next);
  out.kind = KindSet::widen(previous.kind, next.kind);
  for (Num ObjectState::*fact : kNumericFacts) {
    out.*fact = Num::widen(previous.*fact, next.*fact);
  }
  return out;
}

SceneState SceneState::join(const SceneState& a, const SceneState& b) {
  SceneState out;
  out.kind = KindSet::join(a.kind, b.kind);
  out.elapsed = Num::join(a.elapsed, b.elapsed);
  std::tie(out.members, out.members_order) =
      join_member_list(a.members, a.members_order, b.members, b.members_order);
  out.updaters = UpdaterSet::unite(a.updaters, b.updaters);
  out.always_update_mobjects = agree(a.always_update_mobjects, b.always_update_mobjects);
  // Differing phases leave none, rather than either path's phase.
  out.phase = a.phase == b.phase ? a.phase : std::nullopt;
  std::tie(out.foreground_members, out.foreground_order) = join_member_list(
      a.foreground_members, a.foreground_order, b.foreground_members, b.foreground_order);
  return out;
}

SceneState SceneState::widen(const SceneState& previous, const SceneState& next) {
  SceneState out = join(previous, next);
  out.kind = KindSet::widen(previous.kind, next.kind);
  out.elapsed = Num::widen(previous.elapsed, next.elapsed);
  return out;
}

// ---- lookups and updates

ObjectId Heap::canonical_id(const ObjectId& id) const {
  const ObjectId* current = &id;
  std::size_t steps = 0;
  while (const ObjectId* next = redirects.find(*current)) {
    VESK_ASSERT(++steps <= redirects.size(), "heap redirects form a cycle");
    current = next;
  }
  return *current;
}

const util::CowBox<ObjectState>* Heap::find_object(const ObjectId& id) const {
  if (redirects.empty()) return objects.find(id);
  return objects.find(canonical_id(id));
}

const ObjectState* Heap::get(const ObjectId& id) const {
  const util::CowBox<ObjectState>* box = find_object(id);
  return box ? &**box : nullptr;
}

// Gives a writable state, or null when the heap holds no such object. It leaves the version alone,
// so a write that should count as a mutation needs count_mutation too.
ObjectState* Heap::get_mut(const ObjectId& id) {
  util::CowBox<ObjectState>* box = objects.find_mut(redirects.empty() ? id : canonical_id(id));
  return box ? &box->mut() : nullptr;
}

bool Heap::same_object(const ObjectId& a, const ObjectId& b) const {
  return canonical_id(a) == canonical_id(b);
}

// An object without an entry has version 0, and the merges below rely on the same reading.
std::uint64_t Heap::version(const ObjectId& id) const {
  const std::uint64_t* found = versions.find(redirects.empty() ? id : canonical_id(id));
  return found != nullptr ? *found : 0;
}

void Heap::count_mutation(const ObjectId& id, std::uint64_t times) {
  ObjectId key = redirects.empty() ? id : canonical_id(id);
  // No entry is made for zero mutations or for an object the heap does not hold.
  if (times == 0 || !objects.contains(key)) return;
  if (std::uint64_t* found = versions.find_mut(key)) {
    // The namespace qualifier is needed: inside this member an unqualified call would find the
    // member itself, not the free function that advances a counter.
    heap::count_mutation(*found, times);
  } else {
    std::uint64_t version = 0;
    heap::count_mutation(version, times);
    versions.insert_or_assign(std::move(key), version);
  }
}

const SceneState* Heap::scene(const ObjectId& scene_id) const {
  const util::CowBox<SceneState>* box = scenes.find(scene_id);
  return box ? &**box : nullptr;
}

SceneState* Heap::scene_mut(const ObjectId& scene_id) {
  util::CowBox<SceneState>* box = scenes.find_mut(scene_id);
  return box ? &box->mut() : nullptr;
}

// Merges the state into the one stored under the canonical identity. With none stored, it goes in
// as given and is not weakened as join_absent would do. Versions are not touched.
void Heap::join_object(const ObjectId& id, const ObjectState& state) {
  ObjectId key = canonical_id(id);
  if (const util::CowBox<ObjectState>* stored = objects.find(key)) {
    ObjectState joined = ObjectState::join(**stored, state);
    // An unchanged state keeps its box, so copies of this heap still share it.
    if (joined == **stored) return;
    *objects.find_mut(key) = util::CowBox<ObjectState>(std::move(joined));
    return;
  }
  objects.insert_or_assign(std::move(key), util::CowBox<ObjectState>(state));
}

void Heap::join_scene(const ObjectId& scene_id, const SceneState& state) {
  if (const util::CowBox<SceneState>* stored = scenes.find(scene_id)) {
    SceneState joined = SceneState::join(**stored, state);
    if (joined == **stored) return;
    *scenes.find_mut(scene_id) = util::CowBox<SceneState>(std::move(joined));
    return;
  }
  scenes.insert_or_assign(scene_id, util::CowBox<SceneState>(state));
}

// Marks as kManyMutations the version of every object held by both heaps whose count differs
// between them, a vanished entry included. A count going from 3 to 5 thus jumps to the fixed value
// and cannot keep climbing from pass to pass.
void Heap::widen_versions(const Heap& previous) {
  std::vector<ObjectId> changed;
  IdMap<std::uint64_t>::diff(
      previous.versions, versions, [](std::uint64_t a, std::uint64_t b) { return a == b; },
      [&](const ObjectId& id, const std::uint64_t*, const std::uint64_t* now) {
        if ((now == nullptr || *now != kManyMutations) && previous.objects.contains(id) &&
            objects.contains(id))
          changed.push_back(id);
      });
  // Written only after the comparison, which is still reading versions while it runs.
  for (const ObjectId& id : changed) versions.insert_or_assign(id, kManyMutations);
}

void Heap::share_with(const Heap& older) {
  objects.share_with(older.objects);
  redirects.share_with(older.redirects);
  relations.share_with(older.relations);
  scenes.share_with(older.scenes);
  versions.share_with(older.versions);
}

// ---- joining whole heaps

namespace {

enum class Mode : std::uint8_t { Join, Widen };

template <class State>
using Box = util::CowBox<State>;

// Whether widening the state with itself gives it back: only class candidates over the cap
// change (every other fact joins and widens to itself).
bool widens_to_itself(const ObjectState& state) {
  return !state.kind.is_known() || state.kind.names().size() <= KindSet::kWidenCap;
}
// Scene states are always widened in full, even when shared; combine still returns the first box
// if the result is equal.
bool widens_to_itself(const SceneState&) { return false; }

// The join (or widening) of two stored states; a result equal to the first keeps its box.
// Widening a state with itself can still cap its class candidates, so a shared state is kept
// as it is by a widening only when its candidates are within the cap.
template <class State>
Box<State> combine(const Box<State>& a, const Box<State>& b, Mode mode) {
  if (a.same_box(b) && (mode == Mode::Join || widens_to_itself(*a))) return a;
  State out = mode == Mode::Join ? State::join(*a, *b) : State::widen(*a, *b);
  // Only equality with the first input is tested. In a widening that is the earlier pass, so a
  // settled state goes on sharing its box from one pass to the next.
  if (out == *a) return a;
  return Box<State>(std::move(out));
}

Heap::IdMap<Relation> join_relations(const Heap::IdMap<Relation>& a,
                                     const Heap::IdMap<Relation>& b) {
  // For a key both hold, the first input's entry wins.
  return Heap::IdMap<Relation>::merge(
      a, b, [](const ObjectId&, const Relation& x, const Relation&) { return x; },
      [](const ObjectId&, const Relation& x) { return x; }, true, true);
}

Heap::IdMap<Box<SceneState>> join_scenes(const Heap::IdMap<Box<SceneState>>& a,
                                         const Heap::IdMap<Box<SceneState>>& b, Mode mode) {
  return Heap::IdMap<Box<SceneState>>::merge(
      a, b,
      [mode](const ObjectId&, const Box<SceneState>& x, const Box<SceneState>& y) {
        return combine(x, y, mode);
      },
      [](const ObjectId&, const Box<SceneState>& x) { return x; }, mode == Mode::Join, true);
}

// Whether `join_absent` gives the state back unchanged.
bool absent_join_keeps(const ObjectState& s) {
  // The facts tested here must be the same ones join_absent weakens or resets. One that is missing
  // here would let an object keep its box, and with it a certainty that does not hold on the other
  // path.
  const auto kept = [](TriState t) { return t != TriState::Yes; };
  return !s.target && kept(s.has_target) && kept(s.scene_root) && kept(s.scene_family) &&
         kept(s.foreground) && kept(s.saved_state) && kept(s.fixed_in_frame) &&
         kept(s.fixed_orientation);
}

// Objects of two heaps without redirects: every identity is its own group.
Heap::IdMap<Box<ObjectState>> join_plain_objects(const Heap::IdMap<Box<ObjectState>>& a,
                                                 const Heap::IdMap<Box<ObjectState>>& b,
                                                 Mode mode) {
  return Heap::IdMap<Box<ObjectState>>::merge(
      a, b,
      [mode](const ObjectId&, const Box<ObjectState>& x, const Box<ObjectState>& y) {
        return combine(x, y, mode);
      },
      [](const ObjectId&, const Box<ObjectState>& x) {
        // Objects of one branch meet every later branch of an if/elif chain: one already joined
        // as absent keeps its box, so its subtree stays shared and costs no copy.
        if (absent_join_keeps(*x)) return x;
        return Box<ObjectState>(ObjectState::join_absent(*x));
      },
      mode == Mode::Join, false, true);
}

// Objects and redirects of two heaps of which at least one merges identities.
void join_merged_objects(const Heap& a, const Heap& b, Mode mode, Heap& out) {
  // Every identity either heap knows of: object keys, redirect keys and their targets.
  std::vector<ObjectId> known;
  known.reserve(a.objects.size() + b.objects.size() +
                2 * (a.redirects.size() + b.redirects.size()));
  for (const Heap* h : {&a, &b}) {
    for (auto it = h->objects.begin(); it != h->objects.end(); ++it) known.push_back(it.key());
    for (auto it = h->redirects.begin(); it != h->redirects.end(); ++it) {
      known.push_back(it.key());
      known.push_back(it.value());
    }
  }
  // Sorted order does two jobs: the first member met of a group is its least, and the vectors
  // filled below come out ascending, as from_sorted needs.
  std::sort(known.begin(), known.end());
  known.erase(std::unique(known.begin(), known.end()), known.end());

  // Identities with the same canonical pair form one group, represented by its least member.
  std::map<std::pair<ObjectId, ObjectId>, ObjectId> first_of_group;
  std::vector<std::pair<ObjectId, ObjectId>> redirects;
  std::vector<std::pair<ObjectId, Box<ObjectState>>> objects;
  std::vector<std::pair<ObjectId, std::uint64_t>> versions;
  for (const ObjectId& x : known) {
    // Two identities end up merged only if both heaps merge them. If just the first heap redirects
    // B to A, A has the pair (A, A) and B has (A, B), so they become separate objects again, B
    // joining the first heap's state of A with the second heap's own B.
    auto [group, first] = first_of_group.try_emplace({a.canonical_id(x), b.canonical_id(x)}, x);
    if (!first) {
      // Each redirect leads straight to the representative, which is never redirected itself, so
      // the result has neither chains nor cycles.
      redirects.emplace_back(x, group->second);
      continue;  // the group's state was computed at its first member
    }
    // Both lookups follow their own heap's redirects. If neither finds a state, the identity is
    // known only from redirects and no object is stored for it.
    const ObjectState* sa = a.get(x);
    const ObjectState* sb = b.get(x);
    if (sa && sb) {
      objects.emplace_back(x, Box<ObjectState>(mode == Mode::Join ? ObjectState::join(*sa, *sb)
                                                                  : ObjectState::widen(*sa, *sb)));
      const std::uint64_t va = a.version(x);
      const std::uint64_t vb = b.version(x);
      // Under a join, 2 and 5 give 5; under a widening they give kManyMutations, and so do 0 and
      // 2, since a missing entry reads as 0.
      const std::uint64_t v = mode == Mode::Join ? std::max(va, vb)
                              : va == vb         ? va
                                                 : kManyMutations;
      if (v != 0) versions.emplace_back(x, v);
    } else if (sa || sb) {
      objects.emplace_back(x, Box<ObjectState>(ObjectState::join_absent(sa ? *sa : *sb)));
      if (const std::uint64_t v = sa ? a.version(x) : b.version(x); v != 0)
        versions.emplace_back(x, v);
    }
  }
  out.redirects = Heap::IdMap<ObjectId>::from_sorted(std::move(redirects));
  out.objects = Heap::IdMap<Box<ObjectState>>::from_sorted(std::move(objects));
  out.versions = Heap::IdMap<std::uint64_t>::from_sorted(std::move(versions));
}

// Versions of two heaps without redirects: the greater of two joins; a widening makes many a
// version that differs between two states of one object. An object one heap alone holds keeps
// its version, as its state is kept; a missing entry is version 0.
Heap::IdMap<std::uint64_t> join_plain_versions(const Heap& a, const Heap& b, Mode mode) {
  using Versions = Heap::IdMap<std::uint64_t>;
  // Handles versions with an entry on both sides and passes the others through. For a join that is
  // already final, as the greater of x and a missing 0 is x.
  Versions out = Versions::merge(
      a.versions, b.versions,
      [mode](const ObjectId&, std::uint64_t x, std::uint64_t y) {
        if (mode == Mode::Join) return std::max(x, y);
        return x == y ? x : kManyMutations;
      },
      [](const ObjectId&, std::uint64_t x) { return x; }, true, true);
  if (mode == Mode::Join) return out;
  std::vector<ObjectId> counted_on_one_side;
  // A widening has to revisit entries found on one side only. If both heaps hold the object but
  // only one counts 2 mutations, the versions are really 0 and 2, so the 2 passed through above
  // becomes kManyMutations. If only one heap holds the object, the 2 stays.
  Versions::diff(a.versions, b.versions, [](std::uint64_t x, std::uint64_t y) { return x == y; },
                 [&](const ObjectId& id, const std::uint64_t* x, const std::uint64_t* y) {
                   if ((x == nullptr || y == nullptr) && a.objects.contains(id) &&
                       b.objects.contains(id))
                     counted_on_one_side.push_back(id);
                 });
  for (const ObjectId& id : counted_on_one_side) out.insert_or_assign(id, kManyMutations);
  return out;
}

Heap join_heaps(const Heap& a, const Heap& b, Mode mode) {
  Heap out;
  out.parents_incomplete = a.parents_incomplete || b.parents_incomplete;
  // Without redirects, identities can be matched key by key and unchanged boxes reused, and the
  // result's redirects stay empty. A redirect on either side forces the regrouping, which builds a
  // new box for every object.
  if (a.redirects.empty() && b.redirects.empty()) {
    out.objects = join_plain_objects(a.objects, b.objects, mode);
    out.versions = join_plain_versions(a, b, mode);
  } else {
    join_merged_objects(a, b, mode, out);
  }
  // Relations and scenes are matched by their identities as stored, in both cases, without
  // following redirects.
  out.relations = join_relations(a.relations, b.relations);
  out.scenes = join_scenes(a.scenes, b.scenes, mode);
  return out;
}

}  // namespace

// Not fully symmetric: where the member lists of a scene differ, the first heap's order leads, and
// its entry wins for a relation both hold.
Heap Heap::join(const Heap& a, const Heap& b) { return join_heaps(a, b, Mode::Join); }

// The earlier pass must come first, since its states are the ones widened from and the ones whose
// boxes are kept.
Heap Heap::widen(const Heap& previous, const Heap& next) {
  return join_heaps(previous, next, Mode::Widen);
}

}  // namespace vesk::semantic::heap
