#include "semantic/interpreter/value.hpp"

namespace vesk::semantic::interpreter {

const util::FlatSet<ObjectId>& Value::reach() const {
  static const util::FlatSet<ObjectId> kNone;
  return kind() == Kind::Opaque ? std::get<6>(payload_).reach : kNone;
}

const std::optional<ObjectId>& Value::updaters_of() const {
  static const std::optional<ObjectId> kNone;
  return kind() == Kind::Opaque ? std::get<6>(payload_).updaters_of : kNone;
}

const std::vector<Value>* Value::parts() const {
  return kind() == Kind::Opaque ? std::get<6>(payload_).parts.get() : nullptr;
}

Value Value::sequence(std::vector<Value> parts) {
  std::vector<ObjectId> held;
  for (const Value& part : parts) part.collect_held(held);
  return Value(Payload(std::in_place_index<6>,
                       OpaqueTag{util::FlatSet<ObjectId>::from_unsorted(std::move(held)), {},
                                 std::make_shared<const std::vector<Value>>(std::move(parts))}));
}

bool Value::OpaqueTag::operator==(const OpaqueTag& other) const {
  if (reach != other.reach || updaters_of != other.updaters_of) return false;
  if (parts == other.parts) return true;
  return parts != nullptr && other.parts != nullptr && *parts == *other.parts;
}

util::FlatSet<ObjectId> Value::identities() const {
  if (kind() == Kind::Opaque) return reach();
  std::vector<ObjectId> out;
  collect_identities(out);
  return util::FlatSet<ObjectId>::from_unsorted(std::move(out));
}

void Value::collect_identities(std::vector<ObjectId>& out) const {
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

Value Value::join(const Value& a, const Value& b) {
  if (a == b) return a;
  // One def or lambda of one activation, made where its free names held different things.
  if (a.is(Kind::Callable) && b.is(Kind::Callable)) {
    const CallableValue& x = a.callable();
    const CallableValue& y = b.callable();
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
    std::vector<Value> parts;
    parts.reserve(a.parts()->size());
    for (std::size_t i = 0; i < a.parts()->size(); ++i)
      parts.push_back(join((*a.parts())[i], (*b.parts())[i]));
    return sequence(std::move(parts));
  }
  if (!a.is(Kind::Callable) && !b.is(Kind::Callable))
    return opaque(util::FlatSet<ObjectId>::unite(a.identities(), b.identities()));
  // Two different defs may each be called where the joined value is: it reaches what a call of
  // either may give back.
  std::vector<ObjectId> held;
  a.collect_held(held);
  b.collect_held(held);
  return opaque(util::FlatSet<ObjectId>::from_unsorted(std::move(held)));
}

TriState literal_truth(const Value& value) {
  if (!value.is(Value::Kind::Literal)) return TriState::Maybe;
  switch (value.literal_kind()) {
    case LiteralKind::True: return TriState::Yes;
    case LiteralKind::False: return TriState::No;
    default: return TriState::Maybe;
  }
}

}  // namespace vesk::semantic::interpreter
