// Method calls on abstract objects: dispatch by the receiver's class, the mobject methods the
// knowledge profile knows, and the point-building methods with their point counts.

#include <algorithm>
#include <iterator>
#include <set>
#include <string>

#include "knowledge/api_facts.hpp"
#include "python/call_arguments.hpp"
#include "semantic/interpreter/callable_index.hpp"
#include "semantic/interpreter/dispatch.hpp"
#include "semantic/interpreter/exec.hpp"
#include "semantic/interpreter/heap_ops.hpp"
#include "semantic/interpreter/models.hpp"
#include "util/dotted_name.hpp"

namespace vesk::semantic::interpreter {

namespace py = python;

namespace {

using heap::ObjectState;

using knowledge::api::kMobjectAdd;
using knowledge::api::kMobjectCopy;
using knowledge::api::kMobjectRemove;
using knowledge::api::kMobjectSetZIndex;
using knowledge::api::kVMobjectSetFill;
using knowledge::api::kVMobjectSetOpacity;
using knowledge::api::kVMobjectSetStroke;

Num ObjectState::*style_fact(int index) {
  static constexpr Num ObjectState::*kFacts[] = {&ObjectState::fill_opacity,
                                                 &ObjectState::stroke_opacity,
                                                 &ObjectState::stroke_width, &ObjectState::z_index};
  return kFacts[index];
}

// Yes or No for a bool constant, Maybe for anything else.
TriState bool_literal(const py::Expr& e) {
  const auto* c = py::node_as<py::Constant>(&e);
  if (c == nullptr) return TriState::Maybe;
  if (c->value_kind == py::ConstantKind::True) return TriState::Yes;
  if (c->value_kind == py::ConstantKind::False) return TriState::No;
  return TriState::Maybe;
}

// A bool flag passed under `name` or at `position`; `missing` when neither is passed.
TriState flag_argument(const py::Call& call, std::string_view name, std::size_t position,
                       TriState missing) {
  const py::PassedArgument passed = py::argument_for(call, name, position);
  if (passed.value != nullptr) return bool_literal(*passed.value);
  return passed.unknown ? TriState::Maybe : missing;
}

std::optional<std::int64_t> exact_int(const Num& n) {
  if (!n.is_exact() || !n.scalar().is_int()) return std::nullopt;
  return n.scalar().int_value();
}

std::optional<std::int64_t> checked_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) return std::nullopt;
  return out;
}

Num exact_or_unknown(std::optional<std::int64_t> v) { return v ? Num::exact_int(*v) : Num(); }

// The element count of a list or tuple display without starred elements.
std::optional<std::int64_t> display_length(const py::Call& call) {
  const py::Expr* first = py::positional_as_written(call, 0);
  if (first == nullptr) return std::nullopt;
  if (first->kind != py::NodeKind::List && first->kind != py::NodeKind::Tuple) return std::nullopt;
  const auto& elements = py::node_as<py::Sequence>(first)->elts;
  for (const py::Expr* e : elements) {
    if (e->kind == py::NodeKind::Starred) return std::nullopt;
  }
  return static_cast<std::int64_t>(elements.size());
}

// The point count after a point-building method (P0 the count before it, B points per curve).
Num built_points(knowledge::api::PointBuilding kind, const py::Call& call, const Num& p0,
                 const Num& per_curve) {
  using knowledge::api::PointBuilding;
  const std::optional<std::int64_t> points = exact_int(p0);
  // Points per curve, 0 when not a known positive count.
  const std::int64_t b = std::max<std::int64_t>(exact_int(per_curve).value_or(0), 0);
  switch (kind) {
    case PointBuilding::Replace: return exact_or_unknown(display_length(call));
    case PointBuilding::Append: {
      const std::optional<std::int64_t> n = display_length(call);
      return exact_or_unknown(n && points ? checked_add(*points, *n) : std::nullopt);
    }
    case PointBuilding::Resize: {
      const py::Expr* count = py::positional_as_written(call, 0);
      return exact_or_unknown(count == nullptr ? std::nullopt : py::int_constant_value(*count));
    }
    case PointBuilding::Clear: return Num::exact_int(0);
    case PointBuilding::AddCurve: {
      if (!points || b == 0) return Num();
      const std::optional<std::int64_t> grown = checked_add(*points, b);
      return exact_or_unknown(grown ? checked_add(*grown, *points % b == 1 ? -1 : 0)
                                    : std::nullopt);
    }
    case PointBuilding::StartNewPath: {
      if (!points || b == 0) return Num();
      const std::int64_t rest = *points % b;
      const std::optional<std::int64_t> pad = rest == 0 ? 0 : checked_add(b, -rest);
      const std::optional<std::int64_t> padded = pad ? checked_add(*points, *pad) : std::nullopt;
      return exact_or_unknown(padded ? checked_add(*padded, 1) : std::nullopt);
    }
    case PointBuilding::ClosePath: {
      if (!points || b == 0) return Num();
      const std::optional<std::int64_t> closed = checked_add(*points, b);
      if (!closed) return Num();
      return Num::join(Num::exact_int(*points), Num::exact_int(*closed));
    }
    case PointBuilding::Other: break;
  }
  return Num();
}

