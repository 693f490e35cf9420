// Scene and family heap operations, target generation and the family walks.
//
// Families may be cyclic (the code under analysis can build one) and very deep or wide, so every
// walk keeps an explicit stack and a visited set, and the restructuring of a removal asks only
// of the members it walks whether they hold a removed descendant. A removal that restructures
// nothing, and the walk after it, look only at the removed objects' families.

#include <algorithm>
#include <iterator>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "knowledge/api_facts.hpp"
#include "python/call_arguments.hpp"
#include "semantic/interpreter/dispatch.hpp"
#include "semantic/interpreter/exec.hpp"
#include "semantic/interpreter/heap_ops.hpp"
#include "semantic/interpreter/inline.hpp"
#include "util/dotted_name.hpp"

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

TriState set_flag(TriState old, TriState value, Presence certainty) {
  if (certainty == Presence::Present) return value;
  return value == TriState::Yes ? widen_to_yes(old) : widen_to_no(old);
}

bool is_present(Presence certainty) { return certainty == Presence::Present; }

// A call may have taken off the updater the object's class attached to it as it was built.
void possibly_removed_own(ObjectState& object) {
  if (object.own_updater_removed == TriState::No) object.own_updater_removed = TriState::Maybe;
}

void link_child(const ObjectId& parent, const ObjectId& child, Presence certainty,
                AbstractState& state) {
  if (ObjectState* p = state.heap.get_mut(parent)) p->children.insert(child);
  if (ObjectState* c = state.heap.get_mut(child)) {
    c->parents.insert(parent);
  } else {
    state.heap.parents_incomplete = true;
  }
  if (!is_present(certainty)) return;
  const ObjectSet* linked = state.definite_children.find(parent);
  if (linked == nullptr) {
    state.definite_children.insert_or_assign(parent, ObjectSet{child});
  } else if (!linked->contains(child)) {
    state.definite_children.find_mut(parent)->insert(child);
  }
}

void unlink_child(const ObjectId& parent, const ObjectId& child, Presence certainty,
                  AbstractState& state) {
  if (is_present(certainty)) {
    if (ObjectState* p = state.heap.get_mut(parent)) p->children.erase(child);
    if (ObjectState* c = state.heap.get_mut(child)) c->parents.erase(parent);
  }
  const ObjectSet* linked = state.definite_children.find(parent);
  if (linked != nullptr && linked->contains(child))
    state.definite_children.find_mut(parent)->erase(child);
}

// Pushes the set's items last first, so that the stack gives them back in order.
void push_reversed(std::vector<ObjectId>& stack, const ObjectSet& items) {
  // One walk of the tree: a range insert would walk it once more to count.
  const std::size_t from = stack.size();
  stack.reserve(from + items.size());
  for (const ObjectId& id : items) stack.push_back(id);
  std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(from), stack.end());
}

// The given objects and every object reachable from them through `children`.
IdSet possible_descendants(const Heap& heap, const std::vector<ObjectId>& roots) {
  IdSet visited;
  std::vector<ObjectId> stack(roots.rbegin(), roots.rend());
  while (!stack.empty()) {
    ObjectId id = std::move(stack.back());
    stack.pop_back();
    if (!visited.insert(id).second) continue;
    if (const ObjectState* s = heap.get(id)) {
      push_reversed(stack, s->children);
    }
  }
  return visited;
}

// Whether an object holds a removed one: has a possible descendant (canonical, through
// `children`, one step or more) in `removed`. Asked of the members a removal walks, so it looks
// only into their families; a family found free of removed objects is free for every object in
// it, and is not looked into again.
class RemovalHolders {
 public:
  RemovalHolders(const Heap& heap, const IdSet& removed) : heap_(heap) {
    for (const ObjectId& id : removed) removed_.insert(heap.canonical_id(id));
  }

  bool holds(const ObjectId& id) {
    const ObjectId start = heap_.canonical_id(id);
    const ObjectState* own = heap_.get(start);
    // Most members have no children: nothing to remember for them.
    if (own == nullptr || own->children.empty() || free_.contains(start)) return false;
    std::unordered_set<ObjectId, heap::ObjectIdHash> visited;
    std::vector<ObjectId> stack;
    const auto push_children = [&](const ObjectState* s) {
      for (const ObjectId& child : s->children) stack.push_back(heap_.canonical_id(child));
    };
    push_children(own);
    while (!stack.empty()) {
      const ObjectId at = std::move(stack.back());
      stack.pop_back();
      if (removed_.contains(at)) return true;
      if (free_.contains(at) || !visited.insert(at).second) continue;
      if (const ObjectState* s = heap_.get(at)) push_children(s);
    }
    // What the start reaches reaches no more than it does.
    free_.insert(start);
    free_.insert(visited.begin(), visited.end());
    return false;
  }

 private:
  const Heap& heap_;
  std::unordered_set<ObjectId, heap::ObjectIdHash> removed_;
  std::unordered_set<ObjectId, heap::ObjectIdHash> free_;
};

// The member list after removing `removed`: a member that holds a removed descendant dissolves
// into its definite children, recursively; each object is placed at most once.
std::vector<ObjectId> keep_safe_members(const AbstractState& state, const heap::MemberList& members,
                                        const IdSet& removed) {
  RemovalHolders holders(state.heap, removed);
  std::vector<ObjectId> out;
  IdSet visited;
  std::vector<ObjectId> stack = members.to_vector();
  std::reverse(stack.begin(), stack.end());
  while (!stack.empty()) {
    ObjectId member = std::move(stack.back());
    stack.pop_back();
    if (!visited.insert(member).second) continue;
    if (removed.contains(member)) continue;
    if (!holders.holds(member)) {
      out.push_back(std::move(member));
      continue;
    }
    if (const ObjectSet* children = state.definite_children.find(member)) {
      push_reversed(stack, *children);
    }
  }
  return out;
}

using HashedIds = std::unordered_set<ObjectId, heap::ObjectIdHash>;

// The families of the objects an add puts in the scene, by canonical identity: what their
// `children` reach, the objects included. Where the add runs only if an object is not shown, no
// member holds that object when it runs: it is `unheld`, and a member's family is looked into
// without passing through it (unless it is in the family of another object added, which may be
// shown). The part the definite links reach is found only where the list holds any of it.
struct AddedFamilies {
  HashedIds objects;
  HashedIds possible;
  HashedIds unheld;
  HashedIds definite;
  // The objects of `possible` that may have a parent outside it.
  std::vector<ObjectId> entered;

  // What a member may hold, or be, that the add takes out of the list.
  bool taken(const ObjectId& id) const { return possible.contains(id) && !unheld.contains(id); }
  bool surely_taken(const ObjectId& id) const {
    return definite.contains(id) && !unheld.contains(id);
  }
};

AddedFamilies added_families(const Heap& heap, const std::vector<ObjectId>& objects,
                             bool unshown_only) {
  AddedFamilies out;
  HashedIds below;  // reached through a link from an object added
  // Each object with the parent it was reached from (none for an object added).
  std::vector<std::pair<ObjectId, std::optional<ObjectId>>> stack;
  for (const ObjectId& id : objects) {
    ObjectId canonical = heap.canonical_id(id);
    out.objects.insert(canonical);
    stack.emplace_back(std::move(canonical), std::nullopt);
  }
  while (!stack.empty()) {
    auto [id, from] = std::move(stack.back());
    stack.pop_back();
    if (from) below.insert(id);
    if (!out.possible.insert(id).second) continue;
    const ObjectState* s = heap.get(id);
    if (s == nullptr) continue;
    // Parents other than the one the walk came down from may stand outside the families (a
    // tree has none): the only ones whose holders the list is searched for.
    if (!(from && s->parents.size() == 1 && *s->parents.begin() == *from))
      out.entered.push_back(id);
    for (const ObjectId& child : s->children) stack.emplace_back(heap.canonical_id(child), id);
  }
  if (unshown_only) {
    for (const ObjectId& id : out.objects) {
      if (!below.contains(id)) out.unheld.insert(id);
    }
  }
  return out;
}

void add_definite_families(const AbstractState& state, const std::vector<ObjectId>& objects,
                           AddedFamilies& added) {
  std::vector<ObjectId> stack(objects.begin(), objects.end());
  while (!stack.empty()) {
    const ObjectId id = std::move(stack.back());
    stack.pop_back();
    if (!added.definite.insert(state.heap.canonical_id(id)).second) continue;
    if (const ObjectSet* children = state.definite_children.find(id)) {
      for (const ObjectId& child : *children) stack.push_back(child);
    }
  }
}

