#pragma once

// What the interpreter knows of an expression's result or of a variable: an abstract object, an
// animation, a pending `.animate` builder, a project function or lambda, the receiver `self`,
// the kind of a literal, or an opaque value. Deliberately coarse: two different values join to an
// opaque one.
//
// An opaque value still names what it may be or hold (its reach): the objects and animations that
// flowed into it, through an unmodelled call, an attribute, a subscript, a display, or a join. A
// model that meets an opaque value treats every object it may reach as possibly concerned (Maybe),
// never as certainly not (No).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "frontend/index/records.hpp"
#include "python/ast.hpp"
#include "semantic/heap/values.hpp"
#include "semantic/summaries/animation.hpp"
#include "util/enum_names.hpp"
#include "util/flat_set.hpp"

namespace vesk::semantic::interpreter {

using heap::AllocationSite;
using heap::ObjectId;
using heap::TriState;
using summaries::Channel;

using Parameter = frontend::index::ParameterInfo;
using ParameterKind = frontend::index::ParameterKind;

// The result of `.animate` on an object, extended by each method chained onto it.
struct AnimateBuilder {
  std::optional<ObjectId> target;
  AllocationSite site;                  // the `.animate` attribute expression
  std::vector<AllocationSite> context;  // call sites of the inline frames, outermost first
  std::vector<std::string> methods;
  std::vector<AllocationSite> method_sites;  // the span of each method's name
  util::FlatSet<Channel> channels;
  TriState channels_known = TriState::Yes;
  // What `.animate(...)` makes of the built animation's suspension; none when it does not say.
  std::optional<summaries::SuspendBehavior> suspend;
  bool operator==(const AnimateBuilder&) const = default;
};

// A project function by qualified name, or a lambda by its site.
struct CallableTarget {
  enum class Kind : std::uint8_t { Name, Lambda };
  Kind kind = Kind::Name;
  std::string name;     // Name
  AllocationSite site;  // Lambda
  // A method of the scene class's order, bound to the scene (`self.m` read, not called).
  bool scene_method = false;
  bool operator==(const CallableTarget&) const = default;
};

// A def or lambda made while a function body ran: run in place when that same activation calls
// it, seeing its locals.
struct LocalBody {
  const python::FunctionDef* def = nullptr;  // a local def, or
  const python::Lambda* lambda = nullptr;    // a lambda
  AllocationSite function;                   // the activation: its function's definition
  std::uint64_t activation = 0;              // and its number within the run
  // What the body's free names held when it was made; a call not run in place may reach them.
  util::FlatSet<ObjectId> captured;
  // What the parameters' defaults named when it was made: a call that leaves one out gets it.
  util::FlatSet<ObjectId> defaults;
  // What a call may give back, as far as the names its `return` values and `yield`s are made
  // of held when it was made: what a list, a return or a yield holding it may give when called.
  util::FlatSet<ObjectId> gives;
  bool captures_scene = false;
  // Given back by the helper that made it: as an updater it is one the analysis does not
  // resolve, as the opaque value such a helper's result once was.
  bool given_back = false;
  // Wrapped by a library callable that runs it when called (`np.vectorize(f)`), any number of
  // times: a call of the wrapper is one the run does not follow.
  bool wrapped = false;
  // Decorated by project code that may change something: a call runs the wrapper it gave, which
  // the run does not follow and which may change what `captured` holds.
  bool decorated = false;
  bool operator==(const LocalBody&) const = default;
};

struct CallableValue {
  std::optional<std::vector<Parameter>> params;
  CallableTarget target;
  std::optional<LocalBody> local;
  bool operator==(const CallableValue&) const = default;
};

class Value;
struct PendingGenerator;

// Literal constants, known only by kind; the two booleans are kinds of their own.
enum class LiteralKind : std::uint8_t { False, True, Number, Str, None };
VESK_ENUM_NAMES(LiteralKind, "False", "True", "Number", "Str", "None")

class Value {
 public:
  enum class Kind : std::uint8_t {
    Object,
    Animation,
    AnimateBuilder,
    Callable,
    SelfRef,
    Literal,
    Opaque
  };

