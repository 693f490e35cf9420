/*
 * Turns the interpreter's progress into recorded events and snapshots, and merges abstract states
 * where paths meet. Events take their certainty and loop flags from the context's current
 * position, so that position must be up to date before anything is recorded. Snapshots pair the
 * heap with a map from names to canonical objects; the map last built for each definition site is
 * kept in the recording, so the next one can be derived from what changed. Joining and widening
 * share every rule except the one for the heap, which is filled in last.
 */
#include "semantic/interpreter/exec.hpp"

#include <algorithm>

#include "util/invariant.hpp"

namespace vesk::semantic::interpreter::exec {

// An override wins over the position. Loops alone do not weaken the answer: with `branch_depth` 0
// and `loop_depth` 2 the result is still Present, and the event's loop flags carry the repetition
// instead.
Presence event_certainty(const InterpreterContext& context) {
  if (context.certainty_override) return *context.certainty_override;
  if (context.position.branch_depth != 0 || context.position.in_comprehension)
    return Presence::Maybe;
  return Presence::Present;
}

// The definite loop is tested first because it gives the stronger answer. With `loop_depth` 1 and
// `in_definite_loop` false, the allocation is MaybeMany, since the body may run once or not at
// all.
heap::Cardinality fresh_cardinality(const ExecutionPosition& position) {
  if (position.in_definite_loop) return heap::Cardinality::Many;
  if (position.loop_depth != 0 || position.in_comprehension) return heap::Cardinality::MaybeMany;
  return heap::Cardinality::Singleton;
}

AllocationSite site_of(const InterpreterContext& context, const python::Node& node) {
  return {context.current_file, node.start, node.end};
}

void record_event(InterpreterContext& context, const AllocationSite& site, RecordedEffect effect) {
  if (!context.recording_on) return;
  const ExecutionPosition& position = context.position;
  context.recording->events.push_back(RecordedEvent{
      .effect = std::move(effect),
      .site = site,
      .in_loop = position.loop_depth != 0 || position.in_comprehension,
      .in_definite_loop = position.in_definite_loop,
      .certainty = event_certainty(context),
  });
}

// Maybe is written after the event is stored, so it also beats a `certainty_override` of Present.
void record_possible_event(InterpreterContext& context, const AllocationSite& site,
                           RecordedEffect effect) {
  // Needed although `record_event` tests the same flag: with recording off nothing is pushed, and
  // `back()` below would change an earlier event or read an empty list.
  if (!context.recording_on) return;
  record_event(context, site, std::move(effect));
  context.recording->events.back().certainty = Presence::Maybe;
}

void record_snapshot(InterpreterContext& context, const AbstractState& state) {
  if (!context.snapshots_on) return;
  const AllocationSite& definition = context.definition_site;
  // The snapshot's own site is an empty span at the start of the definition: for a definition at
  // 120 to 180 it is 120 to 120, while `function_site` keeps the full range.
  context.recording->snapshots.push_back(StateSnapshot{
      .heap = state.heap,
      .site = {definition.file, definition.start, definition.start},
      .function_site = definition,
      .bound_objects = recorded_snapshot_names(context, state),
  });
}

namespace {

// The names bound now, as a change of those read from `last`: only the bindings that differ
// from the ones `last` was read from are looked at. Both reads see canonical identities as they
// are, since neither heap merged any.
BoundObjects rebind_changed(const RunRecording::LastBoundObjects& last,
                            const AbstractState& state) {
  BoundObjects out = last.names;
  const auto same = [](const Value& a, const Value& b) { return a == b; };
  std::string key;
  // A null pointer means the name is unbound on that side. A name that now holds an object is
  // written, one that stopped holding an object is erased, and a change between two other values
  // leaves the map alone. `key` must be set before each call.
  const auto rebind = [&](const Value* was, const Value* now) {
    if (now != nullptr && now->is(Value::Kind::Object)) {
      out.insert_or_assign(key, now->object_id());
    } else if (was != nullptr && was->is(Value::Kind::Object)) {
      out.erase(key);
    }
  };
  Bindings::diff(last.locals, state.locals, same,
                 [&](const std::string& name, const Value* was, const Value* now) {
                   key = name;
                   rebind(was, now);
                 });
  Bindings::diff(last.self_attributes, state.self_attributes, same,
                 [&](const std::string& name, const Value* was, const Value* now) {
                   key = "self.";
                   key += name;
                   rebind(was, now);
                 });
  return out;
}

}  // namespace

// Picks the cheapest sound way to get the names, then stores the result as the base for the next
// snapshot of the same definition site.
BoundObjects recorded_snapshot_names(InterpreterContext& context, const AbstractState& state) {
  auto& last = context.recording->last_bound_objects;
  auto [it, fresh] = last.try_emplace(context.definition_site);
  RunRecording::LastBoundObjects& names = it->second;
  // With redirects, a name's canonical object can change while its binding does not, and a
  // comparison of bindings would miss that. So the binding diff is used only when both this heap
  // and the last one have none.
  const bool canonical = state.heap.redirects.empty();
  if (fresh) {
    names.names = snapshot_names(state);
  } else if (canonical && names.canonical) {
    names.names = rebind_changed(names, state);
  } else {
    // Resolves each name again but still starts from the previous map, so unchanged entries are
    // not rewritten.
    names.names = snapshot_names(state, names.names);
  }
  // Updated only after the names are computed, because `rebind_changed` compares the state with
  // these older bindings.
  names.locals = state.locals;
  names.self_attributes = state.self_attributes;
  names.canonical = canonical;
  return names.names;
}

namespace {

// Calls `each(name, id)` for every bound name in name order: the locals and "self." with each
// attribute are two sorted runs, merged.
template <class Each>
void for_each_bound(const AbstractState& state, Each&& each) {
  // Attributes cannot simply follow the locals: "self.x" sorts after a local `self` but before a
  // local `selfie`, as '.' comes before 'i'.
  std::vector<std::pair<std::string_view, ObjectId>> locals;
  for (const auto& [name, value] : state.locals) {
    if (value.is(Value::Kind::Object))
      locals.emplace_back(name, state.heap.canonical_id(value.object_id()));
  }
  std::string attribute = "self.";
  auto local = locals.begin();
  for (const auto& [name, value] : state.self_attributes) {
    if (!value.is(Value::Kind::Object)) continue;
    // Cuts the shared buffer back to "self." before the next attribute name. The view given to
    // `each` is therefore good only during that call, and callers copy it.
    attribute.resize(5);
    attribute += name;
    for (; local != locals.end() && local->first < attribute; ++local)
      each(local->first, local->second);
    each(attribute, state.heap.canonical_id(value.object_id()));
  }
  for (; local != locals.end(); ++local) each(local->first, local->second);
}

}  // namespace

BoundObjects snapshot_names(const AbstractState& state) {
  std::vector<std::pair<std::string, ObjectId>> entries;
  for_each_bound(state, [&](std::string_view name, const ObjectId& id) {
    entries.emplace_back(std::string(name), id);
  });
  // `from_sorted` relies on the name order that `for_each_bound` produces.
  return BoundObjects::from_sorted(std::move(entries));
}

BoundObjects snapshot_names(const AbstractState& state, const BoundObjects& previous) {
  // Each statement changes a few bindings at most: look every name up in the previous map and
  // write only what differs. A name that went away means a fresh map.
  std::vector<std::pair<std::string, ObjectId>> changed;
  // Counts the previous names that are still bound. With {a, b} before and b, c now, it ends at 1
  // against a size of 2, so the map is rebuilt; with a, b, c now it is 2 and only c is written.
  std::size_t kept = 0;
  std::string key;
  for_each_bound(state, [&](std::string_view name, const ObjectId& id) {
    key.assign(name);
    const ObjectId* before = previous.find(key);
    if (before != nullptr) ++kept;
    if (before == nullptr || !(*before == id)) changed.emplace_back(key, id);
  });
  if (kept != previous.size()) return snapshot_names(state);
  BoundObjects out = previous;
  for (auto& [name, id] : changed) out.insert_or_assign(std::move(name), std::move(id));
  return out;
}

namespace {

// A name bound on both sides joins its values; bound on one side only it becomes Opaque.
Bindings join_bindings(const Bindings& a, const Bindings& b) {
  return Bindings::merge(
      a, b,
      [](const std::string&, const Value& x, const Value& y) {
        return x == y ? x : Value::join(x, y);
      },
      [](const std::string&, const Value&) { return Value::opaque(); }, true, false);
}

// What a store on either path put in an attribute may be there; the object a sure store put
// there stays known only where both paths put that one.
AttributeStores join_attribute_stores(const AttributeStores& a, const AttributeStores& b) {
  using Owners = util::PersistentMap<ObjectId, AttributeHeld>;
  // Keeps what may be held and drops the object known for sure, since the other path made no such
  // store.
  const auto loose = [](const AttributeHeld& x) { return AttributeHeld{x.reach, std::nullopt}; };
  const auto one_sided = [&](const Owners& x) {
    // Merging with an empty map sends every owner through the one-sided case, which loosens each
    // of them.
    return Owners::merge(
        x, Owners(),
        [](const ObjectId&, const AttributeHeld& p, const AttributeHeld&) { return p; },
        [&](const ObjectId&, const AttributeHeld& p) { return loose(p); }, true, false);
  };
  return AttributeStores::merge(
      a, b,
      [&](const std::string&, const Owners& x, const Owners& y) {
        if (x == y) return x;
        return Owners::merge(
            x, y,
            [](const ObjectId&, const AttributeHeld& p, const AttributeHeld& q) {
              if (p == q) return p;
              // Reach {A} with exact A against reach {A, B} with exact B gives reach {A, B} and no
              // exact object. Where only the reach differs, the shared exact object survives.
              AttributeHeld out{util::FlatSet<ObjectId>::unite(p.reach, q.reach), std::nullopt};
              if (p.exact == q.exact) out.exact = p.exact;
              return out;
            },
            [&](const ObjectId&, const AttributeHeld& p) { return loose(p); }, true, false);
      },
      [&](const std::string&, const Owners& x) { return one_sided(x); }, true, false);
}

}  // namespace

namespace {

// Everything of the join of two states but the heap.
AbstractState join_states_but_heap(const AbstractState& a, const AbstractState& b) {
  // The heap of the result is left at its default; both callers must set it.
  AbstractState out;

  out.animations = util::PersistentMap<ObjectId, AnimationState>::merge(
      a.animations, b.animations,
      [](const ObjectId&, const AnimationState& x, const AnimationState& y) {
        return x == y ? x : AnimationState::join(x, y);
      },
      [](const ObjectId&, const AnimationState& x) { return x; }, true, true);

  // A link known on one path only is kept, and one on which the paths disagree is removed. From
  // {x: p, y: q} and {y: r, z: s} comes {x: p, z: s}.
  out.object_links = a.object_links;
  if (!(a.object_links == b.object_links)) {
    for (const auto& [id, link] : b.object_links) {
      const ObjectId* mine = a.object_links.find(id);
      if (mine == nullptr) {
        out.object_links.emplace(id, link);
      } else if (!(*mine == link)) {
        out.object_links.erase(id);
      }
    }
  }

  out.locals = join_bindings(a.locals, b.locals);
  out.self_attributes = join_bindings(a.self_attributes, b.self_attributes);
  out.attribute_stores = join_attribute_stores(a.attribute_stores, b.attribute_stores);

  // Links on both paths stay; two equal maps without emptied sets are their own join.
  const bool emptied = a.definite_children.any_of(
      [](const ObjectId&, const ObjectSet& children) { return children.empty(); });
  // Equal maps holding an empty set still take the long way, which drops parents without children.
  if (!emptied && a.definite_children == b.definite_children) {
    out.definite_children = a.definite_children;
  } else {
    std::vector<std::pair<ObjectId, ObjectSet>> common_links;
    for (const auto& [parent, children] : a.definite_children) {
      const ObjectSet* other = b.definite_children.find(parent);
      if (other == nullptr || children.empty()) continue;
      // Equal sets are their own intersection and keep their sharing.
      if (*other == children) {
        common_links.emplace_back(parent, children);
        continue;
      }
      // Children {c1, c2} and {c2, c3} leave {c2}; a parent whose sets share nothing gets no
      // entry, so the result never holds an empty set.
      std::vector<ObjectId> common;
      for (const ObjectId& child : children) {
        if (other->contains(child)) common.push_back(child);
      }
      if (!common.empty())
        common_links.emplace_back(parent, ObjectSet::from_unsorted(std::move(common)));
    }
    out.definite_children = DefiniteChildren::from_sorted(std::move(common_links));
  }

  // Reached on either path counts as reached, so this is a union, unlike the intersection for
  // definite children.
  out.family_reached = a.family_reached == b.family_reached
                           ? a.family_reached
                           : ReachedSet::unite(a.family_reached, b.family_reached);

  VESK_ASSERT(a.reached() && b.reached(), "internal error: joining a state that no path reaches");
  // Paths that disagree give `kMaybe`.
  out.super_call = a.super_call == b.super_call ? a.super_call : AbstractState::kMaybe;
  return out;
}

}  // namespace

AbstractState join_states(const AbstractState& a, const AbstractState& b) {
  AbstractState out = join_states_but_heap(a, b);
  out.heap = heap::Heap::join(a.heap, b.heap);
  return out;
}

// Differs from `join_states` only in the heap, where widening takes the older state first and the
// newer one second.
AbstractState widen_states(const AbstractState& previous, const AbstractState& next) {
  AbstractState out = join_states_but_heap(previous, next);
  out.heap = heap::Heap::widen(previous.heap, next.heap);
  return out;
}

}  // namespace vesk::semantic::interpreter::exec