// Whether the member list may hold part of the added families other than the added objects
// themselves: a member in them, or a member above one of them. Going up through `parents` from
// the families finds every member above them unless the heap says otherwise; most adds are of
// new objects, which nothing holds.
bool list_holds_added(const Heap& heap, const heap::MemberList& members,
                      const AddedFamilies& added) {
  if (!heap.redirects.empty() || heap.parents_incomplete) return true;
  for (const ObjectId& id : added.possible) {
    if (!added.objects.contains(id) && members.contains(id) && added.taken(id)) return true;
  }
  std::vector<ObjectId> stack;
  for (const ObjectId& id : added.entered) {
    if (added.taken(id)) stack.push_back(id);
  }
  HashedIds visited;
  while (!stack.empty()) {
    const ObjectId id = std::move(stack.back());
    stack.pop_back();
    const ObjectState* s = heap.get(id);
    if (s == nullptr) continue;
    for (const ObjectId& parent : s->parents) {
      if (added.possible.contains(heap.canonical_id(parent)) || !visited.insert(parent).second)
        continue;
      const ObjectState* p = heap.get(parent);
      if (p == nullptr || !p->children.contains(id)) continue;
      if (members.contains(parent)) return true;
      stack.push_back(parent);
    }
  }
  return false;
}

// Whether the families added are trees of their own, shown through nothing else for sure: an
// added object has no parent, and each object below one has that one parent and is no member.
// Most adds are of such families: this tells without hashing that the list holds none of them.
bool families_are_own_trees(const Heap& heap, const heap::MemberList& members,
                            const std::vector<ObjectId>& objects) {
  if (!heap.redirects.empty() || heap.parents_incomplete) return false;
  std::vector<std::pair<ObjectId, ObjectId>> stack;  // an object, the parent it was reached from
  for (const ObjectId& id : objects) {
    const ObjectState* s = heap.get(id);
    if (s == nullptr) continue;
    // A cycle through an added object gives it a parent: none is walked into below.
    if (!s->parents.empty()) return false;
    for (const ObjectId& child : s->children) stack.emplace_back(child, id);
  }
  while (!stack.empty()) {
    const auto [id, from] = std::move(stack.back());
    stack.pop_back();
    const ObjectState* s = heap.get(id);
    if (s == nullptr) continue;
    if (s->parents.size() != 1 || !(*s->parents.begin() == from)) return false;
    if (members.contains(id)) return false;
    for (const ObjectId& child : s->children) stack.emplace_back(child, id);
  }
  return true;
}

// Whether a member holds part of the added families, one step down or more: through `children`
// (may), and through definite links (surely). A family found to hold none holds none for every
// object in it, and is not looked into again.
class AddedHolders {
 public:
  AddedHolders(const AbstractState& state, const AddedFamilies& added)
      : state_(state), added_(added) {}

  bool may_hold(const ObjectId& id) {
    const Heap& heap = state_.heap;
    const ObjectId start = heap.canonical_id(id);
    const ObjectState* own = heap.get(start);
    if (own == nullptr || own->children.empty() || free_.contains(start)) return false;
    std::unordered_set<ObjectId, heap::ObjectIdHash> visited;
    std::vector<ObjectId> stack;
    for (const ObjectId& child : own->children) stack.push_back(heap.canonical_id(child));
    while (!stack.empty()) {
      const ObjectId at = std::move(stack.back());
      stack.pop_back();
      if (added_.taken(at)) return true;
      if (added_.unheld.contains(at) || free_.contains(at) || !visited.insert(at).second) continue;
      if (const ObjectState* s = heap.get(at)) {
        for (const ObjectId& child : s->children) stack.push_back(heap.canonical_id(child));
      }
    }
    free_.insert(start);
    free_.insert(visited.begin(), visited.end());
    return false;
  }

  bool surely_holds(const ObjectId& id) const {
    const Heap& heap = state_.heap;
    HashedIds visited;
    std::vector<ObjectId> stack;
    const auto push_children = [&](const ObjectId& of) {
      if (const ObjectSet* children = state_.definite_children.find(of)) {
        for (const ObjectId& child : *children) stack.push_back(child);
      }
    };
    push_children(id);
    while (!stack.empty()) {
      const ObjectId at = std::move(stack.back());
      stack.pop_back();
      const ObjectId canonical = heap.canonical_id(at);
      if (added_.surely_taken(canonical)) return true;
      if (!added_.unheld.contains(canonical) && visited.insert(canonical).second)
        push_children(at);
    }
    return false;
  }

 private:
  const AbstractState& state_;
  const AddedFamilies& added_;
  std::unordered_set<ObjectId, heap::ObjectIdHash> free_;
};

// `Scene.add` first takes the families of the objects it adds out of the scene's list
// (`restructure_mobjects` over their `extract_mobject_family_members`, scene.py:530; the OpenGL
// renderer's `Scene.remove`, :567): a member of one leaves the list, and a member holding one
// dissolves into its other submobjects, recursively (`get_restructured_mobject_list`, :756). The
// added objects themselves are left to the add. Where a link or the add itself is not certain,
// what may change becomes unknown: a member may leave, a submobject may stand at the top.
void restructure_for_add(const std::vector<ObjectId>& objects, const ObjectId& scene_object,
                         Presence certainty, bool unshown_only, AbstractState& state) {
  Heap& heap = state.heap;
  const SceneState* scene = heap.scene(scene_object);
  if (scene == nullptr || scene->members.empty() || objects.empty()) return;
  if (families_are_own_trees(heap, scene->members, objects)) return;
  AddedFamilies added = added_families(heap, objects, unshown_only);
  if (!list_holds_added(heap, scene->members, added)) return;
  add_definite_families(state, objects, added);

  const bool sure = is_present(certainty);
  AddedHolders holders(state, added);
  std::vector<ObjectId> kept;
  HashedIds promoted;  // submobjects that now stand at the top for sure
  std::vector<ObjectId> surfacing;
  bool inexact = false;
  const auto may_leave = [&](const ObjectId& id) {
    if (ObjectState* s = heap.get_mut(id)) s->scene_root = TriState::Maybe;
    inexact = true;
  };
  const auto may_surface = [&](const ObjectId& id) {
    for (const ObjectId& part : possible_descendants(heap, {id})) {
      if (added.surely_taken(heap.canonical_id(part))) continue;
      const ObjectState* s = heap.get(part);
      if (s == nullptr || s->scene_root != TriState::No) continue;
      heap.get_mut(part)->scene_root = TriState::Maybe;
      surfacing.push_back(part);
    }
    inexact = true;
  };

  HashedIds visited;
  // Each entry with whether it stood in the list, or is a submobject of a member dissolved.
  std::vector<std::pair<ObjectId, bool>> stack;
  for (const ObjectId& id : scene->members) stack.emplace_back(id, true);
  std::reverse(stack.begin(), stack.end());
  while (!stack.empty()) {
    auto [member, from_list] = std::move(stack.back());
    stack.pop_back();
    const ObjectId canonical = heap.canonical_id(member);
    if (!visited.insert(canonical).second) continue;
    if (added.objects.contains(canonical)) {
      kept.push_back(std::move(member));
      continue;
    }
    if (added.taken(canonical)) {
      // Shown through the added object from now on, or else still at the top.
      if (sure && added.surely_taken(canonical)) continue;
      may_leave(member);
      kept.push_back(std::move(member));
      continue;
    }
    if (!holders.may_hold(member)) {
      if (!from_list) promoted.insert(canonical);
      kept.push_back(std::move(member));
      continue;
    }
    const ObjectState* s = heap.get(member);
    const ObjectSet* definite = state.definite_children.find(member);
    if (sure && holders.surely_holds(member)) {
      // Its definite submobjects take its place; any other it may have may stand at the top.
      std::vector<ObjectId> others;
      for (const ObjectId& child : s->children) {
        if (definite == nullptr || !definite->contains(child)) others.push_back(child);
      }
      for (const ObjectId& child : others) may_surface(child);
      if (definite != nullptr) {
        const std::size_t from = stack.size();
        for (const ObjectId& child : *definite) stack.emplace_back(child, false);
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(from), stack.end());
      }
      continue;
    }
    const ObjectSet children = s->children;
    may_leave(member);
    kept.push_back(member);
    for (const ObjectId& child : children) may_surface(child);
  }

  if (sure) {
    HashedIds kept_canonical;
    for (const ObjectId& id : kept) kept_canonical.insert(heap.canonical_id(id));
    for (const ObjectId& old : heap.scene(scene_object)->members) {
      if (kept_canonical.contains(heap.canonical_id(old))) continue;
      if (ObjectState* s = heap.get_mut(old)) s->scene_root = TriState::No;
    }
    for (const ObjectId& id : kept) {
      const ObjectState* s = heap.get(id);
      if (s != nullptr && s->scene_root == TriState::No && promoted.contains(heap.canonical_id(id)))
        heap.get_mut(id)->scene_root = TriState::Yes;
    }
    heap::MemberList& members = heap.scene_mut(scene_object)->members;
    if (!members.keep_subsequence(kept)) members = heap::MemberList(std::move(kept));
  }
  SceneState* writable = heap.scene_mut(scene_object);
  for (const ObjectId& id : surfacing) {
    if (!writable->members.contains(id)) writable->members.push_back(id);
  }
  if (inexact) writable->members_order = TriState::Maybe;
}

