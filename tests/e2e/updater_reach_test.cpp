// What reaches an object's updaters, end to end, on shapes taken from real projects: a method of
// a mobject class read or called in its `__init__`, a project method replayed from its summary,
// Manim's `f_always`, a numeric function, `hasattr`. Each keeping case beside a twin that may
// take the updaters off; the wait's active-updater risk tells which.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/e2e.hpp"
#include "support/risks.hpp"

namespace {

using vesk::testing::risk_certainties;

// The same of the active-updater risk at a `self.wait(1)` put after `head`.
std::vector<std::string> at_wait(const std::string& head) {
  const auto line = static_cast<std::uint64_t>(std::count(head.begin(), head.end(), '\n') + 1);
  return risk_certainties(head + "        self.wait(1)\n", line, "active-updater");
}

// A `Graph` subclass whose `__init__` registers one of its methods as an updater and calls it
// once: reading a plain method gives a bound method and runs nothing, and the call runs its body,
// which only styles the edges. A property read there runs its getter.
TEST(UpdaterReach, AMethodReadOrCalledInInitRunsItsBodyOnly) {
  struct Case {
    const char* loop;       // the method's loop over the edges
    const char* init;       // the end of `__init__`
    const char* certainty;  // of the wait's active-updater risk
  };
  const Case cases[] = {
      {"for (u, v), edge in graph.edges.items():",
       "self.add_updater(self.follow)\n"
       "        self.follow(self)",
       "certain"},
      {"for edge in graph.edges.values():",
       "self.follow(self)\n"
       "        self.add_updater(self.follow)",
       "certain"},
      {"for edge in graph.edges.values():",
       "self.add_updater(self.follow)\n"
       "        self.spent",
       "possible"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.init);
    const std::string text = std::string(
                                 "from manim import *\n\n\n"
                                 "class Net(Graph):\n"
                                 "    def __init__(self, vertices, edges, **kwargs):\n"
                                 "        super().__init__(vertices, edges, **kwargs)\n"
                                 "        ") +
                             c.init +
                             "\n\n"
                             "    def follow(self, graph):\n"
                             "        " +
                             c.loop +
                             "\n"
                             "            edge.set_stroke(width=2)\n\n"
                             "    @property\n"
                             "    def spent(self):\n"
                             "        self.clear_updaters()\n"
                             "        return 1\n\n\n"
                             "class Direct(Scene):\n"
                             "    def construct(self):\n"
                             "        net = Net([1, 2], [(1, 2)])\n"
                             "        self.add(net)\n";
    EXPECT_EQ(at_wait(text), std::vector<std::string>{c.certainty});
  }
}

// A project method applied from its summary at construct time: a Manim method it calls on its
// parameter (`other.get_center()`) takes no updater off the object passed, even with a project
// `rotate` override; a call it makes that the analysis does not follow may. The play animates
// `gear1`, whose updating is resumed after it.
TEST(UpdaterReach, AProjectMethodReplayedTakesOffWhatItsCallsMay) {
  struct Case {
    const char* meshing;    // what `mesh_to` does with `other`
    const char* certainty;  // of the wait's active-updater risk
  };
  const Case cases[] = {
      {"self.shift(other.get_center() - self.get_center())", "certain"},
      {"self.shift(other.get_width() * RIGHT)", "certain"},
      {"mystery.touch(other)", "possible"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meshing);
    const std::string text = std::string(
                                 "from manim import *\n"
                                 "import mystery\n\n\n"
                                 "class Cog(VMobject):\n"
                                 "    def mesh_to(self, other):\n"
                                 "        ") +
                             c.meshing +
                             "\n"
                             "        self.rotate(0.5)\n\n"
                             "    def rotate(self, angle, axis=OUT, about_point=None, **kwargs):\n"
                             "        if about_point is None:\n"
                             "            about_point = self.get_center()\n"
                             "        return super().rotate(angle, axis, about_point=about_point,"
                             " **kwargs)\n\n\n"
                             "class Direct(Scene):\n"
                             "    def construct(self):\n"
                             "        gear1 = Cog()\n"
                             "        gear1.add_updater(lambda mob: mob.move_to(UP))\n"
                             "        gear2 = Cog()\n"
                             "        gear2.mesh_to(gear1)\n"
                             "        self.add(gear1, gear2)\n"
                             "        self.play(Rotate(gear1, angle=1), run_time=2)\n";
    EXPECT_EQ(at_wait(text), std::vector<std::string>{c.certainty});
  }
}

// Manim's `f_always(m.f, *getters)` gives `m` an updater that calls `f` with what the getters
// give (mobject_update_utils.py:49-64): where `f` keeps the updaters and each getter is a reader
// of Manim's, the group's updater stays, and so does the wait's time-based updater; the dot gets
// one of its own. Any other method or getter is a call the analysis does not follow.
TEST(UpdaterReach, FAlwaysGivesTheBoundMobjectAnUpdater) {
  struct Case {
    const char* statement;  // after the group's updater
    const char* certainty;  // of the wait's active-updater and dynamic-wait risks
  };
  const Case cases[] = {
      {"f_always(dot.move_to, balls[0].get_center)", "certain"},
      {"f_always(dot.set_x, balls.get_x)", "certain"},
      {"f_always(dot.move_to, lambda: balls.clear_updaters())", "possible"},
      {"f_always(balls.clear_updaters)", "possible"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    const std::string head = std::string(
                                 "from manim import *\n\n\n"
                                 "class Direct(Scene):\n"
                                 "    def construct(self):\n"
                                 "        balls = VGroup(Dot(), Dot(RIGHT))\n"
                                 "        balls.add_updater(lambda m, dt: m.shift(dt * RIGHT))\n"
                                 "        dot = Dot(LEFT)\n"
                                 "        ") +
                             c.statement +
                             "\n"
                             "        self.add(balls, dot)\n";
    const auto line = static_cast<std::uint64_t>(std::count(head.begin(), head.end(), '\n') + 1);
    const std::string text = head + "        self.wait(1)\n";
    EXPECT_EQ(risk_certainties(text, line, "active-updater"),
              std::vector<std::string>{c.certainty});
    EXPECT_EQ(risk_certainties(text, line, "dynamic-wait"), std::vector<std::string>{c.certainty});
  }
  // The dot's updater is registered where `f_always` is called.
  const std::string text =
      "from manim import *\n\n\n"
      "class Direct(Scene):\n"
      "    def construct(self):\n"
      "        dot = Dot(LEFT)\n"
      "        f_always(dot.move_to, ORIGIN.copy)\n"
      "        self.add(dot)\n"
      "        self.wait(1)\n";
  EXPECT_EQ(risk_certainties(text, 7, "active-updater"), std::vector<std::string>{"possible"});
  EXPECT_EQ(risk_certainties(text, 9, "active-updater"), std::vector<std::string>{"certain"});
}

// A numeric function reads what it is given and `hasattr` an attribute: neither takes an
// updater off what the value reaches, unless the project's special methods or a property may
// run there.
TEST(UpdaterReach, ANumericFunctionAndHasattrOnlyRead) {
  // A class whose addition hands on what it is added to.
  const char* const holder =
      "class Holder:\n"
      "    def __radd__(self, other):\n"
      "        mystery.touch(other)\n"
      "        return self\n\n\n";
  struct Case {
    const char* module;     // classes before the scene
    const char* statement;  // in `construct` after the updater
    const char* certainty;  // of the wait's active-updater risk
  };
  const Case cases[] = {
      {"", "v = balls.points - ORIGIN\nnp.linalg.norm(v)", "certain"},
      {holder, "v = balls.points - ORIGIN\nnp.linalg.norm(v)", "possible"},
      {"", "v = balls.points - ORIGIN\nhasattr(v, 'width')", "certain"},
      {"", "hasattr(balls, 'width')", "certain"},
      {"", "hasattr(balls, 'spent')", "possible"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.module) + c.statement);
    std::string statements;
    for (std::string_view rest = c.statement; !rest.empty();) {
      const std::size_t end = std::min(rest.find('\n'), rest.size());
      statements.append("        ").append(rest.substr(0, end)).append("\n");
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    const std::string text = std::string(
                                 "from manim import *\n"
                                 "import mystery\n"
                                 "import numpy as np\n\n\n") +
                             c.module +
                             "class Ball(VGroup):\n"
                             "    @property\n"
                             "    def spent(self):\n"
                             "        self.clear_updaters()\n"
                             "        return 1\n\n\n"
                             "class Direct(Scene):\n"
                             "    def construct(self):\n"
                             "        balls = Ball(Dot(), Dot())\n"
                             "        balls.add_updater(lambda m, dt: m.shift(dt * RIGHT))\n"
                             "        self.add(balls)\n" +
                             statements;
    EXPECT_EQ(at_wait(text), std::vector<std::string>{c.certainty});
  }
}

}  // namespace