// Whether an updater method's argument is the bound method by which the receiver's class
// attached its own updater (`TracedPath.__init__` adds `self.update_path`, changing.py:159).
// Bound methods compare equal exactly when they bind one function to one object, which is how
// `remove_updater` finds what to take off (mobject.py:1125-1126): `t.update_path` (or
// `self.t.update_path`) where `t` holds exactly the receiver is it; a method of another name of
// one of Manim's mobjects, or `update_path` of an object surely not the receiver, is not.
TriState own_updater_match(const InterpreterContext& context, const py::Expr* argument,
                           const ObjectId& receiver, const AbstractState& state) {
  const auto* method = argument == nullptr ? nullptr : py::node_as<py::Attribute>(argument);
  if (method == nullptr) return TriState::Maybe;
  const Value* owner = nullptr;
  if (const auto* name = py::node_as<py::Name>(method->value)) {
    owner = state.locals.find(std::string_view(name->id));
  } else if (const auto* attribute = py::node_as<py::Attribute>(method->value);
             attribute != nullptr && exec::is_self_name(*attribute->value, state)) {
    owner = state.self_attributes.find(std::string_view(attribute->attr));
  }
  if (owner == nullptr || !owner->is(Value::Kind::Object)) return TriState::Maybe;
  const ObjectId held = state.heap.canonical_id(owner->object_id());
  const ObjectId target = state.heap.canonical_id(receiver);
  const bool own_name = method->attr == knowledge::api::kTracedPathUpdateMethod;
  if (own_name && receiver.cardinality == heap::Cardinality::Singleton && held == target)
    return TriState::Yes;
  // A project class may give the name anything (a property, an attribute set in `__init__`).
  const heap::ObjectState* facts = state.heap.get(held);
  if (facts == nullptr || !facts->kind.is_known() || facts->kind.names().empty()) {
    return TriState::Maybe;
  }
  for (const std::string& kind : facts->kind.names()) {
    if (context.inputs->is_project_class(kind) ||
        !context.inputs->is_mobject_class_name(kind, false))
      return TriState::Maybe;
  }
  if (!own_name || ObjectId::may_alias(held, target) == TriState::No) return TriState::No;
  return TriState::Maybe;
}

// Where the method goes on down the receiver's family, which the analysis may know only in part,
// each member below the receiver may have lost or switched its updaters.
void touch_family_updaters(InterpreterContext& context, const ObjectId& receiver,
                           std::string_view method, bool removes, const py::Call& call,
                           AbstractState& state) {
  std::vector<ObjectId> below = heap_ops::updater_method_reach(state, {receiver}, method, call);
  if (below.size() <= 1) return;
  below.erase(below.begin());
  heap_ops::possibly_touch_updaters(context, below, removes, exec::site_of(context, call), state);
}

// The result of a method nobody models may be the receiver itself (`arrange`, `to_corner` and
// their like return it) or hold it or an argument, but not what an argument only read
// (`scale_to_fit_height(d.height)`): an opaque value reaching the others.
Value unmodelled_result(const ObjectId& receiver, const py::Call& call,
                        const std::vector<Value>& arguments, const AbstractState& state) {
  std::vector<ObjectId> held{receiver};
  for (std::size_t i = 0; i < arguments.size() && i < call.args.size(); ++i)
    exec::collect_given_back(*call.args[i], arguments[i], state, held);
  return Value::opaque(util::FlatSet<ObjectId>::from_unsorted(std::move(held)));
}

// Whether the method is one of Manim's queries of a curve's points, which give back points or a
// function of them and hold no mobject, where the project redefines nothing they read.
bool gives_curve_points(const CallableIndex& inputs, std::string_view method) {
  const auto queries = knowledge::api::curve_point_queries();
  if (std::find(queries.begin(), queries.end(), method) == queries.end()) return false;
  const auto reads = knowledge::api::curve_point_query_reads();
  return std::none_of(reads.begin(), reads.end(),
                      [&](std::string_view name) { return inputs.project_defines(name); });
}

