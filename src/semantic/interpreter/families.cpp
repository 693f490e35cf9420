// Scene and family heap operations, target generation and the family walks.
//
// Families may be cyclic (the code under analysis can build one) and very deep or wide, so every
// walk keeps an explicit stack and a visited set, and the restructuring of a removal computes
// which objects hold a removed descendant once, from the removed side.

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <unordered_map>

#include "semantic/interpreter/dispatch.hpp"
#include "semantic/interpreter/exec.hpp"
#include "semantic/interpreter/heap_ops.hpp"
#include "semantic/interpreter/inline.hpp"

namespace vesk::semantic::interpreter {

namespace {

using heap::ObjectState;
using heap::SceneState;
using IdSet = std::set<ObjectId>;

// A weak update of a flag towards Yes: Yes stays, anything else may now be Yes.
TriState widen_to_yes(TriState old) {
  return old == TriState::Yes ? TriState::Yes : TriState::Maybe;
}
// A weak update towards No: No stays, anything else may now be No.
TriState widen_to_no(TriState old) { return old == TriState::No ? TriState::No : TriState::Maybe; }

// A certain effect overwrites the flag, while an uncertain one only weakens it. With old No and
// value Yes, Present gives Yes and any other certainty gives Maybe, because the effect may not
// have happened. Callers pass Yes or No; a Maybe value would be treated as a step towards No.
TriState set_flag(TriState old, TriState value, Presence certainty) {
  if (certainty == Presence::Present) return value;
  return value == TriState::Yes ? widen_to_yes(old) : widen_to_no(old);
}

bool is_present(Presence certainty) { return certainty == Presence::Present; }

// The edge is stored on both sides, so the two sets must change together. It is added whatever the
// certainty, because an edge that may exist has to be walked. Only a certain link also enters
// `definite_children`, which decides what walk_family reports as Yes and what keep_safe_members
// may promote.
void link_child(const ObjectId& parent, const ObjectId& child, Presence certainty,
                AbstractState& state) {
  if (ObjectState* p = state.heap.get_mut(parent)) p->children.insert(child);
  if (ObjectState* c = state.heap.get_mut(child)) c->parents.insert(parent);
  if (is_present(certainty)) state.definite_children[parent].insert(child);
}

// The bias is opposite to link_child: the possible edge goes only when the removal is certain, but
// the definite edge goes in both cases. After an uncertain removal the child is therefore still a
// possible child and no longer a definite one.
void unlink_child(const ObjectId& parent, const ObjectId& child, Presence certainty,
                  AbstractState& state) {
  if (is_present(certainty)) {
    if (ObjectState* p = state.heap.get_mut(parent)) p->children.erase(child);
    if (ObjectState* c = state.heap.get_mut(child)) c->parents.erase(parent);
  }
  // Looking the parent up with find avoids creating an empty entry for a parent that has no
  // definite children.
  if (const auto it = state.definite_children.find(parent); it != state.definite_children.end())
    it->second.erase(child);
}

// The given objects and every object reachable from them through `children`.
IdSet possible_descendants(const Heap& heap, const std::vector<ObjectId>& roots) {
  IdSet visited;
  std::vector<ObjectId> stack(roots.rbegin(), roots.rend());
  while (!stack.empty()) {
    ObjectId id = std::move(stack.back());
    stack.pop_back();
    // This test ends the walk on a cycle and keeps a shared child from being expanded twice.
    if (!visited.insert(id).second) continue;
    // An id without a heap state stays in the result as a leaf, so the given roots are always part
    // of the answer.
    if (const ObjectState* s = heap.get(id)) {
      for (auto it = s->children.items().rbegin(); it != s->children.items().rend(); ++it)
        stack.push_back(*it);
    }
  }
  return visited;
}

// The objects (canonical) with a possible descendant in `removed`, found by walking the child
// edges backwards from the removed objects.
IdSet holders_of(const Heap& heap, const IdSet& removed) {
  // The reverse index is built in one pass over all child edges. The backward walk then answers
  // for every member at once, instead of searching below each member for a removed object.
  std::map<ObjectId, std::vector<ObjectId>> holders;  // canonical child -> canonical parents
  for (auto it = heap.objects.begin(); it != heap.objects.end(); ++it) {
    for (const ObjectId& child : it.value()->children)
      holders[heap.canonical_id(child)].push_back(it.key());
  }
  IdSet out;
  std::vector<ObjectId> stack;
  for (const ObjectId& id : removed) stack.push_back(heap.canonical_id(id));
  // Seeding `seen` with the removed ids keeps them from being pushed a second time when one
  // removed object is the parent of another.
  IdSet seen(stack.begin(), stack.end());
  while (!stack.empty()) {
    const ObjectId id = std::move(stack.back());
    stack.pop_back();
    const auto found = holders.find(id);
    if (found == holders.end()) continue;
    for (const ObjectId& parent : found->second) {
      // The parent is inserted before the `seen` test, so a removed object that holds another
      // removed object still counts as a holder.
      out.insert(parent);
      if (seen.insert(parent).second) stack.push_back(parent);
    }
  }
  return out;
}

// The member list after removing `removed`: a member that holds a removed descendant dissolves
// into its definite children, recursively; each object is placed at most once.
std::vector<ObjectId> keep_safe_members(const AbstractState& state,
                                        const std::vector<ObjectId>& members,
                                        const IdSet& removed) {
  const Heap& heap = state.heap;
  const IdSet holders = holders_of(heap, removed);
  std::vector<ObjectId> out;
  IdSet visited;
  // Members are pushed in reverse so that they pop in list order. For members [g, c], where g has
  // the definite children a and b, removing a finds g among the holders, expands it in place,
  // drops a and gives [b, c].
  std::vector<ObjectId> stack(members.rbegin(), members.rend());
  while (!stack.empty()) {
    ObjectId member = std::move(stack.back());
    stack.pop_back();
    if (!visited.insert(member).second) continue;
    // A removed member is dropped without being expanded. In scene_remove the removed set already
    // contains its possible descendants, so none of them could be kept through it.
    if (removed.contains(member)) continue;
    // A member with nothing removed below it stays whole. Its children are not listed separately,
    // because they are still reached through it.
    if (!holders.contains(heap.canonical_id(member))) {
      out.push_back(std::move(member));
      continue;
    }
    // Only definite children may take the place of a dissolved member, since a merely possible
    // child could otherwise become a scene member it never was. A holder without definite children
    // contributes nothing.
    if (const auto it = state.definite_children.find(member); it != state.definite_children.end()) {
      for (auto child = it->second.items().rbegin(); child != it->second.items().rend(); ++child)
        stack.push_back(*child);
    }
  }
  return out;
}

// Removes every occurrence and keeps the order of the rest. `id` must not refer to an element of
// `list`, because the elements are shifted while it is still being compared.
void erase_all(std::vector<ObjectId>& list, const ObjectId& id) {
  list.erase(std::remove(list.begin(), list.end(), id), list.end());
}

void record(InterpreterContext& context, const AllocationSite& site, RecordedEffect effect) {
  exec::record_event(context, site, std::move(effect));
}

}  // namespace

namespace heap_ops {

// The id depends only on the site, the call context and the cardinality, so two evaluations that
// agree on all three name the same abstract object.
ObjectId fresh_id(const InterpreterContext& context, const AllocationSite& site) {
  return ObjectId{site, heap::CallContextId{context.call_context},
                  exec::fresh_cardinality(context.position)};
}

// The state is joined rather than assigned, because fresh_id can return an id that the heap
// already holds, and facts from the earlier allocation must survive. A new object has no parent
// and is in no scene, so it starts as unreached by the family walk.
ObjectId alloc(InterpreterContext& context, const AllocationSite& site, KindSet kind,
               AbstractState& state) {
  const ObjectId id = fresh_id(context, site);
  ObjectState fresh;
  fresh.kind = kind;
  fresh.family_walk_unreached = TriState::Yes;
  state.heap.join_object(id, fresh);
  // `kind` is moved only here, after its copy has been stored in the new state.
  record(context, site, {RecordedEffect::Alloc{std::move(kind), id}});
  return id;
}

void save_state(InterpreterContext& context, const ObjectId& object, const AllocationSite& site,
                Presence certainty, AbstractState& state) {
  if (ObjectState* s = state.heap.get_mut(object))
    s->saved_state = set_flag(s->saved_state, TriState::Yes, certainty);
  record(context, site, {RecordedEffect::SaveState{object}});
}

void add_children(InterpreterContext& context, const ObjectId& parent,
                  const std::vector<ObjectId>& children, const AllocationSite& site,
                  Presence certainty, AbstractState& state) {
  bool changed = false;
  for (const ObjectId& child : children) {
    // Adding an object to itself creates no edge, but the attempt is still recorded as an event
    // below.
    if (parent != child) {
      link_child(parent, child, certainty, state);
      changed = true;
    }
    record(context, site, {RecordedEffect::AddChild{parent, child}});
  }
  // One walk after the whole batch is enough, as the family flags depend only on the final edges.
  // It is skipped when self-additions were all there was.
  if (changed) walk_family(context, state);
}

void add_child(InterpreterContext& context, const ObjectId& parent, const ObjectId& child,
               const AllocationSite& site, Presence certainty, AbstractState& state) {
  add_children(context, parent, {child}, site, certainty, state);
}

void remove_children(InterpreterContext& context, const ObjectId& parent,
                     const std::vector<ObjectId>& children, const AllocationSite& site,
                     Presence certainty, AbstractState& state) {
  for (const ObjectId& child : children) {
    unlink_child(parent, child, certainty, state);
    record(context, site, {RecordedEffect::RemoveChild{parent, child}});
  }
  // An uncertain removal needs the walk too: losing the definite edge can lower a child's family
  // flag from Yes to Maybe.
  if (!children.empty()) walk_family(context, state);
}

void remove_child(InterpreterContext& context, const ObjectId& parent, const ObjectId& child,
                  const AllocationSite& site, Presence certainty, AbstractState& state) {
  remove_children(context, parent, {child}, site, certainty, state);
}

void scene_add(InterpreterContext& context, const std::vector<ObjectId>& objects,
               const AllocationSite& site, bool reorders_existing, bool foreground,
               Presence certainty, AbstractState& state) {
  bool moved_existing = false;
  for (const ObjectId& object : objects) {
    const ObjectState* facts = state.heap.get(object);
    // Only a certain No, or an object without heap state, counts as absent. An object at Maybe is
    // not appended as new; it keeps its place unless the call reorders existing members.
    const bool absent = facts == nullptr || facts->scene_root == TriState::No;
    if (SceneState* scene = state.heap.scene_mut(context.scene_object)) {
      if (is_present(certainty)) {
        if (absent) {
          scene->members.push_back(object);
        } else if (reorders_existing) {
          // Erasing before appending moves the object to the end without a duplicate: re-adding a
          // to [a, b, c] gives [b, c, a].
          erase_all(scene->members, object);
          scene->members.push_back(object);
          moved_existing = true;
        }
      } else {
        // The addition may not have happened, so the object is listed at most once and existing
        // members are not moved. The order can no longer be relied on, even when the list itself
        // did not change.
        if (!ObjectId::is_in(object, scene->members)) scene->members.push_back(object);
        scene->members_order = TriState::Maybe;
      }
    }
    // The flags change after the list because `absent` is judged from the old `scene_root`. An
    // object given twice in one certain call is then seen as present the second time and is not
    // appended again.
    if (ObjectState* s = state.heap.get_mut(object)) {
      s->scene_root = set_flag(s->scene_root, TriState::Yes, certainty);
      if (foreground) s->foreground = set_flag(s->foreground, TriState::Yes, certainty);
    }
  }
  walk_family(context, state);
  record(context, site,
         {RecordedEffect::SceneAdd{objects, moved_existing, reorders_existing, foreground}});
}

void scene_remove(InterpreterContext& context, const std::vector<ObjectId>& objects,
                  const AllocationSite& site, Presence certainty, AbstractState& state) {
  // The closure follows possible children, so anything that may belong to the family of a removed
  // object counts as removed.
  const IdSet removed = possible_descendants(state.heap, objects);
  if (is_present(certainty)) {
    if (const SceneState* scene = state.heap.scene(context.scene_object)) {
      // The new list is computed first, while the old one is still in place, because the loop
      // below compares the two to find who lost membership.
      std::vector<ObjectId> kept = keep_safe_members(state, scene->members, removed);
      const std::set<ObjectId> kept_set(kept.begin(), kept.end());
      // Old members that were not kept are either removed themselves or groups that dissolved;
      // neither is a scene root any more.
      for (const ObjectId& old : scene->members) {
        if (kept_set.contains(old)) continue;
        if (ObjectState* s = state.heap.get_mut(old)) s->scene_root = TriState::No;
      }
      for (const ObjectId& member : kept) {
        ObjectState* s = state.heap.get_mut(member);
        // A kept object at No is a child promoted out of a dissolved group, so it becomes a root
        // in its own right. A kept member at Maybe stays at Maybe.
        if (s != nullptr && s->scene_root == TriState::No) s->scene_root = TriState::Yes;
      }
      state.heap.scene_mut(context.scene_object)->members = std::move(kept);
    }
  } else {
    // When the removal is uncertain the list stays as it is and no group dissolves. Roots among
    // the removed objects drop to Maybe, and a No stays No, since a removal cannot make anything a
    // root.
    for (const ObjectId& id : removed) {
      const ObjectState* s = state.heap.get(id);
      if (s != nullptr && s->scene_root != TriState::No)
        state.heap.get_mut(id)->scene_root = TriState::Maybe;
    }
    if (SceneState* scene = state.heap.scene_mut(context.scene_object))
      scene->members_order = TriState::Maybe;
  }
  walk_family(context, state);
  // The heap has been updated by now; the rest only produces records, which are wanted only while
  // recording is on.
  if (!context.recording_on) return;
  for (const ObjectId& object : objects) {
    const ObjectState* s = state.heap.get(object);
    // The parents are stored with the record as they stand after this removal. The removal changes
    // no parent edges, so they still show which groups hold the object.
    context.recording->scene_removals.push_back(
        SceneRemovalRecord{object, site, s != nullptr ? s->parents : ObjectSet{}, certainty});
  }
  record(context, site, {RecordedEffect::SceneRemove{objects}});
}

void update_reference_list(InterpreterContext& context, const ObjectId& old_object,
                           const ObjectId& new_object, Presence certainty, AbstractState& state) {
  if (SceneState* scene = state.heap.scene_mut(context.scene_object)) {
    auto& members = scene->members;
    if (is_present(certainty)) {
      const auto it = std::find(members.begin(), members.end(), old_object);
      // Replacing in place keeps the position, so the order stays as well known as before. If the
      // old object is not listed, the new one is appended and its true position is unknown.
      if (it != members.end()) {
        *it = new_object;
      } else {
        members.push_back(new_object);
        scene->members_order = TriState::Maybe;
      }
    } else {
      // The replacement may not have happened, so the old object stays listed beside the new one,
      // and the flags below move both towards Maybe.
      if (!ObjectId::is_in(new_object, members)) members.push_back(new_object);
      scene->members_order = TriState::Maybe;
    }
  }
  if (ObjectState* s = state.heap.get_mut(old_object))
    s->scene_root = set_flag(s->scene_root, TriState::No, certainty);
  if (ObjectState* s = state.heap.get_mut(new_object))
    s->scene_root = set_flag(s->scene_root, TriState::Yes, certainty);
  walk_family(context, state);
}

void mutate(InterpreterContext& context, const ObjectId& object, MutationKind kind,
            const AllocationSite& site, AbstractState& state) {
  // A mutation of unknown kind could have changed the z-index anywhere in the family, so it is
  // forgotten for all possible descendants and not just for the object.
  if (kind == MutationKind::Unknown) forget_family_z_index(state, object);
  if (ObjectState* s = state.heap.get_mut(object)) ++s->mutation_count;
  record(context, site, {RecordedEffect::Mutate{object, kind}});
}

// Nothing is known about what the call did, so each object loses its numeric facts and its target,
// and its flags fall back to Maybe. Child edges are left untouched.
void unknown_mutation(InterpreterContext& context, const std::vector<ObjectId>& objects,
                      bool includes_scene, const AllocationSite& site, AbstractState& state) {
  for (const ObjectId& id : objects) {
    ObjectState* object = state.heap.get_mut(id);
    if (object == nullptr) continue;
    for (auto fact : ObjectState::kNumericFacts) object->*fact = Num::unknown();
    ++object->mutation_count;
    object->target.reset();
    object->has_target = TriState::Maybe;
    object->saved_state = TriState::Maybe;
    // `suspend_updating` and `resume_updating` are such calls.
    if (object->updaters_suspended == TriState::No) object->updaters_suspended = TriState::Maybe;
  }
  // Without the scene among the affected values, membership cannot have changed, so the walk is
  // not needed. An empty object list then leaves no event at all, whereas a call that includes the
  // scene is recorded even without objects.
  if (!includes_scene) {
    if (objects.empty()) return;
    record(context, site, {RecordedEffect::UnknownMutation{objects, false}});
    return;
  }
  if (SceneState* scene = state.heap.scene_mut(context.scene_object))
    scene->members_order = TriState::Maybe;
  // The call may have added or removed any of these objects, so neither a Yes nor a No survives.
  // The walk has to come after this loop, as it starts from these flags.
  for (const ObjectId& id : objects) {
    if (ObjectState* object = state.heap.get_mut(id)) object->scene_root = TriState::Maybe;
  }
  walk_family(context, state);
  record(context, site, {RecordedEffect::UnknownMutation{objects, true}});
}

void register_updater(InterpreterContext& context, const std::optional<ObjectId>& target,
                      const UpdaterFact& updater, const AllocationSite& site,
                      AbstractState& state) {
  // An empty target means the updater belongs to the scene itself; the same convention sets the
  // last field of the recorded effect.
  if (target) {
    if (ObjectState* s = state.heap.get_mut(*target)) s->updaters.insert(updater);
  } else if (SceneState* scene = state.heap.scene_mut(context.scene_object)) {
    scene->updaters.insert(updater);
  }
  if (!context.recording_on) return;
  context.recording->updaters.push_back(
      UpdaterRegistration{CallbackFacts{}, target, updater, site, exec::event_certainty(context)});
  record(context, site, {RecordedEffect::RegisterUpdater{target, updater, !target}});
}

// The result has three cases. An unknown callback leaves the heap unchanged and reports Maybe,
// because it could match any updater. A known one reports Yes and is erased if it is registered,
// and No otherwise.
void remove_updater(InterpreterContext& context, const std::optional<ObjectId>& target,
                    const CallbackRef& callback, const AllocationSite& site, AbstractState& state) {
  TriState removed = TriState::Maybe;
  if (callback.kind() != CallbackRef::Kind::Unknown) {
    // Only the callback is compared, so all registrations of it go at once, whatever their other
    // facts.
    const auto matches = [&](const UpdaterFact& fact) { return fact.callback == callback; };
    // The lookup uses read-only access, so a removal that matches nothing never asks for a
    // writable state.
    const heap::UpdaterSet* live = nullptr;
    if (target) {
      if (const ObjectState* s = state.heap.get(*target)) live = &s->updaters;
    } else if (const SceneState* scene = state.heap.scene(context.scene_object)) {
      live = &scene->updaters;
    }
    removed = live != nullptr && std::any_of(live->begin(), live->end(), matches) ? TriState::Yes
                                                                                  : TriState::No;
    if (removed == TriState::Yes) {
      heap::UpdaterSet* set = nullptr;
      if (target) {
        // The pointer needs no null test here: `removed` is Yes only if this same object was found
        // in the heap above.
        set = &state.heap.get_mut(*target)->updaters;
      } else {
        set = &state.heap.scene_mut(context.scene_object)->updaters;
      }
      std::vector<UpdaterFact> keep;
      for (const UpdaterFact& fact : *set) {
        if (!matches(fact)) keep.push_back(fact);
      }
      *set = heap::UpdaterSet::from_unsorted(std::move(keep));
    }
  }
  if (!context.recording_on) return;
  context.recording->updater_removals.push_back(
      UpdaterRemoval{target, callback, site, removed, exec::event_certainty(context)});
  record(context, site, {RecordedEffect::RemoveUpdater{target, callback, !target}});
}

namespace {

// Identities hash by their site, their context and their cardinality.
struct IdHash {
  // All parts that fresh_id puts into an id take part, each mixed in by a multiplication that
  // wraps modulo 2^64. The last step folds high bits into the low ones.
  std::size_t operator()(const ObjectId& id) const {
    std::uint64_t h = id.site.file;
    h = h * 0x9E3779B97F4A7C15ull + id.site.start;
    h = h * 0x9E3779B97F4A7C15ull + id.site.end;
    h = h * 0x9E3779B97F4A7C15ull + id.context.hash();
    h = h * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(id.cardinality);
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

// The two marks are separate bits, so one map entry serves both walks; an object reached by both
// carries 3.
constexpr std::uint8_t kDefinitelyReached = 1;
constexpr std::uint8_t kPossiblyReached = 2;

}  // namespace

// Recomputes `scene_family` and `family_walk_unreached` from the scene members and the child
// edges. Call it after a change to members, `scene_root` or edges, otherwise these flags go stale.
// Without a scene state it changes nothing.
void walk_family(const InterpreterContext& context, AbstractState& state) {
  Heap& heap = state.heap;
  const SceneState* scene = heap.scene(context.scene_object);
  if (scene == nullptr) return;
  std::vector<ObjectId> definite;
  std::vector<ObjectId> possible;
  for (const ObjectId& member : scene->members) {
    const ObjectState* s = heap.get(member);
    if (s == nullptr) continue;
    // A member at Yes starts both walks, one at Maybe only the possible one. With root g at Yes, a
    // definite child a and a merely possible child b, a ends as Yes and b as Maybe.
    if (s->scene_root == TriState::Yes) definite.push_back(member);
    if (s->scene_root != TriState::No) possible.push_back(member);
  }
  // Every canonical identity the walks reach, with how surely; the walk runs after every change
  // of a family, so it keeps to hashing.
  std::unordered_map<ObjectId, std::uint8_t, IdHash> seen;
  seen.reserve(2 * (possible.size() + state.family_reached.size()));
  while (!definite.empty()) {
    ObjectId id = std::move(definite.back());
    definite.pop_back();
    // An existing entry keeps its flags, as try_emplace inserts the zero only for a new id.
    // Aliases of one object share the entry through the canonical id.
    std::uint8_t& flags = seen.try_emplace(heap.canonical_id(id), 0).first->second;
    if ((flags & kDefinitelyReached) != 0) continue;
    flags |= kDefinitelyReached;
    if (const auto it = state.definite_children.find(id); it != state.definite_children.end()) {
      for (const ObjectId& child : it->second) definite.push_back(child);
    }
  }
  while (!possible.empty()) {
    ObjectId id = std::move(possible.back());
    possible.pop_back();
    std::uint8_t& flags = seen.try_emplace(heap.canonical_id(id), 0).first->second;
    // Only this walk's own bit is tested. An object already marked by the definite walk must still
    // be expanded here, because it may have children that are only possible.
    if ((flags & kPossiblyReached) != 0) continue;
    flags |= kPossiblyReached;
    if (const ObjectState* s = heap.get(id)) {
      for (const ObjectId& child : s->children) possible.push_back(child);
    }
  }
  // Only objects reached now or by an earlier walk can change, and only changed ones are
  // written, so an unchanged object keeps the state it shares with earlier copies of the heap.
  for (const ObjectId& id : state.family_reached) seen.try_emplace(heap.canonical_id(id), 0);
  // Entries that came only from the earlier result have flags 0. They get No below, which is how
  // an object that left the scene's families loses its old flag.
  std::vector<ObjectId> reached;
  reached.reserve(seen.size());
  for (const auto& [id, flags] : seen) {
    const ObjectState* s = heap.get(id);
    if (s == nullptr) continue;
    TriState family = TriState::No;
    // The definite mark is tested first, since a definitely reached object normally carries the
    // possible mark as well.
    if ((flags & kDefinitelyReached) != 0) {
      family = TriState::Yes;
    } else if ((flags & kPossiblyReached) != 0) {
      family = TriState::Maybe;
    }
    if (family != TriState::No) reached.push_back(id);
    // Any object reached now gets Maybe here, even a definitely reached one; only an unreached
    // object gets Yes.
    const TriState unreached = family == TriState::No ? TriState::Yes : TriState::Maybe;
    if (s->scene_family != family || s->family_walk_unreached != unreached) {
      ObjectState* w = heap.get_mut(id);
      w->scene_family = family;
      w->family_walk_unreached = unreached;
    }
  }
  // The set is replaced, not extended, so objects that were just set to No are not revisited by
  // the next walk. The hash map has no useful order, hence the unsorted constructor.
  state.family_reached = ObjectSet::from_unsorted(std::move(reached));
  // Walks inside an inlined call count towards its work once they pass the free size, and then
  // with their full size rather than the excess.
  if (!context.inline_stack.empty() && context.recording != nullptr &&
      seen.size() > inlining::kFreeWalkSize)
    context.recording->inline_work += seen.size();
}

void forget_family_z_index(AbstractState& state, const ObjectId& object) {
  for (const ObjectId& member : dispatch::family_closure(state, object)) {
    const ObjectState* s = state.heap.get(member);
    // Testing first avoids requesting a writable state for members whose z-index is already
    // unknown.
    if (s != nullptr && !s->z_index.is_unknown()) state.heap.get_mut(member)->z_index = Num();
  }
}

// Copies only the kind and the numeric facts. Parents, children, updaters and scene flags stay at
// their defaults, as the derived object is not in any family yet. Without a source, not even the
// derivation is set.
ObjectState derived_object_state(const ObjectState* source, heap::RelationKind derivation) {
  ObjectState out;
  out.family_walk_unreached = TriState::Yes;
  if (source == nullptr) return out;
  out.kind = source->kind;
  dispatch::copy_numeric_facts(out, *source);
  out.derivation = derivation;
  return out;
}

void generate_target(InterpreterContext& context, const ObjectId& source,
                     const AllocationSite& site, Presence certainty, AbstractState& state) {
  const ObjectId target = fresh_id(context, site);
  // The derived state is a finished value before the join changes the heap. Joining matters
  // because a repeated evaluation of the site can give the same target id.
  state.heap.join_object(
      target, derived_object_state(state.heap.get(source), heap::RelationKind::GeneratedTarget));
  state.heap.relations.insert_or_assign(
      target, heap::Relation{source, heap::RelationKind::GeneratedTarget});
  // The certainty affects only `has_target`; `target` names the new object in either case.
  if (ObjectState* s = state.heap.get_mut(source)) {
    s->target = target;
    s->has_target = set_flag(s->has_target, TriState::Yes, certainty);
  }
  record(context, site, {RecordedEffect::GenerateTarget{source, target}});
}

// An empty optional means the method is not recognised, which callers must keep apart from a known
// set of channels.
std::optional<util::FlatSet<Channel>> builder_method_channels(std::string_view name) {
  // Only the part after the last dot counts, so "a.b.shift" is looked up as "shift", and a name
  // without a dot is used whole.
  const std::size_t dot = name.rfind('.');
  const std::string_view method = dot == std::string_view::npos ? name : name.substr(dot + 1);
  static constexpr std::string_view kPoints[] = {"flip",    "shift",   "scale",   "rotate",
                                                 "center",  "move_to", "next_to", "to_edge",
                                                 "stretch", "align_to"};
  if (std::find(std::begin(kPoints), std::end(kPoints), method) != std::end(kPoints))
    return util::FlatSet<Channel>{Channel::Points};
  if (method == "become") return util::FlatSet<Channel>{Channel::Points, Channel::Style};
  if (method == "set_fill" || method == "set_color" || method == "set_stroke")
    return util::FlatSet<Channel>{Channel::Style};
  if (method == "set_opacity") return util::FlatSet<Channel>{Channel::Opacity};
  return std::nullopt;
}

}  // namespace heap_ops

namespace dispatch {

// Ids are made canonical before the visited test, so aliases of one object appear once. The root
// comes first and is returned even without a heap state. Children follow last to first: a root r
// with children a and b gives r, b, a when neither has children.
std::vector<ObjectId> family_closure(const AbstractState& state, const ObjectId& root) {
  const Heap& heap = state.heap;
  std::vector<ObjectId> out;
  IdSet visited;
  std::vector<ObjectId> stack{heap.canonical_id(root)};
  while (!stack.empty()) {
    ObjectId id = std::move(stack.back());
    stack.pop_back();
    if (!visited.insert(id).second) continue;
    if (const ObjectState* s = heap.get(id)) {
      for (const ObjectId& child : s->children) stack.push_back(heap.canonical_id(child));
    }
    // The id is moved out only now, after the visited set has taken its own copy and the children
    // have been read.
    out.push_back(std::move(id));
  }
  return out;
}

}  // namespace dispatch

}  // namespace vesk::semantic::interpreter
