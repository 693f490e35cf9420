/*
 * Checks the summary of one animation: how two states merge and how a state is written to and read
 * from JSON. Merging goes field by field, each field having its own way to lose precision when the
 * sides differ. The JSON tests fix the exact text, including key order, then read it back. They
 * also cover looser accepted forms and the exact message and column of each rejected input.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "semantic/summaries/animation.hpp"

namespace {

using vesk::semantic::heap::AllocationSite;
using vesk::semantic::heap::Cardinality;
using vesk::semantic::heap::Num;
using vesk::semantic::heap::ObjectId;
using vesk::semantic::heap::TriState;
using vesk::semantic::summaries::AnimationState;
using vesk::semantic::summaries::Channel;
using vesk::semantic::summaries::from_json;
using vesk::semantic::summaries::KindSet;
using vesk::semantic::summaries::SuspendBehavior;
using vesk::semantic::summaries::to_json;

ObjectId object(std::uint32_t start) { return {{0, start, start + 1}, {}, Cardinality::Singleton}; }

// Sets the fields that differ from a default state; remover, replacement, topology_change and
// read_channels keep their defaults, which the tests rely on.
AnimationState fade_in() {
  AnimationState s;
  s.kind = KindSet::known({"manim.animation.fading.FadeIn"});
  s.targets = {object(5)};
  s.introducer = TriState::Yes;
  s.suspend = SuspendBehavior::SuspendsLiveTargets;
  s.run_time = Num::exact_int(1);
  s.play_group = 3;
  s.write_channels = {Channel::Opacity};
  return s;
}

TEST(AnimationState, JoinFieldByField) {
  const AnimationState a = fade_in();
  EXPECT_EQ(AnimationState::join(a, a), a);

  // Differs from the first state in most fields but shares object(5) and remover No, so the join
  // shows both merging and agreement.
  AnimationState b;
  b.kind = KindSet::known({"manim.animation.creation.Create"});
  b.targets = {object(9), object(5)};
  b.introducer = TriState::No;
  b.remover = TriState::No;
  b.replacement = TriState::Maybe;
  b.suspend = SuspendBehavior::LeavesUpdatersRunning;
  b.run_time = Num::exact_int(2);
  b.play_group = 4;
  b.topology_change = TriState::Yes;
  b.write_channels = {Channel::Points};
  b.read_channels = {Channel::CameraState};

  const AnimationState j = AnimationState::join(a, b);
  EXPECT_EQ(j, AnimationState::join(b, a));
  EXPECT_EQ(j.kind,
            KindSet::known({"manim.animation.creation.Create", "manim.animation.fading.FadeIn"}));
  // The shared object(5) appears once, and the items come out ordered by site although b lists 9
  // before 5.
  EXPECT_EQ(j.targets.items(), (std::vector<ObjectId>{object(5), object(9)}));
  // Yes against No gives Maybe, while No on both sides stays No.
  EXPECT_EQ(j.introducer, TriState::Maybe);
  EXPECT_EQ(j.remover, TriState::No);
  EXPECT_EQ(j.replacement, TriState::Maybe);
  EXPECT_EQ(j.suspend, SuspendBehavior::Unknown);
  // Two exact but different numbers widen to the interval that spans them, here 1 and 2.
  EXPECT_EQ(j.run_time, Num::interval(1.0, 2.0));
  EXPECT_EQ(j.play_group, std::nullopt);
  EXPECT_EQ(j.topology_change, TriState::Maybe);
  // Channels are written in a fixed order, Points before Opacity, whichever side they came from.
  EXPECT_EQ(to_json(j.write_channels), R"(["Points","Opacity"])");
  EXPECT_EQ(to_json(j.read_channels), R"(["CameraState"])");

  b = a;
  b.kind = KindSet::unknown();
  // An unknown kind absorbs a known one: the FadeIn of the other side is not kept.
  EXPECT_EQ(AnimationState::join(a, b).kind, KindSet::unknown());

  // A play group survives only when both sides carry the same one.
  const std::optional<std::uint64_t> groups[][3] = {{3, 3, 3},
                                                    {3, 4, std::nullopt},
                                                    {3, std::nullopt, std::nullopt},
                                                    {std::nullopt, 3, std::nullopt},
                                                    {std::nullopt, std::nullopt, std::nullopt}};
  // The first two columns are the inputs and the third the expected group. Both states start as
  // copies of a, so only the group differs.
  for (const auto& g : groups) {
    AnimationState x = a;
    AnimationState y = a;
    x.play_group = g[0];
    y.play_group = g[1];
    EXPECT_EQ(AnimationState::join(x, y).play_group, g[2]);
  }
}

TEST(AnimationState, JsonForm) {
  // A default state has every yes-or-no field at No, but kind, suspend and run_time at Unknown.
  // The missing group is written as null rather than left out.
  EXPECT_EQ(to_json(AnimationState{}),
            R"({"kind":"Unknown","targets":[],"introducer":"No","remover":"No",)"
            R"("replacement":"No","suspend":"Unknown","run_time":"Unknown","play_group":null,)"
            R"("topology_change":"No","write_channels":[],"read_channels":[]})");
  const std::string written = to_json(fade_in());
  EXPECT_EQ(written,
            R"({"kind":{"Known":["manim.animation.fading.FadeIn"]},"targets":[{"site":{"file":0,)"
            R"("start":5,"end":6},"context":{"frames":[]},"cardinality":"Singleton"}],)"
            R"("introducer":"Yes","remover":"No","replacement":"No",)"
            R"("suspend":"SuspendsLiveTargets","run_time":{"Exact":{"Int":1}},"play_group":3,)"
            R"("topology_change":"No","write_channels":["Opacity"],"read_channels":[]})");
  // The error is streamed only on failure, and the ASSERT stops the test before an absent value is
  // dereferenced.
  auto back = from_json<AnimationState>(written);
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  EXPECT_EQ(*back, fade_in());
}

TEST(AnimationState, ReadingForms) {
  const std::string fields =
      R"("kind":"Unknown","targets":[],"introducer":"No","remover":"No","replacement":"No",)"
      R"("topology_change":"No","run_time":"Unknown","read_channels":[])";
  // Without "play_group", in any key order, with an undeclared key, channels repeated.
  auto read = from_json<AnimationState>(
      "{" + fields +
      R"(,"note":[1],"suspend":{"Unknown":null},"write_channels":["Style","Points","Style"]})");
  ASSERT_TRUE(read.ok()) << read.error().to_string();
  EXPECT_EQ(read->play_group, std::nullopt);
  EXPECT_EQ(read->suspend, SuspendBehavior::Unknown);
  // Reading drops the repeated Style and restores the fixed order.
  EXPECT_EQ(read->write_channels.items(), (std::vector<Channel>{Channel::Points, Channel::Style}));

  // The same state may come as an array, its elements matched by position in the order that
  // writing uses: 7 is the eighth element, play_group, and "Maybe" the ninth, topology_change. A
  // variant may also be an object with a null value.
  auto array = from_json<AnimationState>(
      R"(["Unknown",[],"No","No","No","Unknown","Unknown",7,"Maybe",[],[{"Points":null}]])");
  ASSERT_TRUE(array.ok()) << array.error().to_string();
  EXPECT_EQ(array->play_group, 7u);
  EXPECT_EQ(array->read_channels.items(), std::vector<Channel>{Channel::Points});

  struct Case {
    std::string text;
    const char* error;
  };
  // Columns count from 1 and point at the character where reading stopped. The shared fields take
  // 144 characters, so with the opening brace and ,"kind" the repeated key ends at column 152. A
  // missing field is noticed only at the closing brace, column 166. An array that is too short
  // fails at its closing bracket, one that is too long at its first extra element.
  const Case cases[] = {
      {"{" + fields + R"(,"write_channels":[]})", "missing field `suspend` at line 1 column 166"},
      {"{" + fields + R"(,"kind":"Unknown"})", "duplicate field `kind` at line 1 column 152"},
      {R"({"suspend":"unknown"})",
       "unknown variant `unknown`, expected one of `SuspendsLiveTargets`, "
       "`LeavesUpdatersRunning`, `Unknown` at line 1 column 20"},
      {R"({"write_channels":["Camera"]})",
       "unknown variant `Camera`, expected one of `Points`, `Style`, `Opacity`, `Membership`, "
       "`CameraState` at line 1 column 27"},
      {R"({"play_group":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 16"},
      {R"(["Unknown",[],"No","No","No","Unknown","Unknown",null,"No",[]])",
       "invalid length 10, expected struct AnimationState with 11 elements at line 1 column 62"},
      {R"(["Unknown",[],"No","No","No","Unknown","Unknown",null,"No",[],[],1])",
       "trailing characters at line 1 column 66"},
      {R"("FadeIn")",
       "invalid type: string \"FadeIn\", expected struct AnimationState at line 1 column 8"},
  };
  for (const Case& c : cases) {
    auto result = from_json<AnimationState>(c.text);
    ASSERT_FALSE(result.ok()) << c.text;
    EXPECT_EQ(result.error().to_string(), c.error) << c.text;
  }
}

}  // namespace