// `gives_back`: the method is known to return its receiver, whatever else it does.
Value opaque_call(InterpreterContext& context, const ObjectId& receiver, std::string_view method,
                  const py::Call& call, AbstractState& state, bool gives_back = false) {
  const std::vector<Value> arguments = exec::eval_call_arguments(context, call, state);
  // Manim's own methods take updaters off through the ones modelled, and `match_updaters`.
  const bool removes = method.empty() || knowledge::api::replaces_updaters(method);
  heap_ops::unknown_mutation(context, {receiver}, false, exec::site_of(context, call), state,
                             removes ? heap_ops::UpdatersTouched::May
                                     : heap_ops::UpdatersTouched::SuspendOnly);
  touch_family_updaters(context, receiver, method, false, call, state);
  if (gives_back) return Value::object(receiver);
  if (gives_curve_points(*context.inputs, method)) return Value::opaque();
  return unmodelled_result(receiver, call, arguments, state);
}

// A class of Manim's OpenGL mobjects: one the profile curates down to an OpenGL base it does not
// describe, or a project class whose whole ancestry outside the project is such classes.
bool is_opengl_mobject(const CallableIndex& inputs, std::string_view class_name) {
  const auto curated = [&](std::string_view name) {
    if (inputs.profile_symbol(name) == nullptr) return false;
    const auto& roots = knowledge::api::kOpenGLMobjectRoots;
    return std::any_of(roots.begin(), roots.end(), [&](std::string_view root) {
      return inputs.profile_inherits(name, root);
    });
  };
  const auto found = inputs.project_index.classes.find(class_name);
  if (found == inputs.project_index.classes.end()) return curated(class_name);
  const frontend::index::ClassInfo& info = found->second;
  return info.ancestors_complete && !info.external_ancestors.empty() &&
         std::all_of(info.external_ancestors.begin(), info.external_ancestors.end(),
                     [&](const std::string& base) { return curated(base); });
}

Value point_building(InterpreterContext& context, const ObjectId& receiver,
                     const knowledge::api::PointBuilder& builder, const Num& points,
                     const py::Call& call, AbstractState& state) {
  const ObjectState* facts = state.heap.get(receiver);
  const Num per_curve = facts != nullptr ? facts->points_per_curve : Num();
  Num curves;
  if (const std::optional<std::int64_t> p = exact_int(points)) {
    const std::optional<std::int64_t> b = exact_int(per_curve);
    if (b && *b > 0 && *p % *b == 0) curves = Num::exact_int(*p / *b);
  }
  if (ObjectState* s = state.heap.get_mut(receiver)) {
    s->points = points;
    s->curves = curves;
    s->subpaths = Num();
  }
  heap_ops::mutate(context, receiver, MutationKind::PathTopology, exec::site_of(context, call),
                   state);
  return builder.returns_receiver ? Value::object(receiver) : Value::opaque();
}

void copy_model_facts(const ObjectState* from, ObjectState& out) {
  if (from == nullptr) {
    out.saved_state = TriState::Maybe;
    out.has_target = TriState::Maybe;
    return;
  }
  out.kind = from->kind.is_known() ? from->kind : KindSet::unknown();
  out.updaters = from->updaters;
  out.unseen_updaters = from->unseen_updaters;
  out.unseen_removals = from->unseen_removals;
  out.kept_updaters = from->kept_updaters;
  out.own_updater_removed = from->own_updater_removed;
  dispatch::copy_numeric_facts(out, *from);
  // A deep copy: the saved state comes along, and so does a generated target, whose copy this
  // model does not follow.
  out.saved_state = from->saved_state;
  out.has_target = from->has_target == TriState::No ? TriState::No : TriState::Maybe;
  out.derivation = heap::RelationKind::Copy;
}

Value copy_object(InterpreterContext& context, const ObjectId& receiver, const AllocationSite& site,
                  AbstractState& state) {
  const ObjectId fresh = heap_ops::fresh_id(context, site);
  ObjectState copy;
  copy.family_walk_unreached = TriState::Yes;
  copy_model_facts(state.heap.get(receiver), copy);
  const KindSet kind = copy.kind;
  state.heap.join_object(fresh, copy);
  state.heap.relations.insert_or_assign(fresh, heap::Relation{receiver, heap::RelationKind::Copy});
  exec::record_event(context, site, {RecordedEffect::Alloc{kind, fresh}});
  return Value::object(fresh);
}

void set_z_index(const ObjectId& receiver, const py::Call& call, Presence certainty,
                 AbstractState& state) {
  // A splat written first is no number; the family flag is read as written, splats or not.
  Num z;
  if (const py::Expr* value = py::positional_as_written(call, 0))
    z = dispatch::signed_constant_num(*value).value_or(Num());
  const py::Expr* family = py::argument_as_written(call, "family", 1);
  const bool excluded = family != nullptr && bool_literal(*family) == TriState::No;
  const ObjectId root = state.heap.canonical_id(receiver);
  if (ObjectState* s = state.heap.get_mut(root))
    s->z_index = certainty == Presence::Present ? z : Num::join(s->z_index, z);
  if (excluded) return;
  for (const ObjectId& member : dispatch::family_closure(state, root)) {
    if (member == root) continue;
    if (ObjectState* s = state.heap.get_mut(member)) s->z_index = Num::join(s->z_index, z);
  }
}

