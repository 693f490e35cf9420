/*
 * Joins two hand-built abstract states, as happens where two paths meet, and checks what survives.
 * Facts that may hold are widened to cover both sides, while facts that must hold stay only where
 * the two sides agree. No Python source is run here: ids are made from bare positions, so each
 * expected entry can be traced to the side that put it in.
 */
#include <gtest/gtest.h>

#include "semantic/interpreter/exec.hpp"

namespace {

using namespace vesk::semantic::interpreter;
using vesk::semantic::heap::Cardinality;
using vesk::semantic::heap::Num;
using vesk::semantic::heap::ObjectSet;

// The site covers one position, so different starts give different ids, and a larger start gives a
// later site.
ObjectId id(std::uint32_t start, Cardinality c = Cardinality::Singleton) {
  return {{0, start, start + 1}, {}, c};
}

AbstractState reached() { return AbstractState{}; }

TEST(StateJoin, FieldByField) {
  AbstractState a = reached();
  AbstractState b = reached();
  a.locals.emplace("only_a", Value::object(id(1)));
  a.locals.emplace("same", Value::object(id(2)));
  b.locals.emplace("same", Value::object(id(2)));
  a.locals.emplace("flag", Value::literal(LiteralKind::True));
  b.locals.emplace("flag", Value::literal(LiteralKind::False));
  b.self_attributes.emplace("title", Value::object(id(3)));

  AnimationState one;
  one.run_time = Num::exact_int(1);
  AnimationState two;
  two.run_time = Num::exact_int(2);
  a.animations.insert_or_assign(id(10), one);
  b.animations.insert_or_assign(id(10), two);
  b.animations.insert_or_assign(id(11), two);

  // Object 24 is linked to 25 on one side and to 26 on the other. That contradiction drops the
  // link, while 20 and 22, each linked on one side, both stay.
  a.object_links.emplace(id(20), id(21));
  b.object_links.emplace(id(22), id(23));
  a.object_links.emplace(id(24), id(25));
  b.object_links.emplace(id(24), id(26));

  // Definite children must hold on both paths, so they are intersected: {31, 32} and {32, 33}
  // leave {32}. Object 40 has nothing in common and object 50 is missing from `b`, so both entries
  // vanish.
  a.definite_children.emplace(id(30), ObjectSet{id(31), id(32)});
  b.definite_children.emplace(id(30), ObjectSet{id(32), id(33)});
  a.definite_children.emplace(id(40), ObjectSet{id(41)});
  b.definite_children.emplace(id(40), ObjectSet{id(42)});
  a.definite_children.emplace(id(50), ObjectSet{id(51)});
  a.super_call = AbstractState::kYes;

  const AbstractState joined = exec::join_states(a, b);
  EXPECT_EQ(joined.locals.at("only_a"), Value::opaque());  // kept, but no longer known
  EXPECT_EQ(joined.locals.at("same"), Value::object(id(2)));
  EXPECT_EQ(joined.locals.at("flag"), Value::opaque());
  EXPECT_EQ(joined.self_attributes.at("title"), Value::opaque());

  AnimationState hull;
  hull.run_time = Num::interval(1, 2);
  EXPECT_EQ(*joined.animations.find(id(10)), hull);
  EXPECT_EQ(*joined.animations.find(id(11)), two);  // known on one path: kept whole

  // `from_sorted` relies on its input order, so 20 is listed before 22.
  EXPECT_EQ(joined.object_links, (vesk::util::PersistentMap<ObjectId, ObjectId>::from_sorted(
                                      {{id(20), id(21)}, {id(22), id(23)}})));
  EXPECT_EQ(joined.definite_children,
            DefiniteChildren::from_sorted({{id(30), ObjectSet{id(32)}}}));
  EXPECT_EQ(joined.super_call, AbstractState::kMaybe);

  // Once both sides have made the call, it is certain again.
  b.super_call = AbstractState::kYes;
  EXPECT_EQ(exec::join_states(a, b).super_call, AbstractState::kYes);
  // The inputs are left alone.
  EXPECT_EQ(a.locals.at("only_a"), Value::object(id(1)));
}

TEST(StateJoin, EqualityAndTheUnreachedState) {
  AbstractState a = reached();
  AbstractState b = reached();
  EXPECT_EQ(a, b);
  b.super_call = AbstractState::kMaybe;
  EXPECT_NE(a, b);
  EXPECT_FALSE(AbstractState::unreached().reached());
  EXPECT_TRUE(a.reached());
}

}  // namespace
