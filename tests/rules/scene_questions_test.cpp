// The questions over one scene's records, asked of a scene the interpreter ran.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "rules/scene_questions.hpp"
#include "semantic/interpreter/support.hpp"

namespace {

namespace questions = vesk::rules::scene_questions;
using vesk::semantic::heap::AllocationSite;
using vesk::semantic::heap::ObjectId;
using vesk::semantic::interpreter::PlayKind;
using vesk::semantic::interpreter::PlayRecord;
using vesk::semantic::interpreter::SceneAnalysis;
using vesk::semantic::interpreter::SceneEffect;
using vesk::testing::Files;
using vesk::testing::Interpreted;

// The tests find events and plays by the exact source text of a call, so renaming a variable or
// changing the spacing here breaks those lookups. The eight spaces before `self.remove(m)` matter
// too, because a removal test widens a byte range by exactly that much. `b` gets its updater after
// the wait, so the lists of earlier registrations differ between the wait and the Transform.
const Files kScene{{"s.py",
                    "from manim import *\n"
                    "class S(Scene):\n"
                    "    def drop(self, m):\n"
                    "        self.remove(m)\n"
                    "    def construct(self):\n"
                    "        a = Square()\n"
                    "        b = Circle()\n"
                    "        a.add_updater(lambda m: m)\n"
                    "        self.play(FadeIn(a))\n"
                    "        self.wait()\n"
                    "        b.add_updater(lambda m: m)\n"
                    "        self.drop(a)\n"
                    "        self.add(a)\n"
                    "        self.drop(a)\n"
                    "        self.play(Transform(a, b))\n"
                    "        self.remove(b)\n"}};

// GoogleTest builds a new fixture for each test, so every TEST_F interprets the script afresh and
// shares no state with the others.
class SceneQuestions : public ::testing::Test {
 protected:
  SceneQuestions() : project_(kScene), scene_(project_.scene("s.S")) {}

  std::string_view text(const AllocationSite& site) const { return project_.text(site); }
  // The first event whose site reads `call`.
  std::size_t event_of(std::string_view call) const {
    // Several events can carry one site, and the lowest index wins. A text that matches no event
    // throws, so a mistyped call ends the test with its name instead of giving an index that is
    // out of range.
    for (std::size_t i = 0; i < scene_.events.size(); ++i) {
      if (text(scene_.events[i].site) == call) return i;
    }
    throw std::runtime_error("no event at " + std::string(call));
  }
  // The reference points into `scene_.plays`, which lets a test compare addresses inside the
  // record. It stays valid while that vector is unchanged.
  const PlayRecord& play(std::string_view call) const {
    for (const PlayRecord& each : scene_.plays) {
      if (text(each.site) == call) return each;
    }
    throw std::runtime_error("no play at " + std::string(call));
  }
  ObjectId object(std::string_view call) const {
    // This works only for a call whose first event is an allocation, such as `Square()`. For any
    // other call `std::get` throws `std::bad_variant_access`.
    const auto& alloc = std::get<SceneEffect::Alloc>(scene_.events[event_of(call)].effect.value);
    return alloc.object;
  }

