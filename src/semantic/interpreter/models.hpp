#pragma once

// The call models that expression evaluation routes calls to: project functions and helpers,
// methods of abstract objects, scene methods known to the knowledge profile, and `.animate`
// builders. Until a model is built it evaluates the call's arguments and gives Opaque.

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "frontend/names/call_records.hpp"
#include "knowledge/profile.hpp"
#include "python/ast.hpp"
#include "semantic/interpreter/callable_index.hpp"
#include "semantic/interpreter/dispatch.hpp"
#include "semantic/interpreter/heap_ops.hpp"
#include "semantic/interpreter/state.hpp"

namespace vesk::semantic::interpreter {

namespace inlining {
// A call of a project function, class or builtin, found from its call record.
Value call_project_function(InterpreterContext& context, const python::Call& call,
                            const frontend::names::CallSite* record, AbstractState& state);
// A project method reached through `self` or `super()`, by its qualified name.
Value try_inline(InterpreterContext& context, std::string_view callee, const python::Call& call,
                 const frontend::names::CallSite* record, AbstractState& state);
// A project function or method applied through its method summary, `receiver` standing for
// its `self` (none for a function, or a method called through its class). Without a summary the
// call is an unknown call.
Value apply_summary(InterpreterContext& context, std::string_view callee,
                    std::optional<Value> receiver, const python::Call& call,
                    const frontend::names::CallSite* record, AbstractState& state);
}  // namespace inlining

namespace play {
// A scene method that the knowledge profile curates.
Value model_scene_call(InterpreterContext& context, const knowledge::SymbolEntry& entry,
                       const python::Call& call, const frontend::names::CallSite* record,
                       AbstractState& state);
Value model_play(InterpreterContext& context, AbstractState& state, const python::Call& call,
                 const frontend::names::CallSite* record);
// The scene method a modelled wait calls.
enum class WaitMethod {
  Wait,
  Pause,      // `Scene.pause`, a wait on a frozen frame
  WaitUntil,  // `Scene.wait_until`, a wait of `max_time` with the stop condition it is given
};
Value model_wait(InterpreterContext& context, AbstractState& state, const python::Call& call,
                 const frontend::names::CallSite* record, WaitMethod method);
// The objects among the values, in order; a value that is not an object makes the scene's
// member order uncertain.
std::vector<ObjectId> collect_object_arguments(const InterpreterContext& context,
                                               const std::vector<Value>& values,
                                               AbstractState& state);
// The callback an updater registration names, with its parameters when they are known.
std::pair<CallbackRef, std::optional<std::vector<Parameter>>> updater_callable(
    source::FileId file, const python::Expr* first_argument, const Value* first_value);

// The animation an `.animate` builder builds (`_AnimationBuilder.build`), as a play or a
// composition given it runs it (`prepare_animation`).
AnimationState built_animation(const CallableIndex& inputs, const AnimateBuilder& builder);
// What the call's `suspend_mobject_updating` keyword (or a `**` mapping) makes of an
// animation's suspension; none when the call does not say.
std::optional<summaries::SuspendBehavior> suspend_override(const frontend::names::CallSite& record);
// What `UpdateFromFunc` and its subclasses are given by position for their suspension; none
// when the call does not say.
std::optional<summaries::SuspendBehavior> positional_suspend(const CallableIndex& inputs,
                                                           std::string_view class_name,
                                                           const frontend::names::CallSite& record);
// `suspend` given to the animation: a composition's keyword leaves only its own group's
// updaters running, as each member still suspends by its own setting when it begins
// (`AnimationGroup.begin`), so false says nothing of them there; true suspends the targets an
// `AnimationGroup` left running, but not a `Succession`'s, which never reads its own.
void give_suspend(const CallableIndex& inputs, AnimationState& animation,
                  summaries::SuspendBehavior suspend);
// What the call's boolean `keyword` (a literal, another value or a `**` mapping) makes of a
// flag such as `remover`; none when the call does not say.
std::optional<TriState> flag_override(const frontend::names::CallSite& record,
                                      std::string_view keyword);
// Whether the class animates a group of all its positional mobjects.
bool fades_every_argument(const CallableIndex& inputs, std::string_view class_name);

struct ChannelClassification {
  util::FlatSet<Channel> channels;
  TriState exact = TriState::Maybe;
};
// The channels an animation class writes, and whether they are known exactly.
ChannelClassification classify_animation_channels(const CallableIndex& inputs,
                                                  std::string_view class_name, TriState introducer,
                                                  TriState remover, TriState replacement);
}  // namespace play

// A call of a knowledge-profile symbol: mobjects, groups with their children, animations and
// updater-registering functions.
Value construct_group(InterpreterContext& context, std::string_view qualified,
                      const knowledge::SymbolEntry& entry, const python::Call& call,
                      const frontend::names::CallSite& record, AbstractState& state);
// The path-size and points-per-curve facts of a new object of `kind`; `record` is its call's.
void init_from_kind(heap::ObjectState& object, const KindSet& kind,
                    const frontend::names::CallSite* record);
// The fill-opacity, stroke-opacity and stroke-width keywords of a constructor call.
void apply_style_keywords(heap::ObjectState& object,
                          const frontend::names::CallArguments& arguments);
// The facts a profile constructor call gives its new object: `init_from_kind`, the style
// keywords and the `z_index` keyword (0 without it, Unknown when a `**` mapping may pass it).
void init_constructed(heap::ObjectState& object, const KindSet& kind,
                      const frontend::names::CallSite& record);
// An animation constructed from a class with its lifecycle facts.
Value construct_animation(InterpreterContext& context, const KindSet& kind,
                          std::string_view class_name, const AnimationClassFacts& facts,
                          const python::Call& call, const frontend::names::CallSite* record,
                          AbstractState& state);

namespace heap_ops {
// `.animate` read on an object; the range is the whole attribute expression's.
Value animate_access(InterpreterContext& context, const ObjectId& object, std::uint32_t start,
                     std::uint32_t end, AbstractState& state);
// A method chained onto a builder, or `.animate(...)` given the built animation's keywords.
Value animate_builder(InterpreterContext& context, const AnimateBuilder& builder,
                      std::string_view method, const python::Call& call,
                      const frontend::names::CallSite* record, AbstractState& state);
// Rebuilds the per-site builder records from the per-path ones.
void rebuild_builder_sites(RunRecording& recording);
// The same for the one site whose records changed.
void rebuild_builder_site(RunRecording& recording, const AllocationSite& site);
}  // namespace heap_ops

}  // namespace vesk::semantic::interpreter