void set_stroke(const ObjectId& receiver, const py::Call& call, Presence certainty,
                AbstractState& state) {
  const TriState background = flag_argument(call, "background", 3, TriState::No);
  if (background == TriState::Yes) return;
  const bool family = flag_argument(call, "family", 4, TriState::Yes) != TriState::No;
  const auto read = [&](std::optional<Num> value) -> std::optional<Num> {
    if (value && background == TriState::Maybe) return Num();
    return value;
  };
  if (const auto width =
          read(dispatch::literal_argument(call, knowledge::api::kSetStrokeWidthParameter, 1)))
    dispatch::set_style_fact(state, receiver, 2, *width, family, certainty);
  if (const auto opacity =
          read(dispatch::literal_argument(call, knowledge::api::kOpacityParameter, 2)))
    dispatch::set_style_fact(state, receiver, 1, *opacity, family, certainty);
}

MutationKind mutation_of(const std::optional<util::FlatSet<Channel>>& channels) {
  if (!channels || channels->empty()) return MutationKind::Unknown;
  switch (*channels->begin()) {
    case Channel::Points: return MutationKind::Points;
    case Channel::Style: return MutationKind::Style;
    case Channel::Opacity: return MutationKind::Opacity;
    case Channel::Membership: return MutationKind::Membership;
    case Channel::CameraState: return MutationKind::CameraState;
  }
  return MutationKind::Unknown;
}

bool flag(const std::optional<bool>& value) { return value.value_or(false); }

// `a.become(b)` aligns the two families before it copies b's points and style onto a's
// (mobject.py:3308, `align_data` 2977-3026): of a pair where one has points and the other none,
// the one with points is pushed into its own submobjects (3056-3077); the shorter submobject
// list is padded with copies of its own members, or with points when it has none (3047-3100);
// then the pairs of submobjects are aligned in turn. A family padded so holds members the
// analysis does not, so its submobject list is no longer known: each object that may gain
// members has it changed (`MutationKind::Membership`). The two families are known only as far as
// the heap holds them whole: every member made by a class that makes no submobjects of its own,
// unchanged since, its children linked on every path.
class BecomeAlignment {
 public:
  BecomeAlignment(const InterpreterContext& context, const AbstractState& state)
      : context_(context), state_(state) {
    nodes_.push_back({std::nullopt, true, {}});  // a point the padding of an empty list adds
  }

  // The objects of either family that may gain members; none when neither may.
  std::optional<std::vector<ObjectId>> growing(const ObjectId& receiver, const ObjectId& argument) {
    const std::optional<std::size_t> a = node(receiver);
    const std::optional<std::size_t> b = node(argument);
    if (!a || !b || failed_) return std::nullopt;
    align(*a, *b);
    if (failed_) return std::nullopt;
    return std::vector<ObjectId>(grown_.begin(), grown_.end());
  }

 private:
  struct Node {
    std::optional<ObjectId> id;  // none for the padding's point
    bool points = false;
    std::vector<std::size_t> children;
  };
  // Past this, two families are not compared.
  static constexpr std::size_t kBudget = 4096;

  // Whether the class makes no submobjects of its own: a group holds what it is given, and a
  // rectangle a grid only when asked for one (polygram.py:633-686).
  bool makes_no_children(const ObjectId& id, const heap::ObjectState& facts) const {
    if (!facts.kind.is_known() || facts.kind.names().size() != 1) return false;
    const std::string& kind = facts.kind.names().front();
    namespace api = knowledge::api;
    if (kind == api::kGroup || kind == api::kVGroup || kind == api::kMobject ||
        kind == api::kVMobject || kind == api::kDot || kind == api::kCircle || kind == api::kLine)
      return true;
    if (kind != api::kRectangle && kind != api::kSquare) return false;
    const frontend::names::CallSite* record =
        context_.inputs->names.last_call_at(id.site.file, id.site.start, id.site.end);
    if (record == nullptr || record->has_star_args || record->has_star_kwargs) return false;
    // `Rectangle`'s fourth positional parameter is `grid_xstep`; `Square` takes one.
    if (record->positional_count > (kind == api::kRectangle ? 3U : 1U)) return false;
    return record->arguments.keyword("grid_xstep") == nullptr &&
           record->arguments.keyword("grid_ystep") == nullptr;
  }

