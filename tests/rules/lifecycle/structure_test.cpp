// The family structure rules over event logs that only helpers run at several calls produce:
// the same call site seen as a cycle in one scene and a self-add in another, and one removal
// site run twice.

#include <gtest/gtest.h>

#include "analysis/project_analysis.hpp"
#include "config/config.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/lifecycle.hpp"
#include "source/source_file.hpp"

namespace {

using namespace vesk;
using semantic::heap::AllocationSite;
using semantic::heap::ObjectId;
using semantic::heap::Presence;
using semantic::interpreter::SceneAnalysis;
using semantic::interpreter::SceneEffect;
using semantic::interpreter::SceneEvent;
using semantic::interpreter::SceneRemovalRecord;

// "a.add(b)\n" at 0..8, "self.remove(x)\n" at 9..23, "self.add(g)\n" at 24..35.
constexpr std::string_view kText = "a.add(b)\nself.remove(x)\nself.add(g)\n";
constexpr AllocationSite kAdd{0, 0, 8};
constexpr AllocationSite kRemove{0, 9, 23};
constexpr AllocationSite kReAdd{0, 24, 35};

ObjectId object(std::uint32_t n) { return ObjectId{{0, 100 + n, 101 + n}, {}, {}}; }

template <typename E>
SceneEvent event(E effect, AllocationSite site) {
  return SceneEvent{SceneEffect{std::move(effect)}, site, Presence::Present};
}

struct Checked {
  explicit Checked(std::vector<SceneAnalysis> scenes) {
    sources.root = "/p";
    sources.files.push_back(
        source::SourceFile::from_bytes(0, sources.root, "/p/s.py", std::string(kText)));
    analysis.semantics.scenes = std::move(scenes);
  }
  std::vector<rules::Diagnostic> run(const rules::Rule& rule) const {
    const rules::RuleContext context{sources, config, nullptr, analysis};
    return rule.check(context);
  }
  source::SourceManager sources;
  config::Config config;
  analysis::ProjectAnalysis analysis;
};

TEST(FamilyStructure, ReportedSitesAreKeptPerKind) {
  const ObjectId a = object(1);
  const ObjectId b = object(2);
  SceneAnalysis cycle;
  cycle.class_name = "s.First";
  cycle.events = {event(SceneEffect::AddChild{b, a}, {0, 40, 41}),
                  event(SceneEffect::AddChild{a, b}, kAdd)};
  SceneAnalysis self_add;
  self_add.class_name = "s.Second";
  self_add.events = {event(SceneEffect::AddChild{a, a}, kAdd)};
  const Checked checked({cycle, self_add, self_add});
  const auto found = checked.run(rules::lifecycle::Mlc110());
  ASSERT_EQ(found.size(), 2U);
  EXPECT_EQ(*found[0].evidence.find("kind")->as_string(), "parent-cycle");
  EXPECT_EQ(*found[1].evidence.find("kind")->as_string(), "self-add");
  EXPECT_EQ(*found[1].evidence.find("scene")->as_string(), "s.Second");
  EXPECT_EQ(found[0].span, found[1].span);
}

TEST(FamilyStructure, EachRemovalIsJudgedByWhatFollowsIt) {
  const ObjectId x = object(1);
  const ObjectId g = object(2);
  SceneAnalysis scene;
  scene.class_name = "s.S";
  // The first run removes x while no group holds it; the group is re-added before the second
  // run removes x from it, and nothing comes after.
  scene.events = {event(SceneEffect::SceneRemove{{}, {x}}, kRemove),
                  event(SceneEffect::AddChild{g, x}, kAdd),
                  event(SceneEffect::SceneAdd{{}, {g}, false}, kReAdd),
                  event(SceneEffect::SceneRemove{{}, {x}}, kRemove)};
  scene.scene_removals = {SceneRemovalRecord{kRemove, {x}, {{}}, Presence::Present, {{}}},
                          SceneRemovalRecord{kRemove, {x}, {{g}}, Presence::Present, {{g}}}};
  EXPECT_TRUE(Checked({scene}).run(rules::lifecycle::Mlc115()).empty());

  // Re-added after the second run: reported once, with the re-add as the related location.
  scene.events.push_back(event(SceneEffect::SceneAdd{{}, {g}, false}, kReAdd));
  const auto found = Checked({scene}).run(rules::lifecycle::Mlc115());
  ASSERT_EQ(found.size(), 1U);
  ASSERT_EQ(found[0].related_locations.size(), 1U);
  EXPECT_EQ(found[0].related_locations[0].span.start.line, 3U);
  EXPECT_EQ(found[0].span.start.line, 2U);

  // A group that only may hold x is no sure parent: nothing comes back for certain.
  scene.scene_removals[1].holding = {{}};
  EXPECT_TRUE(Checked({scene}).run(rules::lifecycle::Mlc115()).empty());

  // One call removes two objects: each is judged with its own parents.
  SceneAnalysis pair;
  pair.class_name = "s.S";
  pair.events = {event(SceneEffect::SceneRemove{{}, {g, x}}, kRemove),
                 event(SceneEffect::SceneAdd{{}, {g}, false}, kReAdd)};
  pair.scene_removals = {
      SceneRemovalRecord{kRemove, {g, x}, {{}, {g}}, Presence::Present, {{}, {g}}}};
  const auto paired = Checked({pair}).run(rules::lifecycle::Mlc115());
  ASSERT_EQ(paired.size(), 1U);
  EXPECT_EQ(*paired[0].evidence.find("surviving_parents")->as_unsigned(), 1U);
}

}  // namespace
