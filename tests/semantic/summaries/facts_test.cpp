/*
 * Checks the facts that summaries are built from: sets of kind names, references to callbacks,
 * signatures and updater facts. The first two tests cover behaviour in memory, namely how kind
 * sets combine and how updater facts are ordered. The other two cover JSON: values must survive
 * writing and reading unchanged, and the reader must accept looser forms and refuse malformed ones
 * with an exact message. Sorted, duplicate-free names matter on both sides, because equal sets
 * then compare equal and write the same text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "semantic/summaries/facts.hpp"

namespace {

using vesk::semantic::heap::AllocationSite;
using vesk::semantic::heap::TriState;
using vesk::semantic::summaries::CallbackRef;
using vesk::semantic::summaries::from_json;
using vesk::semantic::summaries::KindSet;
using vesk::semantic::summaries::SignatureSummary;
using vesk::semantic::summaries::to_json;
using vesk::semantic::summaries::UpdaterFact;

// Shortens the set literals below. The list is taken by value so that it can be moved on.
KindSet known(std::vector<std::string> names) { return KindSet::known(std::move(names)); }

TEST(KindSet, JoinAndWiden) {
  // Joining takes the union. Unknown absorbs whatever it is joined with, and the empty known set
  // adds nothing.
  EXPECT_EQ(KindSet::join(known({"a"}), known({"b"})), known({"a", "b"}));
  EXPECT_EQ(KindSet::join(known({"a"}), KindSet::unknown()), KindSet::unknown());
  EXPECT_EQ(KindSet::join(known({}), known({"a"})), known({"a"}));
  // The inputs are out of order and share "a"; the result is sorted and holds it once.
  EXPECT_EQ(KindSet::join(known({"b", "a"}), known({"a", "c"})).names(),
            (std::vector<std::string>{"a", "b", "c"}));

  std::vector<std::string> eight;
  // Builds the one-letter names "a" to "h", which are then split into two halves of four.
  for (char c = 'a'; c < 'a' + 8; ++c) eight.emplace_back(1, c);
  const std::vector<std::string> first(eight.begin(), eight.begin() + 4);
  const std::vector<std::string> rest(eight.begin() + 4, eight.end());
  // Widening is a union with a size limit: 4 + 4 = 8 distinct names are still known.
  EXPECT_EQ(KindSet::widen(known(first), known(rest)), known(eight));
  // With 4 + 5 = 9 names the limit is passed and the result collapses to unknown, which keeps a
  // set from growing without end.
  EXPECT_EQ(KindSet::widen(known(first), known({"e", "f", "g", "h", "i"})), KindSet::unknown());
  EXPECT_EQ(KindSet::widen(KindSet::unknown(), known({})), KindSet::unknown());
}

TEST(UpdaterFact, Order) {
  // Sets just the parts the order is tested on; the other signature fields keep their defaults.
  auto fact = [](CallbackRef callback, std::optional<std::uint8_t> params = std::nullopt,
                 TriState time_based = TriState::No) {
    UpdaterFact f;
    f.callback = std::move(callback);
    f.signature.positional_params = params;
    f.time_based = time_based;
    return f;
  };
  // The callback weighs first: "ab" comes after every fact about "a", whatever its other fields.
  // Named callbacks precede lambdas, and unknown comes last. A missing parameter count sorts
  // before 0, and counts compare as numbers, so 2 comes before 10. For time_based the order is No,
  // Yes, Maybe. Lambdas go by file, then start, then end.
  const std::vector<UpdaterFact> ascending = {
      fact(CallbackRef::named("a")),
      fact(CallbackRef::named("a"), 0),
      fact(CallbackRef::named("a"), 2),
      fact(CallbackRef::named("a"), 10),
      fact(CallbackRef::named("a"), 10, TriState::Yes),
      fact(CallbackRef::named("a"), 10, TriState::Maybe),
      fact(CallbackRef::named("ab")),
      fact(CallbackRef::named("b")),
      fact(CallbackRef::named("\xc3\xa9")),  // bytes compare unsigned: above ASCII
      fact(CallbackRef::lambda({0, 5, 9})),
      fact(CallbackRef::lambda({0, 5, 12})),
      fact(CallbackRef::lambda({0, 6, 7})),
      fact(CallbackRef::lambda({1, 0, 1})),
      fact(CallbackRef::unknown()),
  };
  // Neighbours are compared in both directions, so a comparison that leaned one way for unequal
  // facts would fail. Writing the bound as i + 1 keeps the index of the second fact inside the
  // list.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_TRUE(UpdaterFact::cmp(ascending[i], ascending[i + 1]) < 0) << i;
    EXPECT_TRUE(UpdaterFact::cmp(ascending[i + 1], ascending[i]) > 0) << i;
  }
  // Index 3 is the fact for "a" with 10 parameters; a separately built equal fact must compare as
  // 0.
  EXPECT_TRUE(UpdaterFact::cmp(ascending[3], fact(CallbackRef::named("a"), 10)) == 0);
  EXPECT_EQ(CallbackRef::unknown(), CallbackRef());
}

TEST(Facts, JsonRoundTrips) {
  UpdaterFact fact;
  fact.callback = CallbackRef::lambda({0, 40, 61});
  fact.signature = {2, TriState::Yes, TriState::No, TriState::Yes};
  fact.time_based = TriState::Yes;
  const std::string text = to_json(fact);
  EXPECT_EQ(
      text,
      R"({"callback":{"Lambda":{"file":0,"start":40,"end":61}},"signature":{"positional_params")"
      R"(:2,"has_dt_named_param":"Yes","has_var_positional":"No","binds_positionally":"Yes"},)"
      R"("time_based":"Yes"})");
  // The rows cover the three callback forms, a missing parameter count and 255, the largest count
  // that 8 bits hold.
  const UpdaterFact others[] = {
      fact,
      {CallbackRef::named("m.f"),
       {std::nullopt, TriState::Maybe, TriState::No, TriState::No},
       TriState::Maybe},
      {CallbackRef::unknown(), {255, TriState::No, TriState::Yes, TriState::Maybe}, TriState::No},
  };
  for (const UpdaterFact& f : others) {
    const std::string written = to_json(f);
    auto back = from_json<UpdaterFact>(written);
    ASSERT_TRUE(back.ok()) << written << ": " << back.error().to_string();
    EXPECT_EQ(*back, f);
    // Writing the value again must give the same text, which catches a difference that equality
    // alone might not show.
    EXPECT_EQ(to_json(*back), written);
  }
  // The empty known set is included because it must not come back as unknown: one says there are
  // no kinds, the other that they cannot be told.
  for (const KindSet& k : {KindSet::unknown(), known({}), known({"m.Circle", "m.Square"})}) {
    const std::string written = to_json(k);
    auto back = from_json<KindSet>(written);
    ASSERT_TRUE(back.ok()) << written;
    EXPECT_EQ(*back, k);
    EXPECT_EQ(to_json(*back), written);
  }
  EXPECT_EQ(to_json(known({})), R"({"Known":[]})");
  EXPECT_EQ(to_json(CallbackRef::named("f")), R"({"Named":"f"})");
  EXPECT_EQ(to_json(CallbackRef::unknown()), R"("Unknown")");
}

TEST(Facts, ReadingForms) {
  // Reading sorts the names and drops the repeated "b", so the set equals one built in code and is
  // written in the sorted form.
  auto set = from_json<KindSet>(R"({"Known":["b","a","b"]})");
  ASSERT_TRUE(set.ok());
  EXPECT_EQ(*set, known({"a", "b"}));
  EXPECT_EQ(to_json(*set), R"({"Known":["a","b"]})");
  EXPECT_EQ(*from_json<KindSet>(R"({"Unknown":null})"), KindSet::unknown());
  EXPECT_EQ(*from_json<CallbackRef>(R"({"Unknown":null})"), CallbackRef::unknown());

  // In the array form the optional count keeps its place and is given as null; leaving an element
  // out is an error, as the first row of the table below shows.
  auto array_form = from_json<SignatureSummary>(R"([null,"Yes","No","Maybe"])");
  ASSERT_TRUE(array_form.ok());
  EXPECT_EQ(*array_form,
            (SignatureSummary{std::nullopt, TriState::Yes, TriState::No, TriState::Maybe}));
  // By name, the count may be left out altogether and reads as absent.
  auto without_count = from_json<SignatureSummary>(
      R"({"has_dt_named_param":"No","has_var_positional":"No","binds_positionally":"No"})");
  ASSERT_TRUE(without_count.ok());
  EXPECT_FALSE(without_count->positional_params);
  auto top = from_json<SignatureSummary>(R"([255,"No","No","No"])");
  ASSERT_TRUE(top.ok());
  EXPECT_EQ(top->positional_params, 255);

  struct Case {
    const char* text;
    bool updater;  // read as UpdaterFact, else SignatureSummary
    const char* error;
  };
  // In the array form a short list is reported at its closing bracket, with the number of elements
  // found. "Named" fails for want of its payload, which is a different error from the unknown name
  // "Other", though both are reported at column 19, the end of the string.
  const Case cases[] = {
      {R"([null,"Yes","No"])", false,
       "invalid length 3, expected struct SignatureSummary with 4 elements at line 1 column 17"},
      {R"([256,"No","No","No"])", false,
       "invalid value: integer `256`, expected u8 at line 1 column 4"},
      {R"("sig")", false,
       "invalid type: string \"sig\", expected struct SignatureSummary at line 1 column 5"},
      {R"({"callback":"Unknown","signature":[0,"No","No","No"]})", true,
       "missing field `time_based` at line 1 column 53"},
      {R"([])", true,
       "invalid length 0, expected struct UpdaterFact with 3 elements at line 1 column 2"},
      {R"({"callback":"Named","signature":[0,"No","No","No"],"time_based":"No"})", true,
       "invalid type: unit variant, expected newtype variant at line 1 column 19"},
      {R"({"callback":"Other","signature":[0,"No","No","No"],"time_based":"No"})", true,
       "unknown variant `Other`, expected one of `Named`, `Lambda`, `Unknown` at line 1 column 19"},
  };
  for (const Case& c : cases) {
    std::string error = c.updater ? from_json<UpdaterFact>(c.text).error().to_string()
                                  : from_json<SignatureSummary>(c.text).error().to_string();
    EXPECT_EQ(error, c.error) << c.text;
  }
  // Unlike Unknown, Known carries a list, so the bare name is not enough.
  auto plain_known = from_json<KindSet>(R"("Known")");
  ASSERT_FALSE(plain_known.ok());
  EXPECT_EQ(plain_known.error().to_string(),
            "invalid type: unit variant, expected newtype variant at line 1 column 7");
  // Variant names are case-sensitive here too. With two variants the message joins them with "or"
  // instead of listing them after "one of".
  auto other_kind = from_json<KindSet>(R"("known")");
  ASSERT_FALSE(other_kind.ok());
  EXPECT_EQ(other_kind.error().to_string(),
            "unknown variant `known`, expected `Known` or `Unknown` at line 1 column 7");
}

}  // namespace
