// Calls of knowledge-profile symbols: constructing mobjects with their initial facts, groups
// with their children, animations, and the functions that register an updater on the object
// they return.

#include <algorithm>
#include <iterator>

#include "knowledge/api_facts.hpp"
#include "semantic/interpreter/dispatch.hpp"
#include "semantic/interpreter/exec.hpp"
#include "semantic/interpreter/heap_ops.hpp"
#include "semantic/interpreter/models.hpp"

namespace vesk::semantic::interpreter {

namespace {

using frontend::names::CallArgument;

using knowledge::api::kGroup;
using knowledge::api::kVGroup;

// A new object of one of these classes starts without points, so init_from_kind can give exact
// zeros.
constexpr std::string_view kEmptyPathClasses[] = {knowledge::api::kGroup, knowledge::api::kMobject,
                                                  knowledge::api::kVGroup,
                                                  knowledge::api::kVMobject};
// These classes draw a path on construction, so their counts are at least one, though the exact
// number is left open.
constexpr std::string_view kDrawnPathClasses[] = {knowledge::api::kDot, knowledge::api::kLine,
                                                  knowledge::api::kCircle, knowledge::api::kSquare,
                                                  knowledge::api::kRectangle};

// True for an empty `names`, as std::all_of is, so a caller has to rule that case out first.
template <std::size_t N>
bool all_in(const std::vector<std::string>& names, const std::string_view (&list)[N]) {
  return std::all_of(names.begin(), names.end(), [&](const std::string& name) {
    return std::find(std::begin(list), std::end(list), name) != std::end(list);
  });
}

// Applied when an unseen updater may have been added: No becomes Maybe, while Yes and Maybe
// already allow for it.
TriState settle_unseen(TriState old) { return old == TriState::No ? TriState::Maybe : old; }

}  // namespace

// Fills in the path counts when all possible classes of the object agree on them. A kind of
// {Group, VGroup} gives zeros and {Dot, Line} gives at least one, but {Group, Dot} fits neither
// list and leaves the object as it was.
void init_from_kind(heap::ObjectState& object, const KindSet& kind,
                    const frontend::names::CallSite* record) {
  // The test for empty names matters: all_in would accept them and claim an empty path for an
  // object about which nothing is known.
  if (!kind.is_known() || kind.names().empty()) return;
  if (all_in(kind.names(), kEmptyPathClasses)) {
    object.points = object.curves = object.subpaths = Num::exact_int(0);
  } else if (all_in(kind.names(), kDrawnPathClasses)) {
    object.points = object.curves = object.subpaths = Num::interval(1, std::nullopt);
  } else {
    return;
  }
  // `**kwargs` could carry n_points_per_cubic_curve unseen, so the default of 4 holds just when
  // the call is known, has no star keywords and does not name that keyword.
  const bool known_keywords = record != nullptr && !record->has_star_kwargs;
  object.points_per_curve =
      known_keywords && record->arguments.keyword("n_points_per_cubic_curve") == nullptr
          ? Num::exact_int(4)
          : Num();
}

// A keyword that is absent leaves its field untouched. One that is present but has no literal
// value resets the field to an unknown number, so that no earlier value outlives it.
void apply_style_keywords(heap::ObjectState& object,
                          const frontend::names::CallArguments& arguments) {
  if (const CallArgument* a = arguments.keyword(knowledge::api::kFillOpacityParameter))
    object.fill_opacity = heap::literal_num(*a).value_or(Num());
  if (const CallArgument* a = arguments.keyword(knowledge::api::kStrokeOpacityParameter))
    object.stroke_opacity = heap::literal_num(*a).value_or(Num());
  if (const CallArgument* a = arguments.keyword(knowledge::api::kStrokeWidthParameter))
    object.stroke_width = heap::literal_num(*a).value_or(Num());
}

void init_constructed(heap::ObjectState& object, const KindSet& kind,
                      const frontend::names::CallSite& record) {
  init_from_kind(object, kind, &record);
  apply_style_keywords(object, record.arguments);
  const CallArgument* z = record.arguments.keyword(knowledge::api::kZIndexAttribute);
  // `Dot(z_index=2)` gives 2, `Dot(z_index=z)` with no literal value and `Dot(**options)` give an
  // unknown number, and `Dot()` gives exactly 0.
  object.z_index = z != nullptr             ? heap::literal_num(*z).value_or(Num())
                   : record.has_star_kwargs ? Num()
                                            : Num::exact_int(0);
}

// Turns a call of a profile symbol into a value according to the symbol's kind. Mobjects are
// allocated and given their initial facts, animations are passed on, and functions are split by
// whether they register an updater and whose callback it runs.
Value construct_group(InterpreterContext& context, std::string_view qualified,
                      const knowledge::SymbolEntry& entry, const python::Call& call,
                      const frontend::names::CallSite& record, AbstractState& state) {
  using knowledge::SymbolKind;
  const CallableIndex& inputs = *context.inputs;
  const AllocationSite site = exec::site_of(context, call);
  switch (entry.kind) {
    case SymbolKind::Mobject:
    case SymbolKind::Vmobject: {
      // Evaluated before the allocation, so that objects constructed in the arguments are in the
      // state when they become children.
      const std::vector<Value> values = exec::eval_call_arguments(context, call, state);
      const KindSet kind = KindSet::known({std::string(qualified)});
      const ObjectId id = heap_ops::alloc(context, site, kind, state);
      if (heap::ObjectState* object = state.heap.get_mut(id))
        init_constructed(*object, kind, record);
      // For other mobject classes the arguments are evaluated but not taken as children.
      if (qualified == kGroup || qualified == kVGroup) {
        std::vector<ObjectId> children;
        std::vector<ObjectId> held;
        for (const Value& v : values) {
          if (v.is(Value::Kind::Object)) {
            children.push_back(v.object_id());
          } else {
            // Not a child by itself, but the identities it carries may lead to some; they are
            // resolved once the certain children are in place.
            v.collect_identities(held);
          }
        }
        heap_ops::add_children(context, id, children, site, exec::event_certainty(context), state);
        // `VGroup(*dots)` or `VGroup(row, box)` with `row` opaque: possible children (never the
        // group itself, which only a loop can bring round).
        std::vector<ObjectId> possible =
            exec::reached_objects(state, util::FlatSet<ObjectId>::from_unsorted(std::move(held)));
        std::erase(possible, id);
        if (!possible.empty())
          heap_ops::add_children(context, id, possible, site, Presence::Maybe, state);
      }
      return Value::object(id);
    }
    case SymbolKind::Animation:
      return construct_animation(context, KindSet::known({std::string(qualified)}), qualified,
                                 inputs.profile_animation_facts(qualified), call, &record, state);
    case SymbolKind::Function: {
      const std::vector<Value> values = exec::eval_call_arguments(context, call, state);
      // Without a registered updater nothing is known of the result, though the arguments have had
      // their effects.
      if (!entry.effects || !entry.effects->registers_updater.value_or(false))
        return Value::opaque();
      // A function that installs no callback of the caller's (`always_rotate(m)`,
      // `turn_animation_into_updater(animation)`) puts its own updater, unseen, on the mobject
      // given, and returns that mobject.
      if (!entry.effects->per_frame_callback.value_or(false)) {
        if (values.empty()) return Value::opaque();
        // The target is settled if the first argument is an object, or an animation with exactly
        // one target. With two targets there is no telling which of them the call returns.
        std::optional<ObjectId> target;
        if (values[0].is(Value::Kind::Object)) {
          target = values[0].object_id();
        } else if (values[0].is(Value::Kind::Animation)) {
          const AnimationState* animation = state.animations.find(values[0].object_id());
          if (animation != nullptr && animation->targets.size() == 1)
            target = animation->targets.items().front();
        }
        if (!target) {
          // Any reached object may have received the updater, so their flags are loosened instead
          // of registering it on one of them.
          for (const ObjectId& reached : exec::reached_objects(state, values[0].identities())) {
            if (heap::ObjectState* object = state.heap.get_mut(reached))
              object->unseen_updaters = settle_unseen(object->unseen_updaters);
          }
          // Keeps the identities on the opaque result, so that later uses can still reach the
          // objects behind it.
          return Value::opaque(values[0].identities());
        }
        heap_ops::register_updater(context, *target,
                                   dispatch::updater_fact(CallbackRef{}, std::nullopt, false), site,
                                   state);
        return Value::object(*target);
      }
      // Here the caller supplies the callback, and the object returned is a new one whose class
      // the call does not tell.
      const ObjectId id = heap_ops::alloc(context, site, KindSet::unknown(), state);
      CallbackRef callback;
      std::optional<std::vector<Parameter>> parameters;
      // With any other first argument the callback stays default-constructed and the parameters
      // unknown, but the updater is still registered.
      if (!values.empty() && values[0].is(Value::Kind::Callable)) {
        // No syntax node is passed, so the callback comes from the evaluated value or stays
        // unknown.
        std::tie(callback, parameters) =
            play::updater_callable(context.current_file, nullptr, &values[0]);
      }
      heap_ops::register_updater(context, id, dispatch::updater_fact(callback, parameters, false),
                                 site, state);
      return Value::object(id);
    }
    case SymbolKind::Method: return exec::eval_unknown_call(context, call, state);
    case SymbolKind::Scene:
    case SymbolKind::Camera:
    case SymbolKind::Constant: break;
  }
  // Evaluated for the effects on the state; the values are dropped.
  exec::eval_call_arguments(context, call, state);
  return Value::opaque();
}

}  // namespace vesk::semantic::interpreter