  std::optional<std::size_t> node(const ObjectId& id) {
    if (failed_ || nodes_.size() > kBudget || id.cardinality != heap::Cardinality::Singleton ||
        state_.heap.canonical_id(id) != id || !seen_.insert(id).second) {
      failed_ = true;
      return std::nullopt;
    }
    const heap::ObjectState* facts = state_.heap.get(id);
    if (facts == nullptr || facts->derivation || state_.heap.version(id) != 0 ||
        !facts->updaters.empty() || facts->unseen_updaters != TriState::No ||
        !makes_no_children(id, *facts)) {
      failed_ = true;
      return std::nullopt;
    }
    const Num& points = facts->points;
    bool has_points = false;
    if (points.is_exact() && points.scalar().is_int() && points.scalar().int_value() == 0) {
      has_points = false;
    } else if (points.is_interval() && points.lo() && *points.lo() >= 1) {
      has_points = true;
    } else {
      failed_ = true;
      return std::nullopt;
    }
    const heap::ObjectSet* linked = state_.definite_children.find(id);
    const std::size_t linked_count = linked == nullptr ? 0 : linked->size();
    if (linked_count != facts->children.size()) {
      failed_ = true;
      return std::nullopt;
    }
    std::vector<std::size_t> children;
    children.reserve(facts->children.size());
    for (const ObjectId& child : facts->children) {
      if (!linked->contains(child)) {
        failed_ = true;
        return std::nullopt;
      }
      const std::optional<std::size_t> at = node(child);
      if (!at) return std::nullopt;
      children.push_back(*at);
    }
    nodes_.push_back({id, has_points, std::move(children)});
    return nodes_.size() - 1;
  }

  void grow(std::size_t at) {
    if (nodes_[at].id) grown_.insert(*nodes_[at].id);
  }

  // Which way each pair goes is the order of the lists, which the heap does not keep: every
  // member of one list is aligned with every member of the other.
  void align(std::size_t a, std::size_t b) {
    if (failed_) return;
    if (++pairs_ > kBudget) {
      failed_ = true;
      return;
    }
    std::vector<std::size_t> left = nodes_[a].children;
    std::vector<std::size_t> right = nodes_[b].children;
    // A pushed copy has the points and none of the submobjects.
    const auto push = [&](std::size_t at, std::vector<std::size_t>& list) {
      grow(at);
      list.push_back(0);
    };
    if (!nodes_[a].points && nodes_[b].points) push(b, right);
    if (nodes_[a].points && !nodes_[b].points) push(a, left);
    const auto pad = [&](std::size_t at, std::vector<std::size_t>& shorter,
                         const std::vector<std::size_t>& longer) {
      if (shorter.size() >= longer.size()) return;
      grow(at);
      if (shorter.empty()) shorter.push_back(0);
    };
    pad(a, left, right);
    pad(b, right, left);
    for (const std::size_t l : left) {
      for (const std::size_t r : right) align(l, r);
    }
  }

  const InterpreterContext& context_;
  const AbstractState& state_;
  std::vector<Node> nodes_;
  std::set<ObjectId> seen_;
  std::set<ObjectId> grown_;
  std::size_t pairs_ = 0;
  bool failed_ = false;
};

// What `become` does to the submobject lists of the receiver's family and the argument's.
void realign_for_become(InterpreterContext& context, const ObjectId& receiver, const py::Call& call,
                        const std::vector<Value>& values, const AllocationSite& site,
                        AbstractState& state) {
  const bool given = py::positional_as_written(call, 0) != nullptr && !values.empty();
  if (given && values[0].is(Value::Kind::Object)) {
    if (const auto grown =
            BecomeAlignment(context, state).growing(receiver, values[0].object_id())) {
      for (const ObjectId& id : *grown)
        heap_ops::mutate(context, id, MutationKind::Membership, site, state);
      return;
    }
  }
  std::vector<ObjectId> roots{receiver};
  if (given) {
    for (const ObjectId& id : exec::reached_objects(state, values[0].identities()))
      roots.push_back(id);
  }
  for (const ObjectId& id : dispatch::family_closure(state, roots))
    heap_ops::mutate(context, id, MutationKind::Membership, site, state);
}

}  // namespace

