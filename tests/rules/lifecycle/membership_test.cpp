#include <gtest/gtest.h>

#include "rules/lifecycle/membership.hpp"
#include "support/index.hpp"

namespace {

using namespace vesk;
using rules::lifecycle::membership::ChildClass;
using rules::lifecycle::membership::classify_child_class;

// A project that defines a class under a name the profile curates (as Manim's own sources do)
// derives from the profile's class through it.
TEST(Membership, ProjectClassesShadowingCuratedOnesCountAsThem) {
  const auto project =
      vesk::testing::analyze({{"manim/__init__.py", ""},
                              {"manim/mobject/__init__.py", ""},
                              {"manim/mobject/geometry/__init__.py", ""},
                              {"manim/mobject/geometry/arc.py", "class Circle:\n    pass\n"},
                              {"bench.py",
                               "from manim.mobject.geometry.arc import Circle\n"
                               "class Orbit(Circle):\n    pass\n"
                               "class Plain:\n    pass\n"}});
  const auto& profile = vesk::testing::base_profile();
  const vesk::frontend::ProjectQueries queries(project.index, project.names, &profile);
  EXPECT_EQ(classify_child_class(queries, "bench.Orbit"), ChildClass::VMobject);
  EXPECT_EQ(classify_child_class(queries, "bench.Plain"), ChildClass::NotMobject);
}

}  // namespace