void record(InterpreterContext& context, const AllocationSite& site, RecordedEffect effect) {
  exec::record_event(context, site, std::move(effect));
}

// A certain removal and the family walk after it may redo only what changed (`FamilyShortcuts`).
bool shortcuts_on(const InterpreterContext& context) {
  return context.family_shortcuts == nullptr || context.family_shortcuts->on;
}

// A certain removal done in place: the removed members lose their places and their root flag,
// the rest of the list stays as it is, shared with the versions before it. That is what the
// full restructuring gives when no member holds a removed object (none dissolves), no member
// repeats, and every kept member is a root already (none has its flag set back to Yes); the
// holders are found by going up from the removed objects through `parents`, which leads to
// every parent unless the heap says otherwise. False, changing nothing, where any of that is not
// shown.
bool remove_members_in_place(const InterpreterContext& context, const IdSet& removed,
                             AbstractState& state) {
  if (!shortcuts_on(context) || !state.family_walk) return false;
  Heap& heap = state.heap;
  const FamilyWalkCache& last = *state.family_walk;
  if (!heap.redirects.empty() || heap.parents_incomplete || !last.heap.redirects.empty() ||
      !(last.scene == context.scene_object) || !last.members_rooted)
    return false;
  const SceneState* scene = heap.scene(context.scene_object);
  const SceneState* before = last.heap.scene(context.scene_object);
  if (scene == nullptr || before == nullptr || scene->members.repeats()) return false;
  const heap::MemberList& members = scene->members;

  // Every place held a root at the last walk; since then places were only appended, and no
  // member lost its root flag.
  const std::optional<std::vector<ObjectId>> appended = members.appended_to(before->members);
  if (!appended) return false;
  for (const ObjectId& id : *appended) {
    const ObjectState* s = heap.get(id);
    if (s != nullptr && s->scene_root == TriState::No) return false;
  }
  bool rooted = true;
  Heap::for_changed_objects(last.heap.objects, heap.objects,
                      [&](const ObjectId& id, const ObjectState* was, const ObjectState* now) {
                        if (!rooted || !members.contains(id)) return;
                        if (now == nullptr || (now->scene_root == TriState::No &&
                                               (was == nullptr || was->scene_root != TriState::No)))
                          rooted = false;
                      });
  if (!rooted) return false;

  // No member may hold a removed object: such a member would dissolve into its children.
  std::vector<ObjectId> stack(removed.begin(), removed.end());
  std::unordered_set<ObjectId, heap::ObjectIdHash> holders;
  while (!stack.empty()) {
    const ObjectId id = std::move(stack.back());
    stack.pop_back();
    const ObjectState* s = heap.get(id);
    if (s == nullptr) continue;
    for (const ObjectId& parent : s->parents) {
      if (removed.contains(parent)) continue;
      const ObjectState* p = heap.get(parent);
      if (p == nullptr || !p->children.contains(id) || !holders.insert(parent).second) continue;
      if (members.contains(parent)) return false;
      stack.push_back(parent);
    }
  }

  std::vector<ObjectId> gone;
  for (const ObjectId& id : removed) {
    if (members.contains(id)) gone.push_back(id);
  }
  for (const ObjectId& id : gone) {
    const ObjectState* s = heap.get(id);
    if (s != nullptr && s->scene_root != TriState::No) heap.get_mut(id)->scene_root = TriState::No;
  }
  if (!gone.empty()) heap.scene_mut(context.scene_object)->members.erase_all(gone);
  if (context.family_shortcuts != nullptr) ++context.family_shortcuts->removals_in_place;
  return true;
}

// Each of `news` may stand at the top of the scene now, in a place not known.
void possibly_rooted(const InterpreterContext& context, std::span<const ObjectId> news,
                     AbstractState& state) {
  Heap& heap = state.heap;
  if (heap.scene(context.scene_object) != nullptr) {
    SceneState* scene = heap.scene_mut(context.scene_object);
    for (const ObjectId& id : news) {
      if (!scene->members.contains(id)) scene->members.push_back(id);
    }
    scene->members_order = TriState::Maybe;
  }
  for (const ObjectId& id : news) {
    if (ObjectState* s = heap.get_mut(id))
      s->scene_root = set_flag(s->scene_root, TriState::Yes, Presence::Maybe);
  }
}

// A new object, one of `news` or one the analysis does not follow, may now stand where one of
// the old ones stood, which the analysis cannot tell: it may be in the scene, and each old one
// may have left the scene or its parents.
void replace_somewhere(const InterpreterContext& context, const std::vector<ObjectId>& olds,
                       std::span<const ObjectId> news, AbstractState& state) {
  Heap& heap = state.heap;
  for (const ObjectId& old : olds) {
    const ObjectState* s = heap.get(old);
    if (s == nullptr) continue;
    const ObjectSet parents = s->parents;
    for (const ObjectId& parent : parents) unlink_child(parent, old, Presence::Maybe, state);
    if (s->scene_root == TriState::Yes) heap.get_mut(old)->scene_root = TriState::Maybe;
  }
  possibly_rooted(context, news, state);
}

void replace_somewhere(const InterpreterContext& context, const std::vector<ObjectId>& olds,
                       const ObjectId& new_object, AbstractState& state) {
  replace_somewhere(context, olds, std::span<const ObjectId>(&new_object, 1), state);
}

}  // namespace

namespace heap_ops {

ObjectId fresh_id(const InterpreterContext& context, const AllocationSite& site) {
  return ObjectId{site, context.call_context, exec::fresh_cardinality(context.position)};
}

ObjectId alloc(InterpreterContext& context, const AllocationSite& site, KindSet kind,
               AbstractState& state) {
  const ObjectId id = fresh_id(context, site);
  ObjectState fresh;
  fresh.kind = kind;
  fresh.family_walk_unreached = TriState::Yes;
  state.heap.join_object(id, fresh);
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
    if (parent != child) {
      link_child(parent, child, certainty, state);
      changed = true;
    }
    // A possible child is a Maybe link, whatever the position: no reader takes it as made.
    if (is_present(certainty)) {
      record(context, site, {RecordedEffect::AddChild{parent, child}});
    } else {
      exec::record_possible_event(context, site, {RecordedEffect::AddChild{parent, child}});
    }
  }
  if (changed) walk_family(context, state);
}

void add_child(InterpreterContext& context, const ObjectId& parent, const ObjectId& child,
               const AllocationSite& site, Presence certainty, AbstractState& state) {
  add_children(context, parent, {child}, site, certainty, state);
}

void possibly_add_children(InterpreterContext& context, const std::vector<ObjectId>& parents,
                           const std::vector<ObjectId>& children, AbstractState& state) {
  // A child whose family may already hold the parent would close a cycle no run shows.
  const IdSet held = possible_descendants(state.heap, children);
  bool changed = false;
  for (const ObjectId& parent : parents) {
    if (held.contains(parent)) continue;
    for (const ObjectId& child : children) {
      link_child(parent, child, Presence::Maybe, state);
      changed = true;
    }
  }
  if (changed) walk_family(context, state);
}

void remove_children(InterpreterContext& context, const ObjectId& parent,
                     const std::vector<ObjectId>& children, const AllocationSite& site,
                     Presence certainty, AbstractState& state) {
  for (const ObjectId& child : children) {
    unlink_child(parent, child, certainty, state);
    record(context, site, {RecordedEffect::RemoveChild{parent, child}});
  }
  if (!children.empty()) walk_family(context, state);
}

void remove_child(InterpreterContext& context, const ObjectId& parent, const ObjectId& child,
                  const AllocationSite& site, Presence certainty, AbstractState& state) {
  remove_children(context, parent, {child}, site, certainty, state);
}

void scene_add(InterpreterContext& context, const std::vector<ObjectId>& objects,
               const AllocationSite& site, bool reorders_existing, bool foreground,
               Presence certainty, AbstractState& state, bool unshown_only) {
  bool moved_existing = false;
  restructure_for_add(objects, context.scene_object, certainty, unshown_only, state);
  // The scene and each object are copied out of shared storage only when they change.
  SceneState* scene = nullptr;
  const bool has_scene = state.heap.scene(context.scene_object) != nullptr;
  const auto writable_scene = [&] {
    if (scene == nullptr) scene = state.heap.scene_mut(context.scene_object);
    return scene;
  };
  for (const ObjectId& object : objects) {
    const ObjectState* facts = state.heap.get(object);
    const bool absent = facts == nullptr || facts->scene_root == TriState::No;
    if (has_scene) {
      if (is_present(certainty)) {
        if (absent) {
          writable_scene()->members.push_back(object);
        } else if (reorders_existing) {
          writable_scene()->members.erase_all(object);
          scene->members.push_back(object);
          moved_existing = true;
        }
      } else {
        const SceneState* now = scene != nullptr ? scene : state.heap.scene(context.scene_object);
        const bool member = now->members.contains(object);
        if (!member || now->members_order != TriState::Maybe) {
          SceneState* w = writable_scene();
          if (!member) w->members.push_back(object);
          w->members_order = TriState::Maybe;
        }
      }
    }
    if (facts == nullptr) continue;
    const TriState root = set_flag(facts->scene_root, TriState::Yes, certainty);
    const TriState front =
        foreground ? set_flag(facts->foreground, TriState::Yes, certainty) : facts->foreground;
    if (root == facts->scene_root && front == facts->foreground) continue;
    ObjectState* s = state.heap.get_mut(object);
    s->scene_root = root;
    s->foreground = front;
  }
  walk_family(context, state);
  record(context, site,
         {RecordedEffect::SceneAdd{objects, moved_existing, reorders_existing, foreground}});
}

