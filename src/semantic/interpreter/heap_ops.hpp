#pragma once

// The primitive changes a modelled call makes to the abstract heap: allocation, family edges,
// scene membership, saved states, mutations, updaters and generated targets. Each works on one
// state in place, never fails (a missing object or scene makes its step do nothing) and records
// its event while the context records.
//
// A `certainty` of Present is a strong update (the old fact is replaced); Absent and Maybe are
// weak ones (the old fact stays possible). Family edges live twice: as may-sets in the objects'
// `children` and `parents`, and as the state's must-map `definite_children`. Every change of
// membership or of an edge ends with `walk_family`, so the scene-family flags always describe
// the current state.

#include <optional>
#include <string_view>
#include <vector>

#include "semantic/interpreter/state.hpp"

namespace vesk::semantic::interpreter::heap_ops {

using heap::Cardinality;

// A fresh object at `site` in the context's call context, with the initial facts of a new object.
ObjectId alloc(InterpreterContext& context, const AllocationSite& site, KindSet kind,
               AbstractState& state);
// The identity `alloc` or `generate_target` gives for a site at the context's position.
ObjectId fresh_id(const InterpreterContext& context, const AllocationSite& site);
void save_state(InterpreterContext& context, const ObjectId& object, const AllocationSite& site,
                Presence certainty, AbstractState& state);
void add_child(InterpreterContext& context, const ObjectId& parent, const ObjectId& child,
               const AllocationSite& site, Presence certainty, AbstractState& state);
// `add_child` of each child in order with one family walk at the end.
void add_children(InterpreterContext& context, const ObjectId& parent,
                  const std::vector<ObjectId>& children, const AllocationSite& site,
                  Presence certainty, AbstractState& state);
// What a call the analysis does not follow may have made children of each parent: possible
// edges only, with no add recorded, since no add is known to have run.
void possibly_add_children(InterpreterContext& context, const std::vector<ObjectId>& parents,
                           const std::vector<ObjectId>& children, AbstractState& state);
void remove_child(InterpreterContext& context, const ObjectId& parent, const ObjectId& child,
                  const AllocationSite& site, Presence certainty, AbstractState& state);
// `remove_child` of each child in order with one family walk at the end.
void remove_children(InterpreterContext& context, const ObjectId& parent,
                     const std::vector<ObjectId>& children, const AllocationSite& site,
                     Presence certainty, AbstractState& state);
// `unshown_only`: the add runs only where the objects are not shown, as a play adds an
// animation's mobject (`Scene.add_mobjects_from_animations`, `Animation._setup_scene`): no member
// holds them then.
void scene_add(InterpreterContext& context, const std::vector<ObjectId>& objects,
               const AllocationSite& site, bool reorders_existing, bool foreground,
               Presence certainty, AbstractState& state, bool unshown_only = false);
// `scene_add` of what only may be among the values added (what a value the analysis does not
// follow may be or hold): its record is a possible one too, no add known to have run.
void possibly_scene_add(InterpreterContext& context, const std::vector<ObjectId>& objects,
                        const AllocationSite& site, bool reorders_existing, bool foreground,
                        AbstractState& state, bool unshown_only = false);
void scene_remove(InterpreterContext& context, const std::vector<ObjectId>& objects,
                  const AllocationSite& site, Presence certainty, AbstractState& state);
// `Scene.bring_to_back`: the objects leave the scene and the foreground as `Scene.remove` takes
// them out, then stand before every member. Records nothing.
void scene_bring_to_back(InterpreterContext& context, const std::vector<ObjectId>& objects,
                         Presence certainty, AbstractState& state);
// `Scene.replace`: the new object takes the old one's place among the scene's members, or else,
// with `searches_families`, in the submobjects of the member's family object that holds it.
// Without it, an old object that is no member leaves the scene and the new one is added (the
// matching transforms' clean-up). Where that place is not known, the new object may be in the
// scene and the old one may have left it. Records nothing.
void update_reference_list(InterpreterContext& context, const ObjectId& old_object,
                           const ObjectId& new_object, Presence certainty, AbstractState& state,
                           bool searches_families = true);
// `Scene.replace` of an old object the analysis does not follow, which may be any of `olds`: the
// new object may be in the scene, each of `olds` may have left it. Records nothing.
void possibly_replace(InterpreterContext& context, const std::vector<ObjectId>& olds,
                      const ObjectId& new_object, AbstractState& state);
// `Scene.replace` by a new object the analysis does not follow (`ReplacementTransform(a,
// Brace(b))`), which may be any of `news` or none of them; the old object is the one of `olds`,
// else one the analysis does not follow either, which may be any of them. A single old member
// replaced for sure leaves its place to the new one, unknown but for what it may be; anything
// else is as `possibly_replace`. Records nothing.
void replace_by_untracked(InterpreterContext& context, const std::vector<ObjectId>& olds,
                          const std::vector<ObjectId>& news, Presence certainty,
                          AbstractState& state, bool searches_families = true);
void mutate(InterpreterContext& context, const ObjectId& object, MutationKind kind,
            const AllocationSite& site, AbstractState& state);
// What a call that nobody models may do to the updaters of the objects it received.
enum class UpdatersTouched {
  May,          // suspend or resume them, or take them off
  SuspendOnly,  // suspend or resume them: Manim's own methods that the profile does not model
  None,         // keep them as they were
};
// A call that nobody models received these objects, and possibly the scene.
void unknown_mutation(InterpreterContext& context, const std::vector<ObjectId>& objects,
                      bool includes_scene, const AllocationSite& site, AbstractState& state,
                      UpdatersTouched updaters = UpdatersTouched::May);
// `clear_updaters` on one object, surely run (`Present`) or only maybe: a sure clear empties its
// list and leaves nothing to take off unseen; one that may run may have taken every updater off.
void clear_updaters(InterpreterContext& context, const ObjectId& object, Presence certainty,
                    const AllocationSite& site, AbstractState& state);
// What Manim's updater method `method` called on `roots` reaches: the roots, and their families
// where the method goes on down them (`clear_updaters`, `suspend_updating`, `resume_updating`
// unless `recursive` is false, mobject.py:1129-1230).
std::vector<ObjectId> updater_method_reach(const AbstractState& state, std::vector<ObjectId> roots,
                                           std::string_view method, const python::Call& call);
// A call may have taken updaters off these objects (`removes`) or switched their updating off or
// on, where the analysis cannot tell which of them it reached: each may keep what it had.
void possibly_touch_updaters(InterpreterContext& context, const std::vector<ObjectId>& objects,
                             bool removes, const AllocationSite& site, AbstractState& state);
// No target: a scene-level updater.
void register_updater(InterpreterContext& context, const std::optional<ObjectId>& target,
                      const UpdaterFact& updater, const AllocationSite& site, AbstractState& state);
// A callback the analysis cannot name may be the one the target's class attached to it, unless
// `may_be_own` is false: a bound method of another function or another object.
void remove_updater(InterpreterContext& context, const std::optional<ObjectId>& target,
                    const CallbackRef& callback, const AllocationSite& site, AbstractState& state,
                    bool may_be_own = true);
// `remove_updater` given the bound method by which the target's class attached its own updater
// (`ObjectState::own_updater_removed`), surely run or only maybe.
void remove_own_updater(const ObjectId& target, Presence certainty, AbstractState& state);
// `add_updater` given that bound method: attached again, surely run or only maybe.
void attach_own_updater(const ObjectId& target, Presence certainty, AbstractState& state);
// `suspend_updating` (`suspended` Yes) or `resume_updating` (No) on one object, surely run or only
// maybe: they set its flag (mobject.py:1204, 1229).
void switch_updating(const ObjectId& target, TriState suspended, Presence certainty,
                     AbstractState& state);
// Recomputes every object's scene-family flags from the scene's members. Only objects reached
// now or by an earlier walk (the state's `family_reached`) are rewritten, so a state made for a
// new object must carry the unreached flags `alloc` gives it.
void walk_family(const InterpreterContext& context, AbstractState& state);
void forget_family_z_index(AbstractState& state, const ObjectId& object);
// The z-index of the object alone.
void forget_z_index(AbstractState& state, const ObjectId& object);
// The initial state of a generated target or an animation's starting copy of `source` (null: a
// source without a state).
heap::ObjectState derived_object_state(const heap::ObjectState* source,
                                       heap::RelationKind derivation);
// `generate_target()` and `.animate`: a copy of the source stored as its target.
void generate_target(InterpreterContext& context, const ObjectId& source,
                     const AllocationSite& site, Presence certainty, AbstractState& state);

// The channels a method named so writes, by the text after its last "."; none when unknown.
std::optional<util::FlatSet<Channel>> builder_method_channels(std::string_view name);

}  // namespace vesk::semantic::interpreter::heap_ops
