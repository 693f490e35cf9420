/*
 * Builds, inspects and joins the abstract values that the interpreter passes around, with most of
 * the work in the opaque kind. An opaque value carries a tag: the objects it may reach, and
 * optionally an owner with an attribute, the parts of a sequence, held callables or a pending
 * generator. The collect methods append to a caller's vector, so that sequences, holders and joins
 * can gather from several values before making one set. Joining keeps as much structure as both
 * sides share and otherwise falls back to an opaque value that reaches what either side held.
 */
#include "semantic/interpreter/value.hpp"

#include <algorithm>

namespace vesk::semantic::interpreter {

namespace {

// A sequence whose parts are the callables, for `opaque_holding`.
Value sequence_of(std::vector<CallableValue> callables) {
  std::vector<Value> parts;
  parts.reserve(callables.size());
  for (CallableValue& c : callables) parts.push_back(Value::callable(std::move(c)));
  return Value::sequence(std::move(parts));
}

}  // namespace

const util::FlatSet<ObjectId>& Value::reach() const {
  // Gives the other kinds an empty set with static lifetime, so that a reference can be returned
  // in every case. Index 6 of the payload is the opaque tag throughout these methods.
  static const util::FlatSet<ObjectId> kNone;
  return kind() == Kind::Opaque ? std::get<6>(payload_).reach : kNone;
}

std::optional<ObjectId> Value::updaters_of() const {
  if (kind() != Kind::Opaque) return std::nullopt;
  const OpaqueTag& tag = std::get<6>(payload_);
  // The same owner field serves two readings: with an empty attribute it is the answer here, and
  // with a name it belongs to `attribute_of`. No value answers both.
  return tag.attribute.empty() ? tag.owner : std::nullopt;
}

std::optional<std::pair<ObjectId, std::string_view>> Value::attribute_of() const {
  if (kind() != Kind::Opaque) return std::nullopt;
  const OpaqueTag& tag = std::get<6>(payload_);
  if (!tag.owner || tag.attribute.empty()) return std::nullopt;
  // The name is a view into this value's tag and must not be kept longer than the value.
  return std::pair<ObjectId, std::string_view>(*tag.owner, tag.attribute);
}

const PendingGenerator* Value::generator() const {
  return kind() == Kind::Opaque ? std::get<6>(payload_).generator.get() : nullptr;
}

Value Value::pending_generator(util::FlatSet<ObjectId> reach, PendingGenerator generator) {
  OpaqueTag tag{std::move(reach), {}, {}, {}, {}, {}};
  // Held through a shared pointer to const, so copies of the value share one generator that none
  // of them can change.
  tag.generator = std::make_shared<const PendingGenerator>(std::move(generator));
  return Value(Payload(std::in_place_index<6>, std::move(tag)));
}

// Descends into the parts of nested sequences and may append the same callable more than once;
// `opaque_holding` is where duplicates are removed.
void Value::collect_callables(std::vector<CallableValue>& out) const {
  if (is(Kind::Callable)) {
    out.push_back(callable());
    return;
  }
  if (kind() != Kind::Opaque) return;
  const OpaqueTag& tag = std::get<6>(payload_);
  if (tag.callables) out.insert(out.end(), tag.callables->begin(), tag.callables->end());
  if (tag.parts) {
    for (const Value& part : *tag.parts) part.collect_callables(out);
  }
}

Value Value::opaque_holding(util::FlatSet<ObjectId> reach, const Value& from) {
  std::vector<CallableValue> held;
  from.collect_callables(held);
  // With nothing to hold, the result is a plain opaque value, which keeps a tag from carrying an
  // empty list of callables.
  if (held.empty()) return opaque(std::move(reach));
  // Each once, in the order first met.
  std::vector<CallableValue> once;
  for (CallableValue& c : held) {
    if (std::find(once.begin(), once.end(), c) == once.end()) once.push_back(std::move(c));
  }
  return Value(Payload(std::in_place_index<6>,
                       OpaqueTag{std::move(reach), {}, {}, {},
                                 std::make_shared<const std::vector<CallableValue>>(
                                     std::move(once)),
                                 {}}));
}

const std::vector<Value>* Value::parts() const {
  return kind() == Kind::Opaque ? std::get<6>(payload_).parts.get() : nullptr;
}

Value Value::sequence(std::vector<Value> parts) {
  // The reach is gathered before `parts` is moved into the tag. It uses `collect_held`, so a
  // sequence with a local def in it also reaches what calling that def may give.
  std::vector<ObjectId> held;
  for (const Value& part : parts) part.collect_held(held);
  return Value(Payload(std::in_place_index<6>,
                       OpaqueTag{util::FlatSet<ObjectId>::from_unsorted(std::move(held)), {}, {},
                                 std::make_shared<const std::vector<Value>>(std::move(parts)),
                                 {}, {}}));
}

bool Value::OpaqueTag::operator==(const OpaqueTag& other) const {
  const auto same = [](const auto& a, const auto& b) {
    // Two tags that share a pointer are equal at once. Different pointers are compared by content,
    // and a null equals only another null.
    return a == b || (a != nullptr && b != nullptr && *a == *b);
  };
  return reach == other.reach && owner == other.owner && attribute == other.attribute &&
         same(parts, other.parts) && same(callables, other.callables) &&
         same(generator, other.generator);
}

util::FlatSet<ObjectId> Value::identities() const {
  if (kind() == Kind::Opaque) return reach();
  std::vector<ObjectId> out;
  collect_identities(out);
  return util::FlatSet<ObjectId>::from_unsorted(std::move(out));
}

void Value::collect_identities(std::vector<ObjectId>& out) const {
  // Callables and literals add nothing here, and a builder adds its target only when it has one.
  // What a local callable may give back is added by `collect_held`.
  switch (kind()) {
    case Kind::Object:
    case Kind::Animation: out.push_back(object_id()); break;
    case Kind::AnimateBuilder:
      if (builder().target) out.push_back(*builder().target);
      break;
    case Kind::Opaque: out.insert(out.end(), reach().begin(), reach().end()); break;
    default: break;
  }
}

void Value::collect_held(std::vector<ObjectId>& out) const {
  collect_identities(out);
  if (is(Kind::Callable) && callable().local)
    out.insert(out.end(), callable().local->gives.begin(), callable().local->gives.end());
}

util::FlatSet<ObjectId> identities_of(const std::vector<Value>& values) {
  std::vector<ObjectId> out;
  for (const Value& value : values) value.collect_identities(out);
  return util::FlatSet<ObjectId>::from_unsorted(std::move(out));
}

// Tries the most precise result first: equal values, then the same local def, then sequences of
// one length, and last an opaque value made from both sides.
Value Value::join(const Value& a, const Value& b) {
  if (a == b) return a;
  // One def or lambda of one activation, made where its free names held different things.
  if (a.is(Kind::Callable) && b.is(Kind::Callable)) {
    const CallableValue& x = a.callable();
    const CallableValue& y = b.callable();
    // Target, parameters, definition and activation must all agree, so that the two differ only in
    // what they hold. The union of each set then covers both, and the result is still a callable
    // and not an opaque value.
    if (x.local && y.local && x.params == y.params && x.target == y.target &&
        x.local->def == y.local->def && x.local->lambda == y.local->lambda &&
        x.local->function == y.local->function && x.local->activation == y.local->activation) {
      CallableValue joined = x;
      joined.local->captured = util::FlatSet<ObjectId>::unite(x.local->captured, y.local->captured);
      joined.local->defaults = util::FlatSet<ObjectId>::unite(x.local->defaults, y.local->defaults);
      joined.local->gives = util::FlatSet<ObjectId>::unite(x.local->gives, y.local->gives);
      joined.local->captures_scene = x.local->captures_scene || y.local->captures_scene;
      return callable(std::move(joined));
    }
  }
  // Two sequences of one length join position by position.
  if (a.parts() != nullptr && b.parts() != nullptr && a.parts()->size() == b.parts()->size()) {
    // A join of (A, B) with (A, C) keeps A exactly in the first place and makes only the second an
    // opaque value that reaches B and C. Sequences of different length fall through to the general
    // case.
    std::vector<Value> parts;
    parts.reserve(a.parts()->size());
    for (std::size_t i = 0; i < a.parts()->size(); ++i)
      parts.push_back(join((*a.parts())[i], (*b.parts())[i]));
    return sequence(std::move(parts));
  }
  // Two different defs may each be called where the joined value is: it reaches what a call of
  // either may give back, and holds both.
  std::vector<ObjectId> held;
  a.collect_held(held);
  b.collect_held(held);
  std::vector<CallableValue> callables;
  a.collect_callables(callables);
  b.collect_callables(callables);
  if (callables.empty()) return opaque(util::FlatSet<ObjectId>::from_unsorted(std::move(held)));
  // `opaque_holding` takes its callables from a value, so the collected list is wrapped in a
  // sequence to be read back and freed of duplicates.
  return opaque_holding(util::FlatSet<ObjectId>::from_unsorted(std::move(held)),
                        sequence_of(std::move(callables)));
}

TriState literal_truth(const Value& value) {
  // Maybe covers everything but a literal True or False, other literal kinds included, even those
  // whose truth Python would settle.
  if (!value.is(Value::Kind::Literal)) return TriState::Maybe;
  switch (value.literal_kind()) {
    case LiteralKind::True: return TriState::Yes;
    case LiteralKind::False: return TriState::No;
    default: return TriState::Maybe;
  }
}

}  // namespace vesk::semantic::interpreter