void possibly_scene_add(InterpreterContext& context, const std::vector<ObjectId>& objects,
                        const AllocationSite& site, bool reorders_existing, bool foreground,
                        AbstractState& state, bool unshown_only) {
  const std::optional<Presence> around = context.certainty_override;
  context.certainty_override = Presence::Maybe;
  scene_add(context, objects, site, reorders_existing, foreground, Presence::Maybe, state,
            unshown_only);
  context.certainty_override = around;
}

namespace {

// The members once `removed` left them for certain, as `Scene.remove` restructures the list.
void remove_members(InterpreterContext& context, const IdSet& removed, AbstractState& state) {
  const SceneState* scene = state.heap.scene(context.scene_object);
  if (scene == nullptr || remove_members_in_place(context, removed, state)) return;
  std::vector<ObjectId> kept = keep_safe_members(state, scene->members, removed);
  std::vector<ObjectId> kept_sorted = kept;
  std::sort(kept_sorted.begin(), kept_sorted.end());
  for (const ObjectId& old : scene->members) {
    if (std::binary_search(kept_sorted.begin(), kept_sorted.end(), old)) continue;
    if (ObjectState* s = state.heap.get_mut(old)) s->scene_root = TriState::No;
  }
  // A kept member is copied out of shared storage only when its flag changes.
  for (const ObjectId& member : kept) {
    const ObjectState* s = state.heap.get(member);
    if (s != nullptr && s->scene_root == TriState::No)
      state.heap.get_mut(member)->scene_root = TriState::Yes;
  }
  // Mostly the removal only drops places: the list keeps the rest, shared with the versions
  // before it.
  heap::MemberList& members = state.heap.scene_mut(context.scene_object)->members;
  if (!members.keep_subsequence(kept)) members = heap::MemberList(std::move(kept));
}

// The objects of `removed` that were members may have left the scene, in an order no longer
// known. Only what changes is written: a removal repeated over the same members then copies
// nothing, and the family walk after it finds nothing to redo.
void maybe_remove_members(InterpreterContext& context, const IdSet& removed, AbstractState& state) {
  for (const ObjectId& id : removed) {
    const ObjectState* s = state.heap.get(id);
    if (s != nullptr && s->scene_root == TriState::Yes)
      state.heap.get_mut(id)->scene_root = TriState::Maybe;
  }
  const SceneState* scene = state.heap.scene(context.scene_object);
  if (scene != nullptr && scene->members_order != TriState::Maybe)
    state.heap.scene_mut(context.scene_object)->members_order = TriState::Maybe;
}

}  // namespace

void scene_remove(InterpreterContext& context, const std::vector<ObjectId>& objects,
                  const AllocationSite& site, Presence certainty, AbstractState& state) {
  const IdSet removed = possible_descendants(state.heap, objects);
  if (is_present(certainty)) {
    remove_members(context, removed, state);
  } else {
    maybe_remove_members(context, removed, state);
  }
  walk_family(context, state);
  if (!context.recording_on) return;
  SceneRemovalRecord& removal = context.recording->scene_removals.emplace_back(
      SceneRemovalRecord{site, objects, {}, certainty, {}});
  if (is_present(certainty)) {
    removal.parents.reserve(objects.size());
    removal.holding.reserve(objects.size());
    for (const ObjectId& object : objects) {
      const ObjectState* s = state.heap.get(object);
      removal.parents.push_back(s != nullptr ? s->parents : ObjectSet{});
      std::vector<ObjectId> holding;
      for (const ObjectId& parent : removal.parents.back()) {
        const ObjectSet* children = state.definite_children.find(parent);
        if (children != nullptr && children->contains(object)) holding.push_back(parent);
      }
      removal.holding.push_back(ObjectSet::from_unsorted(std::move(holding)));
    }
  }
  record(context, site, {RecordedEffect::SceneRemove{objects}});
}

void scene_bring_to_back(InterpreterContext& context, const std::vector<ObjectId>& objects,
                         Presence certainty, AbstractState& state) {
  // `Scene.remove`, which takes the objects' families out of the foreground too, then the
  // objects put before every member.
  const IdSet removed = possible_descendants(state.heap, objects);
  for (const ObjectId& id : removed) {
    const ObjectState* s = state.heap.get(id);
    if (s == nullptr) continue;
    const TriState front = set_flag(s->foreground, TriState::No, certainty);
    if (front != s->foreground) state.heap.get_mut(id)->foreground = front;
  }
  if (is_present(certainty)) {
    remove_members(context, removed, state);
    if (SceneState* scene = state.heap.scene_mut(context.scene_object)) {
      for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        scene->members.erase_all(*it);
        scene->members.push_front(*it);
      }
    }
  } else {
    maybe_remove_members(context, removed, state);
    if (state.heap.scene(context.scene_object) != nullptr) {
      SceneState* scene = state.heap.scene_mut(context.scene_object);
      for (const ObjectId& id : objects) {
        if (!scene->members.contains(id)) scene->members.push_back(id);
      }
    }
  }
  for (const ObjectId& id : objects) {
    const ObjectState* s = state.heap.get(id);
    if (s == nullptr) continue;
    const TriState root = set_flag(s->scene_root, TriState::Yes, certainty);
    if (root != s->scene_root) state.heap.get_mut(id)->scene_root = root;
  }
  walk_family(context, state);
}

void update_reference_list(InterpreterContext& context, const ObjectId& old_object,
                           const ObjectId& new_object, Presence certainty, AbstractState& state,
                           bool searches_families) {
  Heap& heap = state.heap;
  // Manim only warns when an object is to replace itself.
  if (heap.same_object(old_object, new_object)) return;
  const SceneState* scene = heap.scene(context.scene_object);
  const ObjectState* old_state = heap.get(old_object);
  const ObjectState* new_state = heap.get(new_object);
  const bool new_root = new_state != nullptr && new_state->scene_root == TriState::Yes;

  // Where the old object is found: among the members, which are looked at first, or in the
  // submobjects of the one parent that holds it in the scene.
  bool at_top = false;
  std::optional<ObjectId> holder;
  if (scene != nullptr && old_state != nullptr && is_present(certainty)) {
    if (old_state->scene_root == TriState::Yes) {
      at_top = scene->members.contains(old_object);
    } else if (searches_families && old_state->scene_root == TriState::No &&
               old_state->scene_family == TriState::Yes && heap.redirects.empty() &&
               !heap.parents_incomplete) {
      std::vector<ObjectId> shown;
      for (const ObjectId& parent : old_state->parents) {
        const ObjectState* p = heap.get(parent);
        if (p != nullptr && p->scene_family != TriState::No) shown.push_back(parent);
      }
      const ObjectSet* linked =
          shown.size() == 1 ? state.definite_children.find(shown.front()) : nullptr;
      if (linked != nullptr && linked->contains(old_object) &&
          heap.get(shown.front())->scene_family == TriState::Yes)
        holder = shown.front();
    }
  }
  if (at_top || holder) {
    // The new object is taken out of the list searched first, so that it stands there once.
    SceneState* writable = heap.scene_mut(context.scene_object);
    if (new_root) {
      writable->members.erase_all(new_object);
    } else if (writable->members.contains(new_object)) {
      writable->members_order = TriState::Maybe;
    }
    if (at_top) {
      writable->members.replace_first(old_object, new_object);
      heap.get_mut(old_object)->scene_root = TriState::No;
      if (ObjectState* s = heap.get_mut(new_object)) s->scene_root = TriState::Yes;
    } else {
      unlink_child(*holder, old_object, Presence::Present, state);
      link_child(*holder, new_object, Presence::Present, state);
      if (new_root) heap.get_mut(new_object)->scene_root = TriState::No;
    }
  } else if (!searches_families && is_present(certainty)) {
    // Taken out of the scene, the old object makes way for the new one added at the top.
    replace_somewhere(context, {old_object}, new_object, state);
    if (ObjectState* s = heap.get_mut(old_object)) s->scene_root = TriState::No;
    if (ObjectState* s = heap.get_mut(new_object)) s->scene_root = TriState::Yes;
  } else {
    replace_somewhere(context, {old_object}, new_object, state);
  }
  walk_family(context, state);
}

