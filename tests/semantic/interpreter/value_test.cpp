/*
 * Checks what joining two interpreter values gives. A table pairs inputs with the expected join
 * and runs each pair in both orders, so the result may not depend on which side comes first.
 * Callables and builders follow apart from the table, because there the question is what the
 * opaque result still holds: the callables collected from it, or the object that a builder
 * targets.
 */
#include <gtest/gtest.h>

#include "semantic/interpreter/exec.hpp"

namespace {

using namespace vesk::semantic::interpreter;
using vesk::semantic::heap::Cardinality;
using vesk::semantic::heap::Num;
using vesk::semantic::heap::ObjectSet;

// Names an object by the span from start to start + 1 in file 0, with an empty context. id(1) and
// id(2) differ by site, id(1) and id(1, Many) by cardinality alone.
ObjectId id(std::uint32_t start, Cardinality c = Cardinality::Singleton) {
  return {{0, start, start + 1}, {}, c};
}

Value callable(std::string name, std::optional<std::vector<Parameter>> params) {
  return Value::callable(
      {std::move(params), {CallableTarget::Kind::Name, std::move(name), {}}, {}});
}

// Two different values join to an opaque value that still reaches whatever either may be.
TEST(Value, JoinKeepsOnlyEqualValues) {
  const Value scene_object = Value::object(id(1));
  struct Case {
    Value a;
    Value b;
    Value joined;
  };
  // Cardinality is part of an id, so one site as Singleton and as Many leaves two entries in the
  // reach. Self references and literals add none.
  const std::vector<Case> cases = {
      {Value::object(id(1)), Value::object(id(1)), Value::object(id(1))},
      {Value::object(id(1)), Value::object(id(1, Cardinality::Many)),
       Value::opaque({id(1), id(1, Cardinality::Many)})},
      {Value::object(id(1)), Value::animation(id(2)), Value::opaque({id(1), id(2)})},
      {Value::literal(LiteralKind::True), Value::literal(LiteralKind::False), Value::opaque()},
      {Value::literal(LiteralKind::Number), Value::literal(LiteralKind::Number),
       Value::literal(LiteralKind::Number)},
      {Value::self_ref(), scene_object, Value::opaque({id(1)})},
      {Value::self_ref(), Value::self_ref(), Value::self_ref()},
      {callable("m.f", std::nullopt), callable("m.f", std::nullopt), callable("m.f", std::nullopt)},
      {Value::opaque(), Value::literal(LiteralKind::None), Value::opaque()},
      {Value::opaque(), Value::opaque(), Value::opaque()},
      {Value::opaque({id(1)}), Value::object(id(2)), Value::opaque({id(1), id(2)})},
      {Value::opaque({id(1)}), Value::opaque({id(2)}), Value::opaque({id(1), id(2)})},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(Value::join(cases[i].a, cases[i].b), cases[i].joined) << i;
    EXPECT_EQ(Value::join(cases[i].b, cases[i].a), cases[i].joined) << i;
  }
  // Two different callables join to a value that holds both: a call of it may run either.
  const Value either = Value::join(callable("m.f", std::vector<Parameter>{}), callable("m.f", std::nullopt));
  ASSERT_TRUE(either.is(Value::Kind::Opaque));
  EXPECT_TRUE(either.reach().empty());
  std::vector<CallableValue> held;
  either.collect_callables(held);
  ASSERT_EQ(held.size(), 2u);
  // Exactly one of the two carries a parameter list; which of them comes first is left open.
  EXPECT_FALSE(held[0].params.has_value() == held[1].params.has_value());
  AnimateBuilder builder;
  builder.target = id(1);
  builder.site = {0, 5, 12};
  AnimateBuilder extended = builder;
  extended.methods.push_back("shift");
  EXPECT_EQ(Value::join(Value::builder(builder), Value::builder(builder)), Value::builder(builder));
  // One extra method makes the builders unequal, and only the target stays reachable.
  EXPECT_EQ(Value::join(Value::builder(builder), Value::builder(extended)), Value::opaque({id(1)}));
}

}  // namespace