  // `project_` must stay declared before `scene_`: members are initialised in declaration order,
  // and `scene_` is built from `project_`.
  Interpreted project_;
  SceneAnalysis scene_;
};

// A play begins once, at its PlayBegin event; a wait begins nowhere, and the updater
// registrations before a play or a wait are those its call came after.
TEST_F(SceneQuestions, WhereAPlayStandsAmongTheEvents) {
  const PlayRecord& fade = play("self.play(FadeIn(a))");
  const PlayRecord& wait = play("self.wait()");
  const PlayRecord& transform = play("self.play(Transform(a, b))");
  ASSERT_EQ(wait.kind, PlayKind::Wait);
  const auto fade_begin = questions::play_begin(scene_, fade);
  const auto transform_begin = questions::play_begin(scene_, transform);
  // Both results are optionals that are dereferenced from here on, so the test has to stop if
  // either is empty.
  ASSERT_TRUE(fade_begin && transform_begin);
  EXPECT_LT(*fade_begin, *transform_begin);
  for (const std::size_t at : {*fade_begin, *transform_begin})
    EXPECT_TRUE(std::holds_alternative<SceneEffect::PlayBegin>(scene_.events[at].effect.value));
  EXPECT_FALSE(questions::play_begin(scene_, wait));
  // The map is keyed by play ordinal and holds event positions. The wait has a play record but
  // adds no entry, which leaves two.
  const auto begins = questions::play_begins(scene_);
  EXPECT_EQ(begins.size(), 2U);
  EXPECT_EQ(begins.at(fade.ordinal), *fade_begin);
  EXPECT_EQ(begins.at(transform.ordinal), *transform_begin);

  const std::size_t first = event_of("a.add_updater(lambda m: m)");
  const std::size_t second = event_of("b.add_updater(lambda m: m)");
  // The answers are event positions in log order. The registration on `b` follows the wait in the
  // script, so the fade and the wait both list only the one on `a`.
  EXPECT_EQ(questions::registrations_before(scene_, fade), std::vector<std::size_t>{first});
  EXPECT_EQ(questions::registrations_before(scene_, wait), std::vector<std::size_t>{first});
  EXPECT_EQ(questions::registrations_before(scene_, transform),
            (std::vector<std::size_t>{first, second}));
}

// Where plays begin, from a log made by hand: a clean-up is no begin, and of an ordinal begun
// twice the last begin counts.
TEST(SceneQuestionsLog, PlayBegins) {
  using vesk::semantic::interpreter::SceneEvent;
  // Only the play ordinal is filled in, since that is what ties a begin event to its PlayRecord.
  // The site and the certainty keep their default values.
  const auto begin = [](std::uint64_t play) {
    return SceneEvent{{SceneEffect::PlayBegin{{}, {}, play}}, {}, {}};
  };
  const auto cleanup = [](std::uint64_t play) {
    return SceneEvent{{SceneEffect::PlayCleanup{{}, play}}, {}, {}};
  };
  const SceneEvent other{{SceneEffect::Alloc{}}, {}, {}};
  struct Case {
    std::vector<SceneEvent> events;
    std::map<std::uint64_t, std::size_t> begins;
  };
  // Positions count from zero over all events. In the third log play 3 begins at 2, its clean-up
  // takes 3 and play 7 begins at 4. In the last log play 3 begins at 2 and again at 5, and 5 is
  // kept.
  const Case cases[] = {
      {{}, {}},
      {{other, cleanup(1)}, {}},
      {{other, other, begin(3), cleanup(3), begin(7)}, {{3, 2}, {7, 4}}},
      {{other, other, begin(3), other, other, begin(3)}, {{3, 5}}},
  };
  for (const Case& c : cases) {
    SceneAnalysis scene;
    scene.events = c.events;
    EXPECT_EQ(questions::play_begins(scene), c.begins);
    // These are all the ordinals the logs use, so each log is also asked for plays it never
    // begins. Ordinal 1 occurs only in a clean-up and must give nullopt every time. The single
    // lookup and the map must agree.
    for (const std::uint64_t ordinal : {1, 3, 7}) {
      PlayRecord play;
      play.ordinal = ordinal;
      const auto found = c.begins.find(ordinal);
      EXPECT_EQ(questions::play_begin(scene, play),
                found == c.begins.end() ? std::nullopt : std::optional(found->second));
    }
  }
}

// The events of one kind in event order, each with its position and effect; those on some paths
// only are left out when only the certain ones are asked for.
TEST(SceneQuestionsLog, EventsOfOneKind) {
  using vesk::semantic::heap::Presence;
  using vesk::semantic::interpreter::SceneEvent;
  const auto add = [](Presence certainty) {
    return SceneEvent{{SceneEffect::SceneAdd{}}, {}, certainty};
  };
  const SceneEvent other{{SceneEffect::Alloc{}}, {}, {}};
  SceneAnalysis scene;
  scene.events = {other, add(Presence::Present), add(Presence::Maybe), other,
                  add(Presence::Present)};
  const auto positions = [&](bool certain) {
    std::vector<std::size_t> out;
    for (const auto& [i, event, effect] :
         questions::events_of<SceneEffect::SceneAdd>(scene, certain)) {
      // Entries point at the scene's own events and effects rather than at copies, so a result
      // must not outlive the scene or a change to its event list.
      EXPECT_EQ(event, &scene.events[i]);
      EXPECT_EQ(effect, std::get_if<SceneEffect::SceneAdd>(&scene.events[i].effect.value));
      out.push_back(i);
    }
    return out;
  };
  // The additions stand at 1, 2 and 4, and the one at 2 is only `Maybe`. Asking for certain events
  // drops it without renumbering the others.
  EXPECT_EQ(positions(false), (std::vector<std::size_t>{1, 2, 4}));
  EXPECT_EQ(positions(true), (std::vector<std::size_t>{1, 4}));
  EXPECT_TRUE(questions::events_of<SceneEffect::SceneRemove>(scene).empty());
}

// The first event of a kind that a call recorded, and only at that call's own site.
TEST_F(SceneQuestions, TheEventACallRecorded) {
  const AllocationSite& registration = scene_.events[event_of("a.add_updater(lambda m: m)")].site;
  const auto registered =
      questions::first_event_at<SceneEffect::RegisterUpdater>(scene_, registration);
  ASSERT_TRUE(registered);
  EXPECT_EQ(scene_.events[*registered].site, registration);
  // With SceneEvent itself as the type, an event of any kind matches, so the answer is the first
  // event at the site, the same one `event_of` finds.
  EXPECT_EQ(
      questions::first_event_at<vesk::semantic::interpreter::SceneEvent>(scene_, registration),
      event_of("a.add_updater(lambda m: m)"));
  EXPECT_FALSE(questions::first_event_at<SceneEffect::SceneRemove>(scene_, registration));
  // The kind and the site both match here, but the predicate refuses every event, so nothing is
  // found.
  EXPECT_FALSE(questions::first_event_at<SceneEffect::RegisterUpdater>(
      scene_, registration, [](const auto&, const auto&) { return false; }));
  // This range starts at the same byte and ends one byte earlier. It finds nothing because sites
  // are compared for equality, not for overlap.
  const AllocationSite inside{registration.file, registration.start, registration.end - 1};
  EXPECT_FALSE(questions::first_event_at<SceneEffect::RegisterUpdater>(scene_, inside));
}

// A Transform holds its source as a target and the mobject it turns into as its replacement,
// which it does not animate.
TEST_F(SceneQuestions, TheObjectsAPlayHolds) {
  const ObjectId a = object("Square()");
  const ObjectId b = object("Circle()");
  const PlayRecord& transform = play("self.play(Transform(a, b))");
  const auto held = questions::held_objects(transform);
  ASSERT_EQ(held.size(), 2U);
  EXPECT_EQ(*held[0].object, a);
  EXPECT_EQ(held[0].hold, questions::Hold::Target);
  EXPECT_EQ(*held[1].object, b);
  EXPECT_EQ(held[1].hold, questions::Hold::Replacement);
  // The held entry points into the play's own animation list, so the record must outlive the
  // result.
  EXPECT_EQ(held[0].animation, &transform.animations.front());
  EXPECT_TRUE(questions::may_animate(transform, a));
  // Being held is not enough to count as animated: `b` is in the list above, but only as the
  // replacement.
  EXPECT_FALSE(questions::may_animate(transform, b));
  EXPECT_FALSE(questions::may_animate(play("self.play(FadeIn(a))"), b));
  EXPECT_TRUE(questions::held_objects(play("self.wait()")).empty());
}

// Each removal event with the record of its own run: the helper removes twice from one site.
TEST_F(SceneQuestions, WhatIsRemoved) {
  const ObjectId a = object("Square()");
  const ObjectId b = object("Circle()");
  const auto removals = questions::removals(scene_);
  ASSERT_EQ(removals.size(), 3U);
  // The first two removals share a site, so the site alone cannot tell their records apart.
  // Comparing addresses shows that the second event got the second record and not the first one
  // again.
  EXPECT_EQ(removals[0].record, &scene_.scene_removals[0]);
  EXPECT_EQ(removals[1].record, &scene_.scene_removals[1]);
  EXPECT_EQ(text(removals[0].record->site), "self.remove(m)");
  EXPECT_EQ(removals[0].record->site, removals[1].record->site);
  EXPECT_EQ(text(removals[2].record->site), "self.remove(b)");
  for (const auto& [event, record] : removals) {
    EXPECT_EQ(scene_.events[event].site, record->site);
    EXPECT_TRUE(
        std::holds_alternative<SceneEffect::SceneRemove>(scene_.events[event].effect.value));
  }
  EXPECT_LT(removals[0].event, removals[1].event);

  const AllocationSite& last = removals[2].record->site;
  EXPECT_TRUE(questions::may_remove_within(scene_, last, b));
  EXPECT_FALSE(questions::may_remove_within(scene_, last, a));
  const AllocationSite& helper = removals[0].record->site;
  // Moving the start back over the eight spaces of indentation gives a range wider than the call.
  // The removal still counts, because its site lies wholly inside.
  const AllocationSite body{helper.file, helper.start - 8, helper.end};
  EXPECT_TRUE(questions::may_remove_within(scene_, body, a));
  // Starting one byte into the call leaves its site only partly covered, and a partly covered
  // removal does not count.
  EXPECT_FALSE(
      questions::may_remove_within(scene_, {helper.file, helper.start + 1, helper.end}, a));
}

}  // namespace