void possibly_replace(InterpreterContext& context, const std::vector<ObjectId>& olds,
                      const ObjectId& new_object, AbstractState& state) {
  replace_somewhere(context, olds, new_object, state);
  walk_family(context, state);
}

void replace_by_untracked(InterpreterContext& context, const std::vector<ObjectId>& olds,
                          const std::vector<ObjectId>& news, Presence certainty,
                          AbstractState& state, bool searches_families) {
  Heap& heap = state.heap;
  const SceneState* scene = heap.scene(context.scene_object);
  const ObjectState* old_state = olds.size() == 1 ? heap.get(olds.front()) : nullptr;
  // Manim only warns when an object is to replace itself.
  const bool may_be_old =
      old_state != nullptr && std::any_of(news.begin(), news.end(), [&](const ObjectId& id) {
        return heap.same_object(id, olds.front());
      });
  if (scene == nullptr || old_state == nullptr || may_be_old || !is_present(certainty)) {
    replace_somewhere(context, olds, news, state);
  } else if (old_state->scene_root == TriState::Yes && scene->members.contains(olds.front())) {
    // Its place holds what the analysis does not follow now, which may be one of `news` moved
    // there from where it stood.
    SceneState* writable = heap.scene_mut(context.scene_object);
    writable->members.erase_all(olds.front());
    heap.get_mut(olds.front())->scene_root = TriState::No;
    possibly_rooted(context, news, state);
  } else {
    replace_somewhere(context, olds, news, state);
    // Without a search of the families, an old object that is no member leaves the scene.
    if (!searches_families) heap.get_mut(olds.front())->scene_root = TriState::No;
  }
  walk_family(context, state);
}

void mutate(InterpreterContext& context, const ObjectId& object, MutationKind kind,
            const AllocationSite& site, AbstractState& state) {
  if (kind == MutationKind::Unknown) forget_family_z_index(state, object);
  state.heap.count_mutation(object);
  record(context, site, {RecordedEffect::Mutate{object, kind}});
}

void unknown_mutation(InterpreterContext& context, const std::vector<ObjectId>& objects,
                      bool includes_scene, const AllocationSite& site, AbstractState& state,
                      UpdatersTouched updaters) {
  exec::loosen_attributes(objects, state);
  for (const ObjectId& id : objects) {
    ObjectState* object = state.heap.get_mut(id);
    if (object == nullptr) continue;
    for (auto fact : ObjectState::kNumericFacts) object->*fact = Num::unknown();
    state.heap.count_mutation(id);
    object->target.reset();
    object->has_target = TriState::Maybe;
    object->saved_state = TriState::Maybe;
    // `suspend_updating` and `resume_updating` are such calls, and `clear_updaters`.
    if (updaters != UpdatersTouched::None && object->updaters_suspended == TriState::No)
      object->updaters_suspended = TriState::Maybe;
    if (updaters == UpdatersTouched::May) {
      if (!object->updaters.empty()) object->doubt_updaters();
      possibly_removed_own(*object);
    }
  }
  // A summary's unmodelled mutation takes no updater off where it is replayed: what this one may
  // take off follows it as clears that may run.
  const auto may_clear = [&] {
    if (updaters != UpdatersTouched::May || !context.summarizing) return;
    const std::optional<Presence> around = context.certainty_override;
    context.certainty_override = Presence::Maybe;
    for (const ObjectId& id : objects) {
      if (state.heap.get(id) != nullptr) record(context, site, {RecordedEffect::ClearUpdaters{id}});
    }
    context.certainty_override = around;
  };
  if (!includes_scene) {
    if (objects.empty()) return;
    record(context, site, {RecordedEffect::UnknownMutation{objects, false}});
    may_clear();
    return;
  }
  // Given the scene, the call may add or remove any of the objects: each becomes a possible
  // member, which the family walk starts from like any other.
  SceneState* scene = state.heap.scene_mut(context.scene_object);
  if (scene != nullptr) scene->members_order = TriState::Maybe;
  for (const ObjectId& id : objects) {
    ObjectState* object = state.heap.get_mut(id);
    if (object == nullptr) continue;
    object->scene_root = TriState::Maybe;
    if (scene != nullptr && !scene->members.contains(id)) scene->members.push_back(id);
  }
  walk_family(context, state);
  record(context, site, {RecordedEffect::UnknownMutation{objects, true}});
  may_clear();
}

void clear_updaters(InterpreterContext& context, const ObjectId& object, Presence certainty,
                    const AllocationSite& site, AbstractState& state) {
  if (certainty == Presence::Present) {
    if (ObjectState* s = state.heap.get_mut(object)) {
      s->updaters.clear();
      s->unseen_removals = TriState::No;
      s->kept_updaters.clear();
      s->own_updater_removed = TriState::Yes;
    }
  } else if (const ObjectState* s = state.heap.get(object); s != nullptr) {
    const bool unseen = !s->updaters.empty() && !s->updaters_doubted();
    if (unseen || s->own_updater_removed == TriState::No) {
      ObjectState* w = state.heap.get_mut(object);
      if (unseen) w->doubt_updaters();
      possibly_removed_own(*w);
    }
  }
  record(context, site, {RecordedEffect::ClearUpdaters{object}});
}

std::vector<ObjectId> updater_method_reach(const AbstractState& state, std::vector<ObjectId> roots,
                                           std::string_view method, const python::Call& call) {
  namespace api = knowledge::api;
  if (!api::recurses_into_family(method)) return roots;
  const python::Expr* recursive = python::argument_for(call, api::kRecursiveParameter, 0).value;
  const auto* literal =
      recursive == nullptr ? nullptr : python::node_as<python::Constant>(recursive);
  if (literal != nullptr && literal->value_kind == python::ConstantKind::False) return roots;
  return dispatch::family_closure(state, roots);
}

void possibly_touch_updaters(InterpreterContext& context, const std::vector<ObjectId>& objects,
                             bool removes, const AllocationSite& site, AbstractState& state) {
  const std::optional<Presence> around = context.certainty_override;
  context.certainty_override = Presence::Maybe;
  for (const ObjectId& id : objects) {
    const ObjectState* seen = state.heap.get(id);
    if (seen == nullptr) continue;
    if (removes) {
      const bool held = !seen->updaters.empty();
      const bool unseen = held && !seen->updaters_doubted();
      if (unseen || seen->own_updater_removed == TriState::No) {
        ObjectState* s = state.heap.get_mut(id);
        if (unseen) s->doubt_updaters();
        possibly_removed_own(*s);
      }
      if (held) record(context, site, {RecordedEffect::ClearUpdaters{id}});
    } else if (seen->updaters_suspended != TriState::Maybe) {
      state.heap.get_mut(id)->updaters_suspended = TriState::Maybe;
    }
  }
  context.certainty_override = around;
}

void register_updater(InterpreterContext& context, const std::optional<ObjectId>& target,
                      const UpdaterFact& updater, const AllocationSite& site,
                      AbstractState& state) {
  if (target) {
    if (ObjectState* s = state.heap.get_mut(*target)) {
      s->updaters.insert(updater);
      // Attached after whatever may have taken the others off, where the call surely runs.
      if (s->unseen_removals != TriState::No && exec::event_certainty(context) == Presence::Present)
        s->kept_updaters.insert(updater);
    }
  } else if (SceneState* scene = state.heap.scene_mut(context.scene_object)) {
    scene->updaters.insert(updater);
  }
  if (!context.recording_on) return;
  context.recording->updaters.push_back(
      UpdaterRegistration{CallbackFacts{}, target, updater, site, exec::event_certainty(context)});
  record(context, site, {RecordedEffect::RegisterUpdater{target, updater, !target}});
}

namespace {

// Orders updater facts by their callback alone, which their order begins with: it finds the
// facts of one callback in the set.
struct SameCallback {
  const CallbackRef& callback;
  friend std::strong_ordering operator<=>(const SameCallback& probe, const UpdaterFact& fact) {
    return probe.callback <=> fact.callback;
  }
  friend bool operator==(const SameCallback& probe, const UpdaterFact& fact) {
    return probe.callback == fact.callback;
  }
};

}  // namespace

