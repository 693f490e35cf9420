// From a site the interpreter recorded to the call record it modelled there.

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <variant>
#include <vector>

#include "frontend/queries.hpp"
#include "semantic/interpreter/modelled_call.hpp"
#include "semantic/interpreter/support.hpp"

namespace {

using namespace vesk;
using frontend::names::CallSite;
using semantic::heap::AllocationSite;
using semantic::interpreter::every_call;
using semantic::interpreter::modelled_call;
using semantic::interpreter::SceneEffect;
using semantic::interpreter::sole_call;

AllocationSite site_of(const CallSite& call) {
  return {call.file, call.range.start, call.range.end};
}

// `Square().shift(LEFT)` is a chained call: its two records share a start. A second record, a
// construction of another class, is put at the inner call's site, as a walk that records an
// expression twice would leave it.
struct Doubled {
  vesk::testing::Analyzed project =
      vesk::testing::analyze({{"s.py",
                               "from manim import *\n"
                               "class S(Scene):\n"
                               "    def construct(self):\n"
                               "        self.add(Square().shift(LEFT))\n"
                               "        Circle()\n"}});
  CallSite square = project.call("Square");
  CallSite chained = project.call("Square().shift");

  Doubled() {
    CallSite second = project.call("Circle");
    second.range = square.range;
    second.callee_range = square.callee_range;
    project.names.call_sites.push_back(second);
    project.names.index_calls();
  }
};

// The interpreter models the last record of a site, so it builds a Circle at the doubled site; a
// reader of that site gets the same record, never the first one nor the chained call that starts
// where it does.
TEST(ModelledCall, ARecordedSiteGivesTheRecordTheInterpreterModelled) {
  Doubled doubled;
  auto& project = doubled.project;
  auto& names = project.names;
  const CallSite& square = doubled.square;
  const CallSite& chained = doubled.chained;
  ASSERT_EQ(square.range.start, chained.range.start);

  const frontend::ProjectQueries queries(project.index, names, &vesk::testing::base_profile());
  const auto at_square = queries.calls_at(square.file, square.range.start, square.range.end);
  ASSERT_EQ(at_square.size(), 2U);
  const CallSite& first = queries.calls()[at_square.front()];
  const CallSite& last = queries.calls()[at_square.back()];
  EXPECT_EQ(first.callee_range, square.callee_range);
  EXPECT_EQ(&last, &names.call_sites.back());

  const auto definitions =
      semantic::dependency::callable_definitions(project.sources, project.index);
  const semantic::summaries::SummaryTable summaries;
  const auto inputs = semantic::interpreter::build_callable_index(
      project.index, names, &vesk::testing::base_profile(), definitions, summaries);
  const auto scene =
      semantic::interpreter::analyze_scene_class(inputs, project.index.classes.at("s.S"));
  const SceneEffect::Alloc* built = nullptr;
  for (const auto& event : scene.events) {
    const auto* alloc = std::get_if<SceneEffect::Alloc>(&event.effect.value);
    if (alloc != nullptr && alloc->object.site == site_of(square)) built = alloc;
  }
  ASSERT_NE(built, nullptr);
  ASSERT_EQ(built->kind.names().size(), 1U);
  EXPECT_EQ(built->kind.names().front(), "manim.mobject.geometry.arc.Circle");
  EXPECT_EQ(modelled_call(queries, built->object.site), &last);

  const CallSite* outer = modelled_call(queries, site_of(chained));
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->range, chained.range);
  EXPECT_EQ(modelled_call(queries, {square.file, square.range.start, square.range.start}), nullptr);
}

// A reader of the program as written takes a site's record only where it is the one there, and
// may ask for every record: at a site holding two, at one holding one, and at one holding none.
TEST(ModelledCall, TheOnlyRecordAndEveryRecordOfASite) {
  Doubled doubled;
  const auto& names = doubled.project.names;
  const CallSite& square = doubled.square;
  const auto record = [&](const CallSite& call) {
    const auto at = std::find_if(
        names.call_sites.begin(), names.call_sites.end(), [&](const CallSite& candidate) {
          return candidate.range == call.range && candidate.callee_range == call.callee_range;
        });
    return &*at;
  };
  const CallSite* doubled_first = record(square);
  const CallSite* chained_record = record(doubled.chained);

  const struct {
    AllocationSite site;
    const CallSite* sole;
    std::vector<const CallSite*> every;
  } cases[] = {
      {site_of(square), nullptr, {doubled_first, &names.call_sites.back()}},
      {site_of(doubled.chained), chained_record, {chained_record}},
      {{square.file, square.range.start, square.range.start}, nullptr, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.site.start << ".." << c.site.end);
    EXPECT_EQ(sole_call(names, c.site), c.sole);
    EXPECT_EQ(every_call(names, c.site), c.every);
  }
}

}  // namespace
