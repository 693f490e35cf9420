/*
 * Checks the JSON text of SummaryEffect values and the messages given for text that is not one.
 * The first test builds effects and compares what to_json writes character for character. The
 * other two run tables of texts through from_json, one expecting a value and the other a message
 * with its position. Reading takes more shapes than writing produces, such as positional arrays,
 * reordered members and unit variants spelled as objects. The constants for a site and a state are
 * spliced into the texts of all three tests, so a change to either reaches each of them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "semantic/summaries/effects.hpp"

namespace {

using vesk::semantic::heap::AllocationSite;
using vesk::semantic::summaries::AnimationState;
using vesk::semantic::summaries::from_json;
using vesk::semantic::summaries::KindSet;
using vesk::semantic::summaries::MutationKind;
using vesk::semantic::summaries::SummaryEffect;
using vesk::semantic::summaries::SummaryValue;
using vesk::semantic::summaries::to_json;

// Text of the site {0, 1, 2}. Its 28 characters count in the error columns below: in the repeated
// `site` case the first value fills columns 18 to 45, so the second key ends at 52.
const std::string kSite = R"({"file":0,"start":1,"end":2})";
// What a default AnimationState writes, and what reads back as one. Its 204 characters are part of
// the columns 268 and 257 expected in ReadErrors, so a field added here moves both.
const std::string kState =
    R"({"kind":"Unknown","targets":[],"introducer":"No","remover":"No","replacement":"No",)"
    R"("suspend":"Unknown","run_time":"Unknown","play_group":null,"topology_change":"No",)"
    R"("write_channels":[],"read_channels":[]})";

TEST(SummaryEffect, JsonForms) {
  // An effect becomes an object with one key, the variant, holding the fields in a fixed order.
  // The two flags differ, so swapping them would show in the text.
  const SummaryEffect add{
      SummaryEffect::SceneAdd{{SummaryValue::self_ref(), SummaryValue::param(1)}, true, false}};
  EXPECT_EQ(to_json(add),
            R"({"SceneAdd":{"objects":["SelfRef",{"Param":1}],"reorders_existing":true,)"
            R"("foreground":false}})");

  // The unset replacement_target is written as null rather than left out, although ReadingForms
  // shows that a text without it reads the same.
  const SummaryEffect create{SummaryEffect::CreateAnimation{
      {0, 1, 2}, AnimationState{}, {SummaryValue::fresh({0, 3, 4})}, std::nullopt, true, false}};
  EXPECT_EQ(to_json(create), R"({"CreateAnimation":{"site":)" + kSite + R"(,"state":)" + kState +
                                 R"(,"targets":[{"Fresh":{"file":0,"start":3,"end":4}}],)"
                                 R"("replacement_target":null,"requires_target":true,)"
                                 R"("requires_saved_state":false}})");

  // Values without a payload become bare strings, those with one become single-key objects.
  // 4294967295 is the largest unsigned 32-bit number, so a signed or narrower conversion would
  // change the digits.
  const std::vector<SummaryValue> values = {SummaryValue::self_ref(), SummaryValue::opaque(),
                                            SummaryValue::param(4294967295u),
                                            SummaryValue::literal_bool(false)};
  EXPECT_EQ(to_json(values), R"(["SelfRef","Opaque",{"Param":4294967295},{"LiteralBool":false}])");
}

TEST(SummaryEffect, ReadingForms) {
  struct Case {
    // Owned strings, since several rows are joined at run time from the constants above.
    std::string text;
    SummaryEffect expected;
  };
  // Fields may be named out of order (`kind` before `site`) or given by position in an array. A
  // member that matches no field, such as `extra`, is skipped, and a variant without a payload may
  // also be written as an object holding null. An object may leave out replacement_target, which
  // then reads as nullopt.
  const Case cases[] = {
      {R"({"SaveState":{"target":"SelfRef"}})",
       {SummaryEffect::SaveState{SummaryValue::self_ref()}}},
      {R"({"SaveState":["SelfRef"]})", {SummaryEffect::SaveState{SummaryValue::self_ref()}}},
      {R"( { "SaveState" : { "target" : { "SelfRef" : null } } } )",
       {SummaryEffect::SaveState{SummaryValue::self_ref()}}},
      {R"({"Alloc":{"kind":"Unknown","site":)" + kSite + R"(,"extra":[1,2]}})",
       {SummaryEffect::Alloc{{0, 1, 2}, KindSet::unknown()}}},
      {R"({"Mutate":{"target":{"Param":0},"kind":"PathTopology"}})",
       {SummaryEffect::Mutate{SummaryValue::param(0), MutationKind::PathTopology}}},
      {R"({"Mutate":{"target":{"Opaque":null},"kind":{"Style":null}}})",
       {SummaryEffect::Mutate{SummaryValue::opaque(), MutationKind::Style}}},
      {R"({"CreateAnimation":{"site":)" + kSite + R"(,"state":)" + kState +
           R"(,"targets":[],"requires_target":false,"requires_saved_state":true}})",
       {SummaryEffect::CreateAnimation{{0, 1, 2}, {}, {}, std::nullopt, false, true}}},
      {R"({"CreateAnimation":[)" + kSite + "," + kState +
           R"(,[],{"LiteralBool":true},false,false]})",
       {SummaryEffect::CreateAnimation{
           {0, 1, 2}, {}, {}, SummaryValue::literal_bool(true), false, false}}},
      {R"({"SetSelfAttr":{"name":"always_update_mobjects","value":{"LiteralBool":true}}})",
       {SummaryEffect::SetSelfAttr{"always_update_mobjects", SummaryValue::literal_bool(true)}}},
      {R"({"UnknownMutation":[[{"Param":4294967295},"Opaque"],true]})",
       {SummaryEffect::UnknownMutation{{SummaryValue::param(4294967295u), SummaryValue::opaque()},
                                       true}}},
  };
  for (const Case& c : cases) {
    auto read = from_json<SummaryEffect>(c.text);
    // Ends the test before a value is taken from a failed read, and prints the reader's own
    // message beside the text.
    ASSERT_TRUE(read.ok()) << c.text << ": " << read.error().to_string();
    EXPECT_EQ(*read, c.expected) << c.text;
  }
}

// Columns count from 1. A missing field is known once the object closes, so `{"SaveState":{}}`
// fails at the inner brace, column 15. A number out of range is reported at its last digit:
// 4294967296 starts at column 37 and gives 46.
TEST(SummaryEffect, ReadErrors) {
  struct Case {
    std::string text;
    const char* error;
  };
  // When a second variant follows the first, the position stays on column 33, the brace before the
  // comma. The array form has no places to leave out: 3 or 5 elements are refused where 6 are
  // declared, even though one of the fields is optional by name. Variant names are case-sensitive,
  // and a number does not stand in for a string or a boolean.
  const Case cases[] = {
      {R"("SaveState")", "invalid type: unit variant, expected struct variant at line 1 column 11"},
      {R"({"SaveState":{}})", "missing field `target` at line 1 column 15"},
      {R"({"SaveState":7})",
       "invalid type: integer `7`, expected struct variant SummaryEffect::SaveState at line 1 "
       "column 14"},
      {R"({"SaveState":[]})",
       "invalid length 0, expected struct variant SummaryEffect::SaveState with 1 element at line "
       "1 column 15"},
      {R"({"SaveState":{"target":"SelfRef"},"Alloc":{}})", "expected value at line 1 column 33"},
      {R"({"Explode":{}})",
       "unknown variant `Explode`, expected one of `Alloc`, `SceneAdd`, `SceneRemove`, "
       "`AddChild`, `RemoveChild`, `RegisterUpdater`, `RemoveUpdater`, `ClearUpdaters`, "
       "`Mutate`, `GenerateTarget`, `SaveState`, `CreateAnimation`, `SetSelfAttr`, "
       "`UnknownMutation` at line 1 column 10"},
      {R"(null)", "expected value at line 1 column 1"},
      {R"(["SaveState"])", "expected value at line 1 column 1"},
      {R"({"Alloc":{"site":)" + kSite + R"(,"site":)" + kSite + "}}",
       "duplicate field `site` at line 1 column 52"},
      {R"({"CreateAnimation":[)" + kSite + "," + kState + R"(,[],null,false]})",
       "invalid length 5, expected struct variant SummaryEffect::CreateAnimation with 6 elements "
       "at line 1 column 268"},
      {R"({"CreateAnimation":[)" + kSite + "," + kState + R"(,[]]})",
       "invalid length 3, expected struct variant SummaryEffect::CreateAnimation with 6 elements "
       "at line 1 column 257"},
      {R"({"Mutate":{"target":"SelfRef","kind":"style"}})",
       "unknown variant `style`, expected one of `Points`, `PathTopology`, `Style`, `Opacity`, "
       "`Membership`, `CameraState`, `Updaters`, `Unknown` at line 1 column 44"},
      {R"({"ClearUpdaters":{"target":"Param"}})",
       "invalid type: unit variant, expected newtype variant at line 1 column 35"},
      {R"({"ClearUpdaters":{"target":{"Param":4294967296}}})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 46"},
      {R"({"ClearUpdaters":{"target":{"Param":-1}}})",
       "invalid value: integer `-1`, expected u32 at line 1 column 38"},
      {R"({"ClearUpdaters":{"target":{"Param":1.5}}})",
       "invalid type: floating point `1.5`, expected u32 at line 1 column 39"},
      {R"({"ClearUpdaters":{"target":"self"}})",
       "unknown variant `self`, expected one of `SelfRef`, `Param`, `Fresh`, `LiteralBool`, "
       "`Opaque` at line 1 column 33"},
      {R"({"SceneRemove":{"objects":"SelfRef"}})",
       "invalid type: string \"SelfRef\", expected a sequence at line 1 column 35"},
      {R"({"SetSelfAttr":{"name":1,"value":"Opaque"}})",
       "invalid type: integer `1`, expected a string at line 1 column 24"},
      {R"({"UnknownMutation":{"values":[],"includes_scene":0}})",
       "invalid type: integer `0`, expected a boolean at line 1 column 50"},
  };
  for (const Case& c : cases) {
    auto result = from_json<SummaryEffect>(c.text);
    ASSERT_FALSE(result.ok()) << c.text;
    // The whole message is compared, including the listed variant names and their order, so a
    // renamed or added variant has to be changed in the table too.
    EXPECT_EQ(result.error().to_string(), c.error) << c.text;
  }
}

}  // namespace