  Value() = default;  // Opaque
  static Value object(ObjectId id) { return Value(Payload(std::in_place_index<0>, std::move(id))); }
  static Value animation(ObjectId id) {
    return Value(Payload(std::in_place_index<1>, std::move(id)));
  }
  static Value builder(AnimateBuilder b) {
    return Value(Payload(std::in_place_index<2>, std::move(b)));
  }
  static Value callable(CallableValue c) {
    return Value(Payload(std::in_place_index<3>, std::move(c)));
  }
  static Value self_ref() { return Value(Payload(std::in_place_index<4>)); }
  static Value literal(LiteralKind k) { return Value(Payload(std::in_place_index<5>, k)); }
  static Value opaque() { return Value(); }
  // An opaque value that may be, or hold, these objects and animations.
  static Value opaque(util::FlatSet<ObjectId> reach) {
    return Value(Payload(std::in_place_index<6>, OpaqueTag{std::move(reach), {}, {}, {}, {}, {}}));
  }
  // The same, and the defs, lambdas and functions `from` may be or hold: a call of what it holds
  // runs one of them.
  static Value opaque_holding(util::FlatSet<ObjectId> reach, const Value& from);
  // Manim's list of the object's updaters, which `Mobject.get_updaters` gives too
  // (mobject.py:121, 1013): changing it changes which updaters the object runs.
  static Value updater_list(ObjectId owner) {
    util::FlatSet<ObjectId> reach = util::FlatSet<ObjectId>::from_unsorted({owner});
    return Value(Payload(std::in_place_index<6>, OpaqueTag{std::move(reach), owner, {}, {}, {}, {}}));
  }
  // A generator expression made and not yet iterated (`PendingGenerator`), reaching `reach`:
  // what its first iterable gives and what its free names held when it was made.
  static Value pending_generator(util::FlatSet<ObjectId> reach, PendingGenerator generator);
  // The attribute of an object, read and not called: a bound method, which a call later runs as
  // the method it is (`stop = d.clear_updaters; stop()`), or a value it holds.
  static Value attribute_of(ObjectId owner, std::string_view attribute) {
    util::FlatSet<ObjectId> reach = util::FlatSet<ObjectId>::from_unsorted({owner});
    return Value(
        Payload(std::in_place_index<6>, OpaqueTag{std::move(reach), owner, attribute, {}, {}, {}}));
  }
  // A tuple or list of known length, each position's value known: what a display gives, and
  // what unpacking it gives each target.
  static Value sequence(std::vector<Value> parts);

  Kind kind() const { return static_cast<Kind>(payload_.index()); }
  bool is(Kind k) const { return kind() == k; }
  // The object of an Object value, the animation of an Animation value.
  const ObjectId& object_id() const {
    return kind() == Kind::Object ? std::get<0>(payload_) : std::get<1>(payload_);
  }
  const AnimateBuilder& builder() const { return std::get<2>(payload_); }
  const CallableValue& callable() const { return std::get<3>(payload_); }
  LiteralKind literal_kind() const { return std::get<5>(payload_); }
  // What an opaque value may be or hold; empty for every other value.
  const util::FlatSet<ObjectId>& reach() const;
  // The object whose list of updaters the value is, if it is one.
  std::optional<ObjectId> updaters_of() const;
  // The object and the name of its attribute the value is, if it is one.
  std::optional<std::pair<ObjectId, std::string_view>> attribute_of() const;
  // The defs, lambdas and functions the value may be or hold, appended to `out`.
  void collect_callables(std::vector<CallableValue>& out) const;
  // The generator expression the value is, made and not yet iterated; null for any other value.
  const PendingGenerator* generator() const;
  // The values at a sequence's positions; null for any other value.
  const std::vector<Value>* parts() const;
  // The identities the value is or may be: its object, its animation, a builder's target, an
  // opaque value's reach.
  util::FlatSet<ObjectId> identities() const;
  // The same appended to `out`, unsorted: gathering many values' costs one set at the end.
  void collect_identities(std::vector<ObjectId>& out) const;
  // The same, and for a def or lambda of the run what a call of it may give back: what a list,
  // a return or a yield that holds the value may give when it is called.
  void collect_held(std::vector<ObjectId>& out) const;

  // A copy of `a` when the two are equal, else an opaque value reaching what either may be.
  static Value join(const Value& a, const Value& b);

  bool operator==(const Value&) const = default;

 private:
  struct SelfTag {
    bool operator==(const SelfTag&) const = default;
  };
  struct OpaqueTag {
    util::FlatSet<ObjectId> reach;
    // Of one object: its list of updaters (`attribute` empty), or one of its attributes.
    std::optional<ObjectId> owner;
    std::string_view attribute;
    std::shared_ptr<const std::vector<Value>> parts;  // shared by the copies
    std::shared_ptr<const std::vector<CallableValue>> callables;
    std::shared_ptr<const PendingGenerator> generator;
    bool operator==(const OpaqueTag& other) const;
  };
  using Payload = std::variant<ObjectId, ObjectId, AnimateBuilder, CallableValue, SelfTag,
                               LiteralKind, OpaqueTag>;
  explicit Value(Payload p) : payload_(std::move(p)) {}

  Payload payload_{std::in_place_index<6>};
};

// A generator expression made and not yet iterated: the expression, the activation that made
// it, whose locals its free names are, and what its first iterable's elements may be.
struct PendingGenerator {
  const python::Expr* expression = nullptr;
  std::uint64_t activation = 0;
  AllocationSite function;
  Value elements;
  bool operator==(const PendingGenerator&) const = default;
};

// The truth of a literal: Yes for True, No for False, Maybe for anything else.
TriState literal_truth(const Value& value);

// What any of the values is or may be.
util::FlatSet<ObjectId> identities_of(const std::vector<Value>& values);

}  // namespace vesk::semantic::interpreter
