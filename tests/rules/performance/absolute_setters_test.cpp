/*
 * Pins down which updater callback bodies count as only setting absolute state on their parameter,
 * which is named m throughout. Each body is parsed as one Python expression, and its root node is
 * judged by uses_only_absolute_setters.
 */
#include <gtest/gtest.h>

#include <string>

#include "python/parser.hpp"
#include "rules/performance/updater_waste.hpp"

namespace vesk::rules::performance::updater_waste {
namespace {

struct SetterCase {
  std::string body;
  bool clean;
};

TEST(AbsoluteSetters, JudgesTheCallbackBodyAgainstItsParameter) {
  // What an argument reads decides some pairs: m.move_to(target.get_center() + UP) passes, but
  // m.move_to(m.get_center()) fails because the new position depends on m itself.
  const SetterCase cases[] = {
      {"m.move_to(ORIGIN)", true},
      {"m.set_fill(RED, opacity=0.5)", true},
      {"m.set_(1)", true},
      {"m.next_to(other, UP).set_color(BLUE)", true},
      {"m.shift(RIGHT)", false},
      {"m.move_to(m.get_center())", false},
      {"m.move_to(target.get_center() + UP)", true},
      {"m.set_x((lambda: 1)())", false},
      {"m.set_x(x) if flag else m.set_y(0)", true},
      {"m", false},
      {"m.width", false},
      {"other.width", true},
      {"None", true},
      {"[m.center(), m.set_z_index(2)]", true},
      {"{m: 1}", false},
      {"f\"{m}\"", false},
      {"(y := 3)", true},
      {"lambda: 1", false},
  };
  for (const SetterCase& c : cases) {
    auto tree = python::parse_expression(c.body);
    ASSERT_TRUE(tree.ok()) << c.body;
    EXPECT_EQ(uses_only_absolute_setters(*tree.value().expression(), "m"), c.clean) << c.body;
  }
}

}  // namespace
}  // namespace vesk::rules::performance::updater_waste