void remove_updater(InterpreterContext& context, const std::optional<ObjectId>& target,
                    const CallbackRef& callback, const AllocationSite& site, AbstractState& state,
                    bool may_be_own) {
  TriState removed = TriState::Maybe;
  if (callback.kind() != CallbackRef::Kind::Unknown) {
    const SameCallback matches{callback};
    const heap::UpdaterSet* live = nullptr;
    if (target) {
      if (const ObjectState* s = state.heap.get(*target)) live = &s->updaters;
    } else if (const SceneState* scene = state.heap.scene(context.scene_object)) {
      live = &scene->updaters;
    }
    removed = live != nullptr && live->find(matches) != nullptr ? TriState::Yes : TriState::No;
    if (removed == TriState::Yes) {
      heap::UpdaterSet* set = nullptr;
      heap::UpdaterSet* kept = nullptr;
      if (target) {
        ObjectState* s = state.heap.get_mut(*target);
        set = &s->updaters;
        kept = &s->kept_updaters;
      } else {
        set = &state.heap.scene_mut(context.scene_object)->updaters;
      }
      // Each fact taken out alone: the rest of the set stays shared with the states before.
      while (const UpdaterFact* fact = set->find(matches)) set->erase(UpdaterFact(*fact));
      if (kept != nullptr) {
        while (const UpdaterFact* fact = kept->find(matches)) kept->erase(UpdaterFact(*fact));
      }
    }
  } else if (target) {
    // A callback not known may be any of them, the target's own (`t.update_path`) too.
    const auto touches_own = [&](const ObjectState& s) {
      return may_be_own && s.own_updater_removed == TriState::No;
    };
    if (const ObjectState* s = state.heap.get(*target);
        s != nullptr && ((!s->updaters.empty() && !s->updaters_doubted()) || touches_own(*s))) {
      ObjectState* w = state.heap.get_mut(*target);
      if (!w->updaters.empty()) w->doubt_updaters();
      if (touches_own(*w)) possibly_removed_own(*w);
    }
  }
  if (!context.recording_on) return;
  context.recording->updater_removals.push_back(
      UpdaterRemoval{target, callback, site, removed, exec::event_certainty(context)});
  record(context, site, {RecordedEffect::RemoveUpdater{target, callback, !target}});
}

void remove_own_updater(const ObjectId& target, Presence certainty, AbstractState& state) {
  if (ObjectState* s = state.heap.get_mut(target))
    s->own_updater_removed = set_flag(s->own_updater_removed, TriState::Yes, certainty);
}

void attach_own_updater(const ObjectId& target, Presence certainty, AbstractState& state) {
  const ObjectState* s = state.heap.get(target);
  if (s == nullptr) return;
  const TriState removed = set_flag(s->own_updater_removed, TriState::No, certainty);
  if (removed != s->own_updater_removed) state.heap.get_mut(target)->own_updater_removed = removed;
}

void switch_updating(const ObjectId& target, TriState suspended, Presence certainty,
                     AbstractState& state) {
  const ObjectState* s = state.heap.get(target);
  if (s == nullptr) return;
  const TriState now = set_flag(s->updaters_suspended, suspended, certainty);
  if (now != s->updaters_suspended) state.heap.get_mut(target)->updaters_suspended = now;
}

namespace {

constexpr std::uint8_t kDefinitelyReached = 1;
constexpr std::uint8_t kPossiblyReached = 2;

}  // namespace

