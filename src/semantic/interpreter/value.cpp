#include "semantic/interpreter/value.hpp"

namespace vesk::semantic::interpreter {

Value Value::join(const Value& a, const Value& b) { return a == b ? a : Value(); }

TriState literal_truth(const Value& value) {
  if (!value.is(Value::Kind::Literal)) return TriState::Maybe;
  switch (value.literal_kind()) {
    case LiteralKind::True: return TriState::Yes;
    case LiteralKind::False: return TriState::No;
    default: return TriState::Maybe;
  }
}

}  // namespace vesk::semantic::interpreter