namespace dispatch {

std::optional<Num> signed_constant_num(const py::Expr& e) {
  if (const std::optional<std::int64_t> i = py::signed_int_constant_value(e))
    return Num::exact_int(*i);
  if (const std::optional<double> f = py::signed_float_constant_value(e))
    return Num::exact_float(*f);
  return std::nullopt;
}

std::optional<Num> literal_argument(const py::Call& call, std::string_view name,
                                    std::size_t position) {
  const py::PassedArgument passed = py::argument_for(call, name, position);
  if (passed.value != nullptr) return signed_constant_num(*passed.value).value_or(Num());
  if (passed.unknown) return Num();
  return std::nullopt;
}

void set_style_fact(AbstractState& state, const ObjectId& object, int index, const Num& value,
                    bool family, Presence certainty) {
  Num ObjectState::*fact = style_fact(index);
  const ObjectId root = state.heap.canonical_id(object);
  if (ObjectState* s = state.heap.get_mut(root))
    s->*fact = certainty == Presence::Present ? value : Num::join(s->*fact, value);
  if (!family) return;
  for (const ObjectId& member : family_closure(state, root)) {
    if (member == root) continue;
    if (ObjectState* s = state.heap.get_mut(member)) s->*fact = Num::join(s->*fact, value);
  }
}

void forget_style(AbstractState& state, const ObjectId& member) {
  const ObjectState* facts = state.heap.get(member);
  // A state that already forgot them is left shared.
  if (facts == nullptr || (facts->fill_opacity == Num() && facts->stroke_opacity == Num() &&
                           facts->stroke_width == Num()))
    return;
  if (ObjectState* s = state.heap.get_mut(member)) {
    s->fill_opacity = Num();
    s->stroke_opacity = Num();
    s->stroke_width = Num();
  }
}

void forget_family_style(AbstractState& state, const ObjectId& object) {
  for (const ObjectId& member : family_closure(state, object)) forget_style(state, member);
}

void copy_numeric_facts(ObjectState& destination, const ObjectState& source) {
  for (Num ObjectState::*fact : ObjectState::kNumericFacts) destination.*fact = source.*fact;
}

UpdaterFact updater_fact(const CallbackRef& callback,
                         const std::optional<std::vector<Parameter>>& parameters,
                         bool scene_level) {
  UpdaterFact out;
  out.callback = callback;
  if (!parameters) {
    out.signature = {std::nullopt, TriState::Maybe, TriState::Maybe, TriState::Maybe};
    out.time_based = scene_level ? TriState::Yes : TriState::Maybe;
    return out;
  }
  bool dt = false;
  bool var_positional = false;
  bool keyword_only_required = false;
  std::size_t positional = 0;
  std::size_t required = 0;
  for (const Parameter& p : *parameters) {
    if (p.name == knowledge::api::kUpdaterTimeParameter) dt = true;
    switch (p.kind) {
      case ParameterKind::PositionalOnly:
      case ParameterKind::PositionalOrKeyword:
        ++positional;
        if (!p.has_default) ++required;
        break;
      case ParameterKind::VarPositional: var_positional = true; break;
      case ParameterKind::KeywordOnly:
        if (!p.has_default) keyword_only_required = true;
        break;
      case ParameterKind::VarKeyword: break;
    }
  }
  const std::size_t passed = dt && !scene_level ? 2 : 1;
  const bool binds =
      !keyword_only_required && required <= passed && (var_positional || passed <= positional);
  if (positional < 256) out.signature.positional_params = static_cast<std::uint8_t>(positional);
  out.signature.has_dt_named_param = dt ? TriState::Yes : TriState::No;
  out.signature.has_var_positional = var_positional ? TriState::Yes : TriState::No;
  out.signature.binds_positionally = binds ? TriState::Yes : TriState::No;
  out.time_based = scene_level || dt ? TriState::Yes : TriState::No;
  return out;
}

Value mobject_method(InterpreterContext& context, const ObjectId& receiver,
                     std::string_view qualified, const knowledge::SymbolEntry& entry,
                     const py::Call& call, AbstractState& state) {
  const std::vector<Value> values = exec::eval_call_arguments(context, call, state);
  const AllocationSite site = exec::site_of(context, call);
  const Presence w = exec::event_certainty(context);
  const Value self = Value::object(receiver);

  if (entry.effects) {
    const knowledge::SymbolEffects& effects = *entry.effects;
    if (flag(effects.generates_target)) {
      heap_ops::generate_target(context, receiver, site, w, state);
      const ObjectState* s = state.heap.get(receiver);
      return s != nullptr && s->target ? Value::object(*s->target) : Value::opaque();
    }
    if (flag(effects.saves_state)) {
      heap_ops::save_state(context, receiver, site, w, state);
      return self;
    }
    if (flag(effects.registers_updater)) {
      const auto [callback, parameters] =
          play::updater_callable(context.current_file, call.args.empty() ? nullptr : call.args[0],
                                 values.empty() ? nullptr : &values[0]);
      heap_ops::register_updater(context, receiver, updater_fact(callback, parameters, false), site,
                                 state);
      if (callback.kind() == CallbackRef::Kind::Unknown && !call.args.empty() &&
          own_updater_match(context, call.args[0], receiver, state) == TriState::Yes)
        heap_ops::attach_own_updater(receiver, w, state);
      return self;
    }
    if (flag(effects.removes_updater)) {
      if (!call.args.empty()) {
        const CallbackRef callback =
            play::updater_callable(context.current_file, call.args[0], &values[0]).first;
        // `remove_updater` takes one function; any other call of it is not read.
        const bool one = call.args.size() == 1 && call.keywords.empty();
        TriState own = TriState::No;
        if (callback.kind() == CallbackRef::Kind::Unknown)
          own = one ? own_updater_match(context, call.args[0], receiver, state) : TriState::Maybe;
        heap_ops::remove_updater(context, receiver, callback, site, state, own != TriState::No);
        if (own == TriState::Yes) heap_ops::remove_own_updater(receiver, w, state);
      } else {
        heap_ops::clear_updaters(context, receiver, w, site, state);
        touch_family_updaters(context, receiver, util::short_name(qualified), true, call, state);
      }
      return self;
    }
    if (flag(effects.requires_saved_state)) {
      if (context.recording_on) {
        const ObjectState* s = state.heap.get(receiver);
        context.recording->preparation_checks.push_back(
            PreparationCheck{receiver, site, PreparationKind::SaveState,
                             s != nullptr ? s->saved_state : TriState::Maybe});
      }
      heap_ops::mutate(context, receiver, MutationKind::Points, site, state);
      return self;
    }
  }

  const auto objects = [&] {
    std::vector<ObjectId> out;
    for (const Value& v : values) {
      if (v.is(Value::Kind::Object)) out.push_back(v.object_id());
    }
    return out;
  };
  // What the arguments that are no object may reach: possible children, the receiver aside
  // (`g.add(*g.submobjects)` adds nothing new).
  const auto possible = [&] {
    std::vector<ObjectId> held;
    for (const Value& v : values) {
      if (!v.is(Value::Kind::Object)) v.collect_identities(held);
    }
    if (held.empty()) return held;
    std::vector<ObjectId> out =
        exec::reached_objects(state, util::FlatSet<ObjectId>::from_unsorted(std::move(held)));
    std::erase(out, receiver);
    return out;
  };
  if (qualified == kMobjectAdd) {
    heap_ops::add_children(context, receiver, objects(), site, w, state);
    if (const auto children = possible(); !children.empty())
      heap_ops::add_children(context, receiver, children, site, Presence::Maybe, state);
    return self;
  }
  if (qualified == kMobjectRemove) {
    heap_ops::remove_children(context, receiver, objects(), site, w, state);
    if (const auto children = possible(); !children.empty())
      heap_ops::remove_children(context, receiver, children, site, Presence::Maybe, state);
    return self;
  }
  if (qualified == kMobjectCopy) return copy_object(context, receiver, site, state);
  if (qualified == kMobjectSetZIndex) {
    set_z_index(receiver, call, w, state);
    heap_ops::mutate(context, receiver, MutationKind::Style, site, state);
    return self;
  }
  if (qualified == kVMobjectSetFill) {
    if (const auto opacity = literal_argument(call, knowledge::api::kOpacityParameter, 1)) {
      const bool family = flag_argument(call, "family", 2, TriState::Yes) != TriState::No;
      set_style_fact(state, receiver, 0, *opacity, family, w);
    }
    heap_ops::mutate(context, receiver, MutationKind::Style, site, state);
    return self;
  }
  if (qualified == kVMobjectSetStroke) {
    set_stroke(receiver, call, w, state);
    heap_ops::mutate(context, receiver, MutationKind::Style, site, state);
    return self;
  }
  if (qualified == kVMobjectSetOpacity) {
    const Num opacity =
        literal_argument(call, knowledge::api::kOpacityParameter, 0).value_or(Num());
    const bool family = flag_argument(call, "family", 1, TriState::Yes) != TriState::No;
    set_style_fact(state, receiver, 0, opacity, family, w);
    set_style_fact(state, receiver, 1, opacity, family, w);
    heap_ops::mutate(context, receiver, MutationKind::Opacity, site, state);
    return self;
  }

  if (!entry.returns_self) {
    heap_ops::unknown_mutation(context, {receiver}, false, site, state,
                               heap_ops::UpdatersTouched::SuspendOnly);
    return unmodelled_result(receiver, call, values, state);
  }
  if (!*entry.returns_self) return Value::opaque();
  if (qualified == knowledge::api::kMobjectBecome)
    realign_for_become(context, receiver, call, values, site, state);
  const auto channels = heap_ops::builder_method_channels(qualified);
  if (channels && channels->contains(Channel::Style)) forget_family_style(state, receiver);
  heap_ops::mutate(context, receiver, mutation_of(channels), site, state);
  return self;
}

namespace {

// Only mobjects carry updaters, so on one whose class the profile cannot resolve (what
// `always_redraw` returns, a project subclass) the updater methods are Mobject's own, and so is
// `copy()`: a deep copy, a new object that a transform may replace without touching this one.
Value unresolved_method(InterpreterContext& context, const ObjectId& receiver,
                        std::string_view method, const py::Call& call, AbstractState& state) {
  // Manim's reading methods change nothing, neither the receiver nor what they are given, and
  // what most give holds nothing of the receiver; a method of the project's of the name may run
  // instead.
  if (knowledge::api::only_reads_receiver(method) && method != knowledge::api::kCopyMethod &&
      !context.inputs->project_defines(method)) {
    const std::vector<Value> arguments = exec::eval_call_arguments(context, call, state);
    if (!knowledge::api::gives_back_no_part(method))
      return unmodelled_result(receiver, call, arguments, state);
    // A mobject it is given it may place and give back (`get_x_axis_label(label)` positions
    // `label` and returns it, coordinate_systems.py:380-385), its updaters as they were.
    std::vector<ObjectId> given;
    for (std::size_t i = 0; i < arguments.size() && i < call.args.size(); ++i)
      exec::collect_given_back(*call.args[i], arguments[i], state, given);
    if (given.empty()) return Value::opaque();
    heap_ops::unknown_mutation(context, given, false, exec::site_of(context, call), state,
                               heap_ops::UpdatersTouched::None);
    return Value::opaque(util::FlatSet<ObjectId>::from_unsorted(std::move(given)));
  }
  const ObjectState* facts = state.heap.get(receiver);
  const bool plain_copy =
      method == knowledge::api::kCopyMethod && call.args.empty() && call.keywords.empty();
  if ((knowledge::api::removes_updaters(method) || plain_copy) && facts != nullptr &&
      !facts->updaters.empty()) {
    const std::string qualified = knowledge::api::mobject_method(method);
    if (const auto hit = context.inputs->resolve_profile_symbol(qualified))
      return mobject_method(context, receiver, hit->first, *hit->second, call, state);
  }
  return opaque_call(context, receiver, method, call, state);
}

}  // namespace

Value dispatch_method(InterpreterContext& context, const ObjectId& receiver,
                      std::string_view method, const py::Call& call,
                      const frontend::names::CallSite* record, AbstractState& state) {
  const ObjectState* facts = state.heap.get(receiver);
  if (facts == nullptr || !facts->kind.is_known() || facts->kind.names().size() != 1)
    return unresolved_method(context, receiver, method, call, state);
  // A copy: the calls below may change the heap that holds the object's.
  const std::string class_name = facts->kind.names().front();
  const CallableIndex& inputs = *context.inputs;

  if (inputs.is_project_class(class_name)) {
    const auto candidates = inputs.project_index.find_method(class_name, method);
    if (candidates.size() == 1) {
      const std::string& q = *candidates.begin();
      if (inputs.definitions.contains(q))
        return inlining::apply_summary(context, q, Value::object(receiver), call, record, state);
      if (const auto hit = inputs.resolve_profile_symbol(q))
        return mobject_method(context, receiver, hit->first, *hit->second, call, state);
    }
  } else if (const auto hit = inputs.resolve_profile_method(class_name, method)) {
    return mobject_method(context, receiver, hit->first, *hit->second, call, state);
  }

  // Manim's `suspend_updating` and `resume_updating` set the receiver's flag, and go on down its
  // family as far as the analysis knows it.
  if (knowledge::api::switches_updating(method) && !inputs.is_project_class(class_name) &&
      inputs.is_mobject_class_name(class_name, false)) {
    const Presence certainty = exec::event_certainty(context);
    Value out = opaque_call(context, receiver, method, call, state);
    heap_ops::switch_updating(
        receiver, method == knowledge::api::kSuspendUpdatingMethod ? TriState::Yes : TriState::No,
        certainty, state);
    return out;
  }
  const std::optional<knowledge::api::PointBuilder> builder = knowledge::api::point_builder(method);
  if (!builder || !inputs.is_mobject_class_name(class_name, builder->vectorized)) {
    // The profile stops at the OpenGL mobjects' bases, so their chaining methods are unmodelled
    // but for what they give back: `OpenGLSurface(...).set_color(RED)` is the surface.
    if (knowledge::api::opengl_gives_back_receiver(method) && !inputs.project_defines(method) &&
        is_opengl_mobject(inputs, class_name))
      return opaque_call(context, receiver, method, call, state, true);
    return unresolved_method(context, receiver, method, call, state);
  }
  exec::eval_call_arguments(context, call, state);
  const ObjectState* now = state.heap.get(receiver);
  const Num points = built_points(builder->kind, call, now != nullptr ? now->points : Num(),
                                  now != nullptr ? now->points_per_curve : Num());
  return point_building(context, receiver, *builder, points, call, state);
}

}  // namespace dispatch

}  // namespace vesk::semantic::interpreter