namespace {

using Reached = util::PersistentMap<ObjectId, std::uint8_t>;

TriState family_flag(std::uint8_t flags) {
  if ((flags & kDefinitelyReached) != 0) return TriState::Yes;
  if ((flags & kPossiblyReached) != 0) return TriState::Maybe;
  return TriState::No;
}

// Writes the flags a walk gives the object `s` (its state in `heap`), where they differ.
void write_family_flags(Heap& heap, const ObjectId& id, const ObjectState* s, TriState family) {
  const TriState unreached = family == TriState::No ? TriState::Yes : TriState::Maybe;
  if (s->scene_family != family || s->family_walk_unreached != unreached) {
    ObjectState* w = heap.get_mut(id);
    w->scene_family = family;
    w->family_walk_unreached = unreached;
  }
}

// No, Maybe, Yes: the order in which a scene root flag only widens the family.
int root_rank(TriState t) { return t == TriState::No ? 0 : (t == TriState::Maybe ? 1 : 2); }

// Whether `now` keeps every child of `was` (none when null); the children it gained are
// appended to `gained` when given. Versions of one set cost what they differ in, not their size.
bool only_gained(const ObjectSet* was, const ObjectSet& now, std::vector<ObjectId>* gained) {
  if (was == nullptr) {
    if (gained != nullptr) gained->insert(gained->end(), now.begin(), now.end());
    return true;
  }
  bool kept = true;
  ObjectSet::diff(*was, now, [&](const ObjectId& child, bool in_was) {
    if (in_was) {
      kept = false;
    } else if (gained != nullptr) {
      gained->push_back(child);
    }
  });
  return kept;
}

void remember_walk(const InterpreterContext& context, AbstractState& state, Reached reached,
                   bool reached_exact, bool members_rooted) {
  state.family_walk = util::CowBox<FamilyWalkCache>(
      FamilyWalkCache{context.scene_object, state.heap, state.definite_children, std::move(reached),
                      state.family_reached, reached_exact, members_rooted});
}

// The walk redone from the last one, when everything that changed since can only have widened
// the family: members appended (or moved to the end, as adding a member again does), roots made
// surer, edges and objects added. Gives the flags, the reached set and the count of identities
// the full walk would, and false where it cannot tell.
bool walk_family_from_last(const InterpreterContext& context, AbstractState& state) {
  if (!shortcuts_on(context) || !state.family_walk) return false;
  const FamilyWalkCache& last = *state.family_walk;
  Heap& heap = state.heap;
  if (!(last.scene == context.scene_object) || !heap.redirects.empty() ||
      !last.heap.redirects.empty())
    return false;
  const SceneState* before = last.heap.scene(context.scene_object);
  const SceneState* scene = heap.scene(context.scene_object);
  if (before == nullptr || scene == nullptr) return false;
  // Nothing the walk reads changed since: it would reach and write what it did then.
  if (heap.objects.same_root(last.heap.objects) && heap.scenes.same_root(last.heap.scenes) &&
      state.definite_children.same_root(last.definite_children)) {
    if (!context.inline_stack.empty() && context.recording != nullptr &&
        last.reached.size() > inlining::kFreeWalkSize)
      context.recording->inline_work += last.reached.size();
    return true;
  }
  // The walk reads which objects the list holds, not their order: a place dropped from an
  // object the list still holds changes nothing. Where the last walk found a place holding no
  // root, that place may be the one dropped: the full walk tells.
  std::optional<heap::MemberList::Edit> edit = scene->members.edited_from(before->members);
  if (!edit) return false;
  const bool moved = !edit->removed.empty();
  if (moved && (!shortcuts_on(context) || !last.members_rooted)) return false;
  for (const ObjectId& id : edit->removed) {
    if (!scene->members.contains(id)) return false;
  }
  const std::vector<ObjectId>* appended = &edit->appended;
  const IdSet new_members(appended->begin(), appended->end());
  const bool reached_exact =
      last.reached_exact && state.family_reached.same_version(last.family_reached);
  bool members_rooted = last.members_rooted;

  std::vector<ObjectId> definite;
  std::vector<ObjectId> possible;
  Reached reached = last.reached;
  const auto flags_of = [&](const ObjectId& id) -> std::uint8_t {
    const std::uint8_t* f = reached.find(id);
    return f != nullptr ? *f : 0;
  };

  // Definite edges: none may have gone; a new one from a definitely reached parent leads on.
  // Only the parents whose links differ are looked at.
  const DefiniteChildren& new_edges = state.definite_children;
  bool edges_widen = true;
  DefiniteChildren::diff(
      last.definite_children, new_edges,
      [](const ObjectSet& a, const ObjectSet& b) { return a == b; },
      [&](const ObjectId& parent, const ObjectSet* was, const ObjectSet* now) {
        if (!edges_widen) return;
        const bool leads_on = (flags_of(parent) & kDefinitelyReached) != 0;
        if (now == nullptr || !only_gained(was, *now, leads_on ? &definite : nullptr))
          edges_widen = false;
      });
  if (!edges_widen) return false;

  // Objects: none may have gone, lost a child or become a less sure root; a root made surer must
  // be an appended member. A possibly reached object leads on through its new children.
  std::vector<ObjectId> changed;
  bool widens = true;
  Heap::for_changed_objects(
      last.heap.objects, heap.objects, [&](const ObjectId& id, const ObjectState* prior, const ObjectState* now) {
        if (!widens) return;
        if (now == nullptr) {
          widens = false;
          return;
        }
        const ObjectState& after = *now;
        const TriState root_before = prior != nullptr ? prior->scene_root : TriState::No;
        const bool leads_on = (flags_of(id) & kPossiblyReached) != 0;
        if (root_rank(after.scene_root) < root_rank(root_before) ||
            (after.scene_root != root_before && !new_members.contains(id)) ||
            !only_gained(prior != nullptr ? &prior->children : nullptr, after.children,
                         leads_on ? &possible : nullptr)) {
          widens = false;
          return;
        }
        // A place that held an object without a state holds one now.
        if (prior == nullptr && after.scene_root == TriState::No && scene->members.contains(id))
          members_rooted = false;
        changed.push_back(id);
      });
  if (!widens) return false;

  for (const ObjectId& member : *appended) {
    const ObjectState* s = heap.get(member);
    if (s == nullptr) continue;
    if (s->scene_root == TriState::No) members_rooted = false;
    if (s->scene_root == TriState::Yes) definite.push_back(member);
    if (s->scene_root != TriState::No) possible.push_back(member);
  }
  while (!definite.empty()) {
    ObjectId id = std::move(definite.back());
    definite.pop_back();
    const std::uint8_t flags = flags_of(id);
    if ((flags & kDefinitelyReached) != 0) continue;
    reached.insert_or_assign(id, flags | kDefinitelyReached);
    changed.push_back(id);
    if (const ObjectSet* children = new_edges.find(id)) {
      for (const ObjectId& child : *children) definite.push_back(child);
    }
  }
  while (!possible.empty()) {
    ObjectId id = std::move(possible.back());
    possible.pop_back();
    const std::uint8_t flags = flags_of(id);
    if ((flags & kPossiblyReached) != 0) continue;
    reached.insert_or_assign(id, flags | kPossiblyReached);
    changed.push_back(id);
    if (const ObjectState* s = heap.get(id)) {
      for (const ObjectId& child : s->children) possible.push_back(child);
    }
  }

  // The full walk rewrites everything it reaches; what it reached before and did not change
  // still holds the flags it wrote then.
  for (const ObjectId& id : changed) {
    const std::uint8_t flags = flags_of(id);
    if (flags == 0) continue;
    const ObjectState* s = heap.get(id);
    if (s == nullptr) continue;
    write_family_flags(heap, id, s, family_flag(flags));
    state.family_reached.insert(id);
  }
  if (!context.inline_stack.empty() && context.recording != nullptr &&
      reached.size() > inlining::kFreeWalkSize)
    context.recording->inline_work += reached.size();
  if (context.family_shortcuts != nullptr) {
    ++context.family_shortcuts->widening_walks;
    if (moved) ++context.family_shortcuts->moved_member_walks;
  }
  remember_walk(context, state, std::move(reached), reached_exact, members_rooted);
  return true;
}

// The flags the last walk left on an object (none when it did not reach it).
std::uint8_t flags_in(const Reached& reached, const ObjectId& id) {
  const std::uint8_t* f = reached.find(id);
  return f != nullptr ? *f : 0;
}

// What changed since the last walk, when it can only have narrowed the family.
struct Narrowing {
  std::vector<ObjectId> lost;     // objects that may have lost a root
  std::vector<ObjectId> changed;  // objects whose state changed
  bool members_rooted = true;
};

// The objects that may have lost a root since the last walk: the places dropped from the list
// (`dropped`) and those whose root flag narrowed. None where anything else changed: a root made
// surer, a child list changed, an object gone, a new object that is a root or was reached.
std::optional<Narrowing> narrowing_since(const FamilyWalkCache& last, const Heap& heap,
                                         const heap::MemberList& members,
                                         std::vector<ObjectId> dropped) {
  Narrowing out{std::move(dropped), {}, last.members_rooted};
  bool narrows = true;
  Heap::for_changed_objects(last.heap.objects, heap.objects,
                      [&](const ObjectId& id, const ObjectState* was, const ObjectState* now) {
                        if (!narrows) return;
                        if (now == nullptr) {
                          narrows = false;
                          return;
                        }
                        const ObjectState& after = *now;
                        if (was == nullptr) {
                          // A new object is no root and nothing reached leads to it (a reached
                          // parent's children would have changed, or it was reached without a
                          // state).
                          if (after.scene_root != TriState::No || last.reached.contains(id))
                            narrows = false;
                          if (members.contains(id)) out.members_rooted = false;
                          return;
                        }
                        const ObjectState& prior = *was;
                        if (root_rank(after.scene_root) > root_rank(prior.scene_root) ||
                            !(after.children == prior.children)) {
                          narrows = false;
                          return;
                        }
                        if (after.scene_root != prior.scene_root) {
                          out.lost.push_back(id);
                          if (after.scene_root == TriState::No && members.contains(id))
                            out.members_rooted = false;
                        }
                        out.changed.push_back(id);
                      });
  if (!narrows) return std::nullopt;
  return out;
}

using Ids = std::unordered_set<ObjectId, heap::ObjectIdHash>;

// What the lost roots reached by one kind of reach (`bit`), on its own edges: the definite
// children for a definite reach, every child for a possible one. False where an object there
// has no state, whose parents would lead to everything that may reach it from outside.
bool affected_by(std::uint8_t bit, const std::vector<ObjectId>& lost, const Reached& last,
                 const Heap& heap, const DefiniteChildren& edges, Ids& out) {
  std::vector<ObjectId> stack;
  for (const ObjectId& id : lost) {
    if ((flags_in(last, id) & bit) != 0) stack.push_back(id);
  }
  while (!stack.empty()) {
    ObjectId id = std::move(stack.back());
    stack.pop_back();
    if ((flags_in(last, id) & bit) == 0 || out.contains(id)) continue;
    const ObjectState* s = heap.get(id);
    if (s == nullptr) return false;
    out.insert(id);
    if (bit == kDefinitelyReached) {
      if (const ObjectSet* children = edges.find(id)) {
        for (const ObjectId& child : *children) stack.push_back(child);
      }
    } else {
      for (const ObjectId& child : s->children) stack.push_back(child);
    }
  }
  return true;
}

// Within one affected part, the objects a root or an outside parent still reaches by the reach
// of `bit`, and what they lead to there.
Ids still_reached(std::uint8_t bit, const Ids& part, const heap::MemberList& members,
                  const Reached& last, const Heap& heap, const DefiniteChildren& edges) {
  Ids out;
  std::vector<ObjectId> stack;
  const auto leads_to = [&](const ObjectId& parent, const ObjectId& child) {
    if (bit == kDefinitelyReached) {
      const ObjectSet* children = edges.find(parent);
      return children != nullptr && children->contains(child);
    }
    const ObjectState* p = heap.get(parent);
    return p != nullptr && p->children.contains(child);
  };
  for (const ObjectId& id : part) {
    const ObjectState* s = heap.get(id);
    bool kept =
        members.contains(id) && (bit == kDefinitelyReached ? s->scene_root == TriState::Yes
                                                           : s->scene_root != TriState::No);
    for (auto parent = s->parents.begin(); !kept && parent != s->parents.end(); ++parent) {
      kept = !part.contains(*parent) && (flags_in(last, *parent) & bit) != 0 &&
             leads_to(*parent, id);
    }
    if (kept) stack.push_back(id);
  }
  while (!stack.empty()) {
    ObjectId id = std::move(stack.back());
    stack.pop_back();
    if (!out.insert(id).second) continue;
    if (bit == kDefinitelyReached) {
      if (const ObjectSet* children = edges.find(id)) {
        for (const ObjectId& child : *children) {
          if (part.contains(child)) stack.push_back(child);
        }
      }
    } else {
      for (const ObjectId& child : heap.get(id)->children) {
        if (part.contains(child)) stack.push_back(child);
      }
    }
  }
  return out;
}

// The walk redone from the last one, when everything that changed since can only have narrowed
// the family: places dropped from the list, roots made less sure, objects added that the last
// walk did not reach. Only what the lost roots reached is walked again: an object there stays
// reached if it is a root still or a parent outside it, reached as before, leads to it. Gives
// the flags, the reached set and the count of identities the full walk would, and false where it
// cannot tell.
bool walk_family_after_narrowing(const InterpreterContext& context, AbstractState& state) {
  if (!shortcuts_on(context) || !state.family_walk) return false;
  const FamilyWalkCache& last = *state.family_walk;
  Heap& heap = state.heap;
  // Going up through `parents` must find every parent, and the reached set must be the one the
  // last walk left, for only the identities it drops to be rewritten.
  if (!(last.scene == context.scene_object) || !heap.redirects.empty() ||
      !last.heap.redirects.empty() || heap.parents_incomplete || !last.reached_exact ||
      !state.family_reached.same_version(last.family_reached) ||
      !state.definite_children.same_root(last.definite_children))
    return false;
  const SceneState* before = last.heap.scene(context.scene_object);
  const SceneState* scene = heap.scene(context.scene_object);
  if (before == nullptr || scene == nullptr) return false;
  std::optional<std::vector<ObjectId>> dropped = scene->members.dropped_from(before->members);
  if (!dropped) return false;
  const heap::MemberList& members = scene->members;
  std::optional<Narrowing> narrowing = narrowing_since(last, heap, members, std::move(*dropped));
  if (!narrowing) return false;
  std::vector<ObjectId>& changed = narrowing->changed;

  // What the lost roots reached, each kind of reach on its own edges; every object there needs a
  // state, whose parents lead to everything that may reach it from outside.
  const DefiniteChildren& edges = state.definite_children;
  Ids definite;
  Ids possible;
  if (!affected_by(kDefinitelyReached, narrowing->lost, last.reached, heap, edges, definite) ||
      !affected_by(kPossiblyReached, narrowing->lost, last.reached, heap, edges, possible))
    return false;
  const Ids definite_kept =
      still_reached(kDefinitelyReached, definite, members, last.reached, heap, edges);
  const Ids possible_kept =
      still_reached(kPossiblyReached, possible, members, last.reached, heap, edges);

  const auto old_flags = [&](const ObjectId& id) { return flags_in(last.reached, id); };
  Reached reached = last.reached;
  const auto new_flags = [&](const ObjectId& id) -> std::uint8_t {
    std::uint8_t flags = old_flags(id);
    if (definite.contains(id) && !definite_kept.contains(id)) flags &= ~kDefinitelyReached;
    if (possible.contains(id) && !possible_kept.contains(id)) flags &= ~kPossiblyReached;
    return flags;
  };
  std::vector<ObjectId> touched(definite.begin(), definite.end());
  for (const ObjectId& id : possible) {
    if (!definite.contains(id)) touched.push_back(id);
  }
  std::sort(touched.begin(), touched.end());
  // Identities no longer reached: the full walk still counts and rewrites them, being in the
  // last reached set, and drops them from it.
  std::vector<ObjectId> unreached;  // ascending, as `touched` is
  for (const ObjectId& id : touched) {
    const std::uint8_t flags = new_flags(id);
    if (flags == old_flags(id)) continue;
    if (flags == 0) {
      reached.erase(id);
      unreached.push_back(id);
    } else {
      reached.insert_or_assign(id, flags);
    }
  }
  const std::size_t dropped_out = unreached.size();
  for (const ObjectId& id : unreached) state.family_reached.erase(id);
  // The full walk rewrites everything it reached before; of that, only the affected objects
  // and those changed since can differ from the flags it wrote then.
  changed.insert(changed.end(), touched.begin(), touched.end());
  for (const ObjectId& id : changed) {
    if (old_flags(id) == 0) continue;
    if (const ObjectState* s = heap.get(id))
      write_family_flags(heap, id, s, family_flag(new_flags(id)));
  }
  const std::size_t walked = reached.size() + dropped_out;
  if (!context.inline_stack.empty() && context.recording != nullptr &&
      walked > inlining::kFreeWalkSize)
    context.recording->inline_work += walked;
  if (context.family_shortcuts != nullptr) ++context.family_shortcuts->narrowing_walks;
  remember_walk(context, state, std::move(reached), true, narrowing->members_rooted);
  return true;
}

}  // namespace

