/*
 * Checks the textual form of method summary tables and the event lists inside them. A seeded
 * generator builds random tables that are written, parsed back and compared, while separate tests
 * pin the exact text of small tables, key order, accepted alternative forms and error messages.
 * One test leaves the text aside and examines how an event list counts the run of equal effects at
 * its start, including through a shared tail. The generator keeps one random engine and a set of
 * counters across all its calls, so the order of calls decides what each value becomes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "semantic/summaries/table.hpp"

namespace {

using namespace vesk::semantic::summaries;
using vesk::semantic::heap::Cardinality;
using vesk::semantic::heap::ObjectId;

// Values of every summary type, every variant of each enumeration in turn, with texts and
// numbers chosen to exercise the encoding (escapes, non-ASCII, extreme and non-finite floats).
class Generator {
 public:
  // The seed fixes the engine's output, but the standard leaves the algorithm of
  // uniform_int_distribution open, so another standard library may draw different tables from the
  // same seed.
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  // Asks for one to four summaries. Names come from the short list in text() and insert() replaces
  // an entry of the same name, so the table can end up with fewer entries than n.
  SummaryTable table() {
    SummaryTable t;
    const std::size_t n = below(4) + 1;
    for (std::size_t i = 0; i < n; ++i) t.insert(summary());
    return t;
  }

  // Fills each field in a fixed order of draws. Adding, removing or moving a draw shifts every
  // later random value, so a failure seen before such a change may not come back after it.
  MethodSummary summary() {
    MethodSummary s;
    s.qualified_name = text();
    // Half of the summaries keep no file. The others get an ordinary index or one of the two ends
    // of the range, since the largest size_t has to survive being written as a decimal number.
    if (coin()) s.file = pick<std::size_t>({0, 7, std::numeric_limits<std::size_t>::max()});
    // Counting down calls below() once, for the starting value. With i < below(3) as the
    // condition, the limit would be drawn again on every pass.
    for (std::size_t i = below(3); i > 0; --i) s.params.push_back(text());
    for (std::size_t i = below(5); i > 0; --i) s.events.push_back(event());
    for (std::size_t i = below(3); i > 0; --i) s.plays.push_back(play());
    // The return variant moves on by one with each summary: the first gets self_value, the second
    // param, the third fresh, the fourth unknown, and the fifth self_value again.
    switch (next_variant(returns_, 4)) {
      case 0: s.returns = ReturnValue::self_value(); break;
      case 1: s.returns = ReturnValue::param(u32()); break;
      case 2: s.returns = ReturnValue::fresh(site()); break;
      default: s.returns = ReturnValue::unknown(); break;
    }
    s.return_fact = {tri(), tri(), tri()};
    s.converged = coin();
    return s;
  }

  SummaryEvent event() {
    // The 14 is the number of branches in effect(), its default included. A new branch needs a
    // higher count here and in the size check of the round-trip test.
    const std::size_t variant = next_variant(effects_, 14);
    effects_seen.insert(variant);
    // Initializers inside braces are evaluated from left to right, unlike function arguments, so
    // these draws happen in the same order with every compiler.
    return {presence(), coin(), coin(), site(), effect(variant)};
  }

  SummaryPlay play() {
    SummaryPlay p;
    p.site = site();
    p.kind = coin() ? PlayKind::Play : PlayKind::Wait;
    p.duration = num();
    for (std::size_t i = below(3); i > 0; --i) p.animation_sites.push_back(site());
    p.has_stop_condition = coin();
    p.may_stop = coin();
    // Gives three outcomes: absent, present and false, or present and true. The first two differ,
    // so the round trip has to keep a missing value apart from a false one.
    if (coin()) p.frozen_frame = coin();
    p.star_args = coin();
    p.certainty = presence();
    return p;
  }

  // Builds the effect for an index chosen by event(). Indexes 0 to 11 and 12 have their own case
  // and the rest fall to the default, which event() reaches with 13.
  SummaryEffect effect(std::size_t variant) {
    using E = SummaryEffect;
    switch (variant) {
      case 0: return {E::Alloc{site(), kinds()}};
      case 1: return {E::SceneAdd{values(), coin(), coin()}};
      case 2: return {E::SceneRemove{values()}};
      case 3: return {E::AddChild{value(), value()}};
      case 4: return {E::RemoveChild{value(), value()}};
      case 5: return {E::RegisterUpdater{value(), coin(), updater()}};
      case 6: return {E::RemoveUpdater{value(), coin(), callback()}};
      case 7: return {E::ClearUpdaters{value()}};
      // The cast turns 0 to 7 into a kind, so an enumerator with a higher value is not drawn until
      // the bound is raised. The other casts from below() in this class work the same way.
      case 8: return {E::Mutate{value(), static_cast<MutationKind>(below(8))}};
      case 9: return {E::GenerateTarget{value()}};
      case 10: return {E::SaveState{value()}};
      case 11: {
        // The replacement target starts out absent and is set in about half of the cases, so both
        // forms get written.
        E::CreateAnimation c{site(), animation(), values(), std::nullopt, coin(), coin()};
        if (coin()) c.replacement_target = value();
        return {c};
      }
      case 12: return {E::SetSelfAttr{text(), value()}};
      default: return {E::UnknownMutation{values(), coin()}};
    }
  }

  AnimationState animation() {
    AnimationState a;
    a.kind = kinds();
    // Draws zero to three minus one targets, that is at most two, each with a context of its own
    // from object().
    for (std::size_t i = below(3); i > 0; --i) a.targets.insert(object());
    a.introducer = tri();
    a.remover = tri();
    a.replacement = tri();
    a.suspend = static_cast<SuspendBehavior>(below(3));
    a.run_time = num();
    if (coin())
      a.play_group = pick<std::uint64_t>({0, 3, std::numeric_limits<std::uint64_t>::max()});
    a.topology_change = tri();
    // Up to three draws from five channels, so the same channel may be inserted more than once,
    // and the list may stay empty.
    for (std::size_t i = below(4); i > 0; --i)
      a.write_channels.insert(static_cast<Channel>(below(5)));
    for (std::size_t i = below(4); i > 0; --i)
      a.read_channels.insert(static_cast<Channel>(below(5)));
    return a;
  }

  // Holds the variant indexes handed to effect(). It is public because the round-trip test reads
  // its size at the end to prove that no effect was left out.
  std::set<std::size_t> effects_seen;

 private:
  // Returns a number from 0 to n - 1, both included. n must be at least 1, because n - 1 is
  // unsigned and would wrap to the largest size_t for zero.
  std::size_t below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }
  bool coin() { return below(2) == 1; }
  template <class T>
  T pick(std::initializer_list<T> options) {
    // An initializer_list has no subscript operator, hence the index on its begin pointer. The
    // list must not be empty, as below() needs a positive count.
    return options.begin()[below(options.size())];
  }
  // Every variant in turn, so each one appears however few values are drawn.
  std::size_t next_variant(std::size_t& counter, std::size_t count) {
    // The counter is taken by reference and advanced on each call. With a count of 3 the results
    // run 0, 1, 2, 0, so any three calls in a row cover all three variants.
    const std::size_t v = counter++ % count;
    return v;
  }

  // The last option is the largest 32-bit value. The error catalogue tests the other side of that
  // edge, where 4294967296 is refused as a u32.
  std::uint32_t u32() { return pick<std::uint32_t>({0, 1, 4294967295u}); }
  TriState tri() { return static_cast<TriState>(below(3)); }
  Presence presence() { return static_cast<Presence>(below(3)); }
  // Start and end are drawn independently, so a site may end before it starts. The round trip
  // therefore also requires that reading a site does not reject such a pair.
  AllocationSite site() { return {pick<std::size_t>({0, 3, SIZE_MAX}), u32(), u32()}; }
  ObjectId object() {
    ObjectId id{site(), {}, static_cast<Cardinality>(below(3))};
    // Collects zero to three call frames first and assigns them to the context in one step.
    std::vector<AllocationSite> frames;
    for (std::size_t i = below(4); i > 0; --i) frames.push_back(site());
    id.context = frames;
    return id;
  }
  std::string text() {
    // The last option passes its length, 5, because building a string from a plain literal would
    // stop at the embedded zero byte and lose the x. The space after \xa9 is part of the text and
    // also ends the hex escape.
    return pick<std::string>({"m.f", "m.F", "", "a\"b\\c", "tab\there\nline", "\x01\x1f\x7f",
                              "caf\xc3\xa9 \xf0\x9f\x8e\xac", "/slash", std::string("nul\0x", 5)});
  }
  KindSet kinds() {
    // Half of the results are the unknown set. The known ones may be built from no names at all,
    // and an empty known set has to stay distinct from unknown if the two compare unequal.
    if (coin()) return KindSet::unknown();
    std::vector<std::string> names;
    for (std::size_t i = below(3); i > 0; --i) names.push_back(text());
    return KindSet::known(names);
  }
  CallbackRef callback() {
    // The counter is shared by the updaters that get registered and those that get removed, so the
    // cycle runs across both kinds of effect.
    switch (next_variant(callbacks_, 3)) {
      case 0: return CallbackRef::named(text());
      case 1: return CallbackRef::lambda(site());
      default: return CallbackRef::unknown();
    }
  }
  UpdaterFact updater() {
    UpdaterFact f;
    f.callback = callback();
    // The options include both ends of the 8-bit range, 0 and 255, and the count is left absent in
    // about half of the facts, which must not read back as 0.
    if (coin()) f.signature.positional_params = pick<std::uint8_t>({0, 2, 255});
    f.signature.has_dt_named_param = tri();
    f.signature.has_var_positional = tri();
    f.signature.binds_positionally = tri();
    f.time_based = tri();
    return f;
  }
  SummaryValue value() {
    // One counter serves every value wherever it is used, so five values drawn in a row show all
    // five variants even if they belong to different effects.
    switch (next_variant(values_, 5)) {
      case 0: return SummaryValue::self_ref();
      case 1: return SummaryValue::param(u32());
      case 2: return SummaryValue::fresh(site());
      case 3: return SummaryValue::literal_bool(coin());
      default: return SummaryValue::opaque();
    }
  }
  std::vector<SummaryValue> values() {
    std::vector<SummaryValue> out;
    for (std::size_t i = below(3); i > 0; --i) out.push_back(value());
    return out;
  }
  double real() {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the literal becomes
    // 9007199254740992. 5e-324 rounds to the smallest subnormal. Infinities and NaN have no number
    // form in JSON, and a NaN differs from itself under plain double comparison, so they test both
    // the encoding and the equality of Num.
    return pick<double>({0.0, -0.0, 0.5, 0.1, 2.0, -3.25, 1e21, 1.5e-7, 5e-324,
                         std::numeric_limits<double>::max(), 9007199254740993.0, inf, -inf,
                         std::numeric_limits<double>::quiet_NaN()});
  }
  Num num() {
    // Five calls in a row give an exact integer, an exact float, an interval, a symbol and an
    // unknown number.
    switch (next_variant(nums_, 5)) {
      case 0:
        return Num::exact_int(
            pick<std::int64_t>({0, -1, 42, std::numeric_limits<std::int64_t>::min(),
                                std::numeric_limits<std::int64_t>::max()}));
      case 1: return Num::exact_float(real());
      case 2: {
        // Each bound is present or absent on its own, giving four shapes. They are not sorted, so
        // the lower one can exceed the upper one, and either may be NaN or infinite.
        std::optional<double> lo;
        std::optional<double> hi;
        if (coin()) lo = real();
        if (coin()) hi = real();
        return Num::interval(lo, hi);
      }
      case 3: return Num::symbol(text());
      default: return Num::unknown();
    }
  }

  std::mt19937_64 rng_;
  // One position per enumeration for next_variant(). They are not reset between tables, so a cycle
  // begun in one table goes on in the next.
  std::size_t returns_ = 0, effects_ = 0, callbacks_ = 0, values_ = 0, nums_ = 0;
};

TEST(SummaryTable, GeneratedRoundTripIsTheIdentity) {
  Generator gen(20240611);
  for (int i = 0; i < 300; ++i) {
    const SummaryTable table = gen.table();
    const std::string written = table.serialize();
    auto back = SummaryTable::parse(written);
    // The streamed text is evaluated only when the assertion fails, so error() is not called on a
    // successful result. The assertion must come before the next one, which dereferences the
    // result.
    ASSERT_TRUE(back.ok()) << written << "\n" << back.error().to_string();
    ASSERT_EQ(*back, table) << written;
    // Writing the parsed table again must give the same bytes. This catches differences that
    // equality might not see, such as the sign of a zero.
    ASSERT_EQ(back->serialize(), written);
  }
  // Variants come in turn, so the first 14 events already cover the whole set. The check fails if
  // the count in event() and this number drift apart.
  EXPECT_EQ(gen.effects_seen.size(), 14u);
}

// The repeated head counts the first events that repeat the first one's mutation of no scene,
// at any site, into a shared tail and out of a suffix; the first event after them is found
// without a walk.
TEST(SummaryEventList, RepeatedHead) {
  using E = SummaryEffect;
  // Builds an event whose start offset serves as its label, so the expectations below can tell by
  // site.start which event they reached. Both loop flags stay false, leaving effect and certainty
  // as the parts that vary.
  const auto at = [](std::uint32_t start, E effect, Presence certainty = Presence::Present) {
    return SummaryEvent{certainty, false, false, {0, start, start + 1}, std::move(effect)};
  };
  const E moved{E::Mutate{SummaryValue::param(1), MutationKind::Points}};
  const E changed{E::UnknownMutation{{SummaryValue::param(1)}, false}};
  const E with_scene{E::UnknownMutation{{SummaryValue::param(1)}, true}};
  const E added{E::SceneAdd{{SummaryValue::param(1)}, true, false}};

  // The added scene object at 5 ends the run that began at 3, so the head counts 2. The equal
  // effect at 6 lies beyond the break and does not count.
  const SummaryEventList below({at(3, changed), at(4, changed), at(5, added), at(6, changed)});
  EXPECT_EQ(below.repeated_head(), 2u);
  EXPECT_EQ(below.after_head()->site.start, 5u);
  // The list holds two events of its own and continues into the other one, so it reads 1, 2, 3, 4,
  // 5, 6. The run crosses the seam: 2 of its own and 2 from the tail make 4.
  const SummaryEventList above({at(1, changed), at(2, changed)}, below);
  EXPECT_EQ(above.repeated_head(), 4u);
  EXPECT_EQ(above.after_head()->site.start, 5u);
  // The second argument is the number of events from the iterator to the end: 3 of 6 are skipped
  // and 3 remain. What is left is 4, 5, 6, so one event of the old run survives as the head.
  const SummaryEventList suffix = above.suffix(std::next(above.begin(), 3), 3);
  EXPECT_EQ(suffix.repeated_head(), 1u);
  EXPECT_EQ(suffix.after_head()->site.start, 5u);
  // Starts at the added scene object at 5, which cannot begin a run, so the head is 0 although a
  // mutation follows at 6.
  EXPECT_EQ(above.suffix(std::next(above.begin(), 4), 2).repeated_head(), 0u);

  // The expected head counts events from the start of the list, those reached through a tail
  // included.
  struct Case {
    const char* name;
    std::vector<SummaryEvent> events;
    std::size_t head;
  };
  const Case cases[] = {
      {"moves", {at(1, moved), at(2, moved)}, 2},
      {"another effect stops it", {at(1, moved), at(2, changed)}, 1},
      {"another certainty stops it", {at(1, changed), at(2, changed, Presence::Maybe)}, 1},
      {"a mutation of the scene is none", {at(1, with_scene), at(2, with_scene)}, 0},
      {"an add is none", {at(1, added), at(2, added)}, 0},
      {"nothing of its own", {}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the case without events gets the longer list as its tail, and it must take over that
    // list's head of 4. The other cases have an empty tail, so their counts come from their own
    // events alone.
    const SummaryEventList list(c.events, c.events.empty() ? above : SummaryEventList());
    EXPECT_EQ(list.repeated_head(), c.head);
    if (c.head == 0) {
      // With no run to pass over, the position after the head is the beginning of the list itself.
      EXPECT_EQ(list.after_head(), list.begin());
    }
  }
  // A first event the tail's head does not repeat.
  const SummaryEventList before({at(0, moved)}, above);
  // The tail opens with a run of 4, but its effect differs from the one at 0. The tail's count
  // must not be added, and the position after the head is the tail's first event, at 1.
  EXPECT_EQ(before.repeated_head(), 1u);
  EXPECT_EQ(before.after_head()->site.start, 1u);
}

TEST(SummaryTable, DefaultSummaryAndEmptyTable) {
  SummaryTable table;
  // Fixes the compact form: no spaces or line breaks, and an empty map is still written.
  EXPECT_EQ(table.serialize(), R"({"summaries":{}})");
  EXPECT_EQ(*SummaryTable::parse(R"({"summaries":{}})"), table);

  table.insert(MethodSummary::default_for("m.f"));
  // The expected text pins the order of the fields as well as their values. An absent file is
  // written as null and not left out, although the reader accepts both.
  EXPECT_EQ(table.serialize(),
            R"({"summaries":{"m.f":{"qualified_name":"m.f","file":null,"params":[],"events":[],)"
            R"("plays":[],"returns":"Unknown","return_fact":{"returns_mobject":"Maybe",)"
            R"("has_bare_return_path":"Maybe","has_no_return_path":"Maybe"},"converged":true}}})");
}

TEST(SummaryTable, MapOperationsAndKeyOrder) {
  SummaryTable table;
  for (const char* name : {"m.b", "m.B", "m.a", "m.\xc3\xa9"})
    table.insert(MethodSummary::default_for(name));
  MethodSummary replaced = MethodSummary::default_for("m.a");
  replaced.converged = false;
  // Inserting a name that is already there replaces the whole summary, which the converged flag
  // shows by turning false.
  table.insert(replaced);
  ASSERT_NE(table.find("m.a"), nullptr);
  EXPECT_FALSE(table.find("m.a")->converged);
  EXPECT_EQ(table.find("m.c"), nullptr);

  std::vector<std::string> order;
  for (const auto& [name, summary] : table.summaries) order.push_back(name);
  // Names sort by byte value: B is 0x42, a is 0x61, and the accented letter starts with 0xC3, so
  // it comes last. Four names remain after five inserts because one was a replacement.
  EXPECT_EQ(order, (std::vector<std::string>{"m.B", "m.a", "m.b", "m.\xc3\xa9"}));
  const std::string written = table.serialize();
  // The colon in the search text makes it match the map key. The same name also appears as the
  // value of qualified_name, where no colon follows.
  EXPECT_LT(written.find("\"m.B\":"), written.find("\"m.a\":"));

  // A name given twice reads as one entry, the later one; the key is not checked against the
  // summary's own name.
  const std::string summary_text =
      R"({"qualified_name":"x","params":[],"events":[],"plays":[],"returns":"SelfValue",)"
      R"("return_fact":["No","No","No"],"converged":true})";
  auto twice = SummaryTable::parse(R"({"summaries":{"k":)" + summary_text + R"(,"k":)" +
                                   R"({"qualified_name":"y","file":3,"params":[],"events":[],)"
                                   R"("plays":[],"returns":{"Unknown":null},)"
                                   R"("return_fact":["No","No","No"],"converged":true}}})");
  ASSERT_TRUE(twice.ok()) << twice.error().to_string();
  // The two entries differ in name, file and returns, so the checks below show that nothing of the
  // first one leaks into the second. The second also spells a variant without data as an object
  // holding null.
  ASSERT_EQ(twice->summaries.size(), 1u);
  EXPECT_EQ(twice->find("k")->qualified_name, "y");
  EXPECT_EQ(twice->find("k")->file, 3u);
  EXPECT_EQ(twice->find("k")->returns, ReturnValue::unknown());

  // The table in array form; a summary without "file" reads with it absent.
  auto forms = SummaryTable::parse(" [ { \"k\" : " + summary_text + " } ] \r\n\t ");
  // Spaces between tokens and the carriage return, newline and tab after the last bracket are
  // skipped, and do not count as trailing characters.
  ASSERT_TRUE(forms.ok()) << forms.error().to_string();
  EXPECT_EQ(forms->find("k")->file, std::nullopt);
  EXPECT_EQ(forms->find("k")->returns, ReturnValue::self_value());
}

// The reader's errors over whole documents. Each fragment stands alone on line 2 of its
// document, so the columns count within the fragment.
TEST(SummaryTable, ReaderErrorCatalogue) {
  // Names the place in the document that a fragment takes. The enclosing levels are filled with
  // valid text, so the fragment alone causes the error.
  enum class At { Root, Summary, Returns, Event, Play };
  // Leaves its object open, so a case can append the fields it wants and choose which ones are
  // missing.
  const std::string summary_head = R"({"qualified_name":"m.f","file":null,"params":["self"],)";
  const std::string event_head =
      R"({"certainty":"Present","in_loop":false,"in_definite_loop":true,)"
      R"("site":[0,1,2],"effect":)";
  // Puts a line break right before the fragment and adds the closing brackets after it. An event
  // fragment is followed by the brace that closes the event, which lets one case add a second
  // effect field to the same event.
  auto document = [&](At at, const std::string& fragment) {
    const std::string returns = at == At::Returns ? "\n" + fragment : "\"Unknown\"";
    const std::string events = at == At::Event ? "[" + event_head + "\n" + fragment + "}]" : "[]";
    const std::string plays = at == At::Play ? "[\n" + fragment + "]" : "[]";
    const std::string summary =
        at == At::Summary
            ? "\n" + fragment
            : summary_head + R"("events":)" + events + R"(,"plays":)" + plays + R"(,"returns":)" +
                  returns + R"(,"return_fact":["Maybe","No","Yes"],"converged":true})";
    return at == At::Root ? "\n" + fragment : R"({"summaries":{"m.f":)" + summary + "}}";
  };
  struct Case {
    At at;
    std::string fragment;
    const char* error;
  };
  // The site in object form, while the event head above uses the array form, so both spellings are
  // read here.
  const std::string site = R"({"file":0,"start":1,"end":2})";
  // A column counts the characters read on the line when the error is raised. A wrong opening
  // bracket is only looked at, so the sequence given for the summaries map reports 13, although
  // the bracket is character 14. A missing field is noticed at the closing brace, and the first
  // one missing is named. Errors in a value come earlier, so those fragments can leave later
  // fields out.
  const Case cases[] = {
      // the document and its map
      {At::Root, "", "EOF while parsing a value at line 2 column 0"},
      {At::Root, "5", "invalid type: integer `5`, expected struct SummaryTable at line 2 column 1"},
      {At::Root, "[]",
       "invalid length 0, expected struct SummaryTable with 1 element at line 2 column 2"},
      {At::Root, "{}", "missing field `summaries` at line 2 column 2"},
      {At::Root, R"({"summaries":[]})",
       "invalid type: sequence, expected a map at line 2 column 13"},
      {At::Root, R"({"summaries":{},"summaries":{}})",
       "duplicate field `summaries` at line 2 column 27"},
      {At::Root, R"({"summaries":{}} x)", "trailing characters at line 2 column 18"},
      {At::Root, R"({"summaries":{}}})", "trailing characters at line 2 column 17"},
      {At::Root, R"({"summaries":{1:{}}})", "key must be a string at line 2 column 15"},
      {At::Root, R"({"summaries":{"m.f")", "EOF while parsing an object at line 2 column 19"},
      {At::Root, R"({"summaries":{"m.f":)", "EOF while parsing a value at line 2 column 20"},
      {At::Root, R"({"summaries" {}})", "expected `:` at line 2 column 14"},
      {At::Root, R"({"summaries":{}, })", "trailing comma at line 2 column 18"},
      {At::Root, R"({"summaries":{} "x":1})", "expected `,` or `}` at line 2 column 17"},
      {At::Root, R"({"summaries":{},"x":nul})", "expected ident at line 2 column 24"},
      {At::Root, R"({"summaries":{},"x":"\q"})", "invalid escape at line 2 column 23"},
      {At::Root, R"({"summaries":{},"x":[1 2]})", "expected `,` or `]` at line 2 column 24"},
      {At::Root, R"({"summaries":{},"x":"abc)", "EOF while parsing a string at line 2 column 24"},
      {At::Root, R"({"summaries":{},"x":[)", "EOF while parsing a list at line 2 column 21"},
      // a summary
      {At::Summary, "7",
       "invalid type: integer `7`, expected struct MethodSummary at line 2 column 1"},
      {At::Summary, summary_head + R"("plays":[],"returns":"Unknown"})",
       "missing field `events` at line 2 column 85"},
      {At::Summary, R"({"qualified_name":"m.f","returns":"Unknown"})",
       "missing field `params` at line 2 column 44"},
      {At::Summary,
       summary_head +
           R"("events":[],"plays":[],"returns":"Unknown","return_fact":["No","No","No"]})",
       "missing field `converged` at line 2 column 128"},
      {At::Summary, R"(["m.f",null,[],[],[],"Unknown",["No","No","No"]])",
       "invalid length 7, expected struct MethodSummary with 8 elements at line 2 column 48"},
      {At::Summary, R"({"qualified_name":"m.f","file":-1})",
       "invalid value: integer `-1`, expected usize at line 2 column 33"},
      {At::Summary, R"({"qualified_name":"m.f","file":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected usize at line 2 column "
       "51"},
      {At::Summary, R"({"qualified_name":"m.f","params":["a",1]})",
       "invalid type: integer `1`, expected a string at line 2 column 39"},
      {At::Summary, R"({"qualified_name":"\ud83c"})",
       "unexpected end of hex escape at line 2 column 26"},
      {At::Summary, R"({"qualified_name":"\udc00"})",
       "lone leading surrogate in hex escape at line 2 column 25"},
      {At::Summary, "{\"qualified_name\":\"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 21"},
      {At::Summary, R"({"qualified_name":"m.f","converged":"yes"})",
       "invalid type: string \"yes\", expected a boolean at line 2 column 41"},
      {At::Summary, R"({"qualified_name":"m.f","return_fact":["No","Yes"]})",
       "invalid length 2, expected struct ReturnFact with 3 elements at line 2 column 50"},
      {At::Summary, R"({"qualified_name":"m.f","return_fact":"No"})",
       "invalid type: string \"No\", expected struct ReturnFact at line 2 column 42"},
      // what a summary returns
      {At::Returns, R"("Param")",
       "invalid type: unit variant, expected newtype variant at line 2 column 7"},
      {At::Returns, R"("Fresh")",
       "invalid type: unit variant, expected newtype variant at line 2 column 7"},
      {At::Returns, R"("unknown")",
       "unknown variant `unknown`, expected one of `SelfValue`, `Param`, `Fresh`, `Unknown` at "
       "line 2 column 9"},
      {At::Returns, R"({"Param":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 2 column 19"},
      {At::Returns, R"({"Fresh":[0,1]})",
       "invalid length 2, expected struct AllocationSite with 3 elements at line 2 column 14"},
      {At::Returns, R"({"SelfValue":1})",
       "invalid type: integer `1`, expected unit at line 2 column 14"},
      // an event and its effect
      {At::Event, R"({"SaveState":{"target":"SelfRef"}},"effect":null)",
       "duplicate field `effect` at line 2 column 43"},
      {At::Event, R"("SaveState")",
       "invalid type: unit variant, expected struct variant at line 2 column 12"},
      {At::Event, R"({"Alloc":{"site":)" + site + R"(}})",
       "missing field `kind` at line 2 column 46"},
      {At::Event, R"({"CreateAnimation":{"site":)" + site + R"(,"state":{"kind":"Unknown"}}})",
       "missing field `targets` at line 2 column 82"},
      // a play
      {At::Play, R"({"site":[0,1,2],"kind":"Pause"})",
       "unknown variant `Pause`, expected `Play` or `Wait` at line 2 column 30"},
      {At::Play, R"([[0,1,2],"Wait",{"Interval":[0.5,null]},[],false,false,null,false])",
       "invalid length 8, expected struct SummaryPlay with 9 elements at line 2 column 66"},
      {At::Play, R"({"site":[0,1,2],"duration":{"Exact":{"Float":null}}})",
       "invalid type: null, expected f64 at line 2 column 49"},
      {At::Play, R"({"site":[0,1,2],"duration":{"Interval":[1e999,null]}})",
       "number out of range at line 2 column 45"},
      {At::Play, R"({"site":[0,1,2],"frozen_frame":"true"})",
       "invalid type: string \"true\", expected a boolean at line 2 column 37"},
  };
  for (const Case& c : cases) {
    const std::string text = document(c.at, c.fragment);
    auto result = SummaryTable::parse(text);
    // Stops the whole test at the first document that is accepted, since there would be no error
    // to read. A wrong message only marks a failure, and the remaining cases still run.
    ASSERT_FALSE(result.ok()) << text;
    EXPECT_EQ(result.error().to_string(), c.error) << text;
  }
}

// A depth of 2 gives [[]], which is balanced, so depth is the only thing that can make the reader
// refuse it.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(SummaryTable, SkippedMembersStayWithinTheDepthBudget) {
  // Places the value under a field the summary does not declare, after all the declared ones. The
  // rest of the document is complete, so the result depends on how the value is skipped.
  auto with_note = [](const std::string& value) {
    return R"({"summaries":{"m.f":{"qualified_name":"m.f","params":[],"events":[],"plays":[],)"
           R"("returns":"Unknown","return_fact":["No","No","No"],"converged":true,"note":)" +
           value + "}}}";
  };
  // Undeclared members are skipped outside the budget, however deep within reason...
  EXPECT_TRUE(SummaryTable::parse(with_note(nested(200))).ok());
  // ...and a crafted one 100,000 levels deep is refused with the depth message, not walked.
  auto deep = SummaryTable::parse(with_note(nested(100000)));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().message(), "recursion limit exceeded");
  // Here the brackets are never closed. Getting the depth message and not one about the end of the
  // input shows that the reader gives up on the way down, before it runs out of text.
  auto unclosed = SummaryTable::parse(with_note(std::string(100000, '[')));
  ASSERT_FALSE(unclosed.ok());
  EXPECT_EQ(unclosed.error().message(), "recursion limit exceeded");
}

}  // namespace
