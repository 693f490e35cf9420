#include "semantic/interpreter/value.hpp"

namespace vesk::semantic::interpreter {

const util::FlatSet<ObjectId>& Value::reach() const {
  static const util::FlatSet<ObjectId> kNone;
  return kind() == Kind::Opaque ? std::get<6>(payload_).reach : kNone;
}

util::FlatSet<ObjectId> Value::identities() const {
  switch (kind()) {
    case Kind::Object:
    case Kind::Animation: return util::FlatSet<ObjectId>::from_unsorted({object_id()});
    case Kind::AnimateBuilder:
      if (builder().target) return util::FlatSet<ObjectId>::from_unsorted({*builder().target});
      return {};
    case Kind::Opaque: return reach();
    default: return {};
  }
}

Value Value::join(const Value& a, const Value& b) {
  if (a == b) return a;
  return opaque(util::FlatSet<ObjectId>::unite(a.identities(), b.identities()));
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