void walk_family(const InterpreterContext& context, AbstractState& state) {
  Heap& heap = state.heap;
  const SceneState* scene = heap.scene(context.scene_object);
  if (scene == nullptr) return;
  if (walk_family_from_last(context, state) || walk_family_after_narrowing(context, state)) return;
  // The last walk's reach is a fair guess of this one's.
  const std::size_t expected = scene->members.size() + state.family_reached.size();
  std::vector<ObjectId> definite;
  std::vector<ObjectId> possible;
  definite.reserve(expected);
  possible.reserve(expected);
  bool members_rooted = true;
  for (const ObjectId& member : scene->members) {
    const ObjectState* s = heap.get(member);
    if (s == nullptr) continue;
    if (s->scene_root == TriState::No) members_rooted = false;
    if (s->scene_root == TriState::Yes) definite.push_back(member);
    if (s->scene_root != TriState::No) possible.push_back(member);
  }
  // Every canonical identity the walks reach, with how surely and, once looked up, its state;
  // the walk runs after every change of a family, so it keeps to hashing.
  struct Seen {
    std::uint8_t flags = 0;
    bool looked_up = false;
    const ObjectState* state = nullptr;
  };
  std::unordered_map<ObjectId, Seen, heap::ObjectIdHash> seen;
  seen.reserve(2 * (possible.size() + state.family_reached.size()));
  while (!definite.empty()) {
    ObjectId id = std::move(definite.back());
    definite.pop_back();
    std::uint8_t& flags = seen.try_emplace(heap.canonical_id(id)).first->second.flags;
    if ((flags & kDefinitelyReached) != 0) continue;
    flags |= kDefinitelyReached;
    if (const ObjectSet* children = state.definite_children.find(id)) {
      for (const ObjectId& child : *children) definite.push_back(child);
    }
  }
  while (!possible.empty()) {
    ObjectId id = std::move(possible.back());
    possible.pop_back();
    Seen& entry = seen.try_emplace(heap.canonical_id(id)).first->second;
    if ((entry.flags & kPossiblyReached) != 0) continue;
    entry.flags |= kPossiblyReached;
    entry.state = heap.get(id);
    entry.looked_up = true;
    if (entry.state != nullptr) {
      for (const ObjectId& child : entry.state->children) possible.push_back(child);
    }
  }
  // Only objects reached now or by an earlier walk can change, and only changed ones are
  // written, so an unchanged object keeps the state it shares with earlier copies of the heap.
  // A write copies one object's state only: the states looked up for the others stay valid.
  for (const ObjectId& id : state.family_reached) seen.try_emplace(heap.canonical_id(id));
  // Sorted by reference: the entries stay where the map keeps them, only pointers move.
  std::vector<const std::pair<const ObjectId, Seen>*> entries;
  entries.reserve(seen.size());
  for (const auto& entry : seen) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });
  std::vector<ObjectId> reached;
  std::vector<std::pair<ObjectId, std::uint8_t>> walked;
  reached.reserve(entries.size());
  walked.reserve(entries.size());
  for (const auto* sorted : entries) {
    const auto& [id, entry] = *sorted;
    if (entry.flags != 0) walked.emplace_back(id, entry.flags);
    const ObjectState* s = entry.looked_up ? entry.state : heap.get(id);
    if (s == nullptr) continue;
    const TriState family = family_flag(entry.flags);
    if (family != TriState::No) reached.push_back(id);
    write_family_flags(heap, id, s, family);
  }
  state.family_reached = ReachedSet::from_unsorted(std::move(reached));
  if (!context.inline_stack.empty() && context.recording != nullptr &&
      seen.size() > inlining::kFreeWalkSize)
    context.recording->inline_work += seen.size();
  remember_walk(context, state, Reached::from_sorted(std::move(walked)), true, members_rooted);
}

void forget_z_index(AbstractState& state, const ObjectId& member) {
  const ObjectState* s = state.heap.get(member);
  if (s != nullptr && !s->z_index.is_unknown()) state.heap.get_mut(member)->z_index = Num();
}

void forget_family_z_index(AbstractState& state, const ObjectId& object) {
  for (const ObjectId& member : dispatch::family_closure(state, object))
    forget_z_index(state, member);
}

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
  state.heap.join_object(
      target, derived_object_state(state.heap.get(source), heap::RelationKind::GeneratedTarget));
  state.heap.relations.insert_or_assign(
      target, heap::Relation{source, heap::RelationKind::GeneratedTarget});
  if (ObjectState* s = state.heap.get_mut(source)) {
    s->target = target;
    s->has_target = set_flag(s->has_target, TriState::Yes, certainty);
  }
  record(context, site, {RecordedEffect::GenerateTarget{source, target}});
}

std::optional<util::FlatSet<Channel>> builder_method_channels(std::string_view name) {
  const std::optional<knowledge::api::LookChanges> changes =
      knowledge::api::look_changes(util::short_name(name));
  if (!changes) return std::nullopt;
  std::vector<Channel> channels;
  channels.reserve(2);
  if (changes->points) channels.push_back(Channel::Points);
  if (changes->style) channels.push_back(Channel::Style);
  if (changes->opacity) channels.push_back(Channel::Opacity);
  return util::FlatSet<Channel>::from_sorted(std::move(channels));
}

}  // namespace heap_ops

namespace dispatch {

std::vector<ObjectId> family_closure(const AbstractState& state, const ObjectId& root) {
  return family_closure(state, std::span<const ObjectId>(&root, 1));
}

std::vector<ObjectId> family_closure(const AbstractState& state, std::span<const ObjectId> roots) {
  const Heap& heap = state.heap;
  std::vector<ObjectId> out;
  std::unordered_set<ObjectId, heap::ObjectIdHash> visited;
  std::vector<ObjectId> stack;
  for (const ObjectId& root : roots) {
    stack.push_back(heap.canonical_id(root));
    while (!stack.empty()) {
      ObjectId id = std::move(stack.back());
      stack.pop_back();
      if (!visited.insert(id).second) continue;
      if (const ObjectState* s = heap.get(id)) {
        for (const ObjectId& child : s->children) stack.push_back(heap.canonical_id(child));
      }
      out.push_back(std::move(id));
    }
  }
  return out;
}

}  // namespace dispatch

}  // namespace vesk::semantic::interpreter
