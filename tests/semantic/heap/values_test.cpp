/*
 * Exercises the abstract numbers and object identities of the heap through their arithmetic,
 * ordering, hashing and JSON text. Numbers are built by one-letter helpers and sent through apply,
 * so one table can name an operation as data and compare results by equality. Identities combine
 * an allocation site, a call context holding a list of frames, and a cardinality; their tests
 * cover pushing frames, comparing, aliasing and building contexts on several threads at once. The
 * JSON tests write a value, read it back and write it again, and also pin the exact error text for
 * refused input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <latch>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "semantic/heap/values.hpp"

namespace {

using vesk::semantic::heap::AllocationSite;
using vesk::semantic::heap::CallContextId;
using vesk::semantic::heap::Cardinality;
using vesk::semantic::heap::Num;
using vesk::semantic::heap::ObjectId;
using vesk::semantic::heap::Scalar;
using vesk::semantic::heap::TriState;
using vesk::semantic::summaries::from_json;
using vesk::semantic::summaries::to_json;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// An absent bound, meaning that nothing is known on that side. It is not the same as an unknown
// number: R(kOpen, kOpen) is still an interval and is expected to be written as one.
constexpr std::optional<double> kOpen = std::nullopt;

Num I(std::int64_t v) { return Num::exact_int(v); }
Num F(double v) { return Num::exact_float(v); }
// Bounds are passed on as given, so R(5, 1) reaches Num::interval unsorted and kOpen leaves a side
// without a bound.
Num R(std::optional<double> lo, std::optional<double> hi) { return Num::interval(lo, hi); }
Num S(const char* text) { return Num::symbol(text); }
const Num U = Num::unknown();

AllocationSite site(std::size_t file, std::uint32_t start, std::uint32_t end) {
  return {file, start, end};
}

// Gives the object a one-unit site in file 0, so id(1) sits at (0, 1, 2) and id(2) at (0, 2, 3).
// Two ids with the same start therefore differ just by frames or cardinality.
ObjectId id(std::uint32_t start, std::vector<AllocationSite> frames = {},
            Cardinality c = Cardinality::Singleton) {
  return {site(0, start, start + 1), CallContextId{std::move(frames)}, c};
}

enum class Op { Add, Mul, Max, Join, Widen };

// The switch has no default, so a compiler that warns about unhandled enumerators will point here
// when Op gains a value. The operands keep their order, which matters for Max on a tie and for
// Widen.
Num apply(Op op, const Num& a, const Num& b) {
  switch (op) {
    case Op::Add: return Num::add(a, b);
    // The interval product [-1, 2] * [3, 4] is expected to be [-4, 8], the smallest and largest of
    // the corner products -3, -4, 6 and 8. With an open high side, [2, open] * [3, open] keeps the
    // low bound 6, whereas [-1, open] * [3, 4] is expected to open on both sides.
    case Op::Mul: return Num::mul(a, b);
    // A maximum is at least as large as either operand, so an operand with a known low bound gives
    // the result a floor even when the other is unknown: U and [2, 5] give [2, open]. The 5 is
    // lost because the unknown side may exceed it.
    case Op::Max: return Num::max(a, b);
    // Joining covers both operands. Equal exact values of the same kind stay exact, 3 and 7 become
    // [3, 7], and the integer 1 with the float 1.0 becomes [1, 1], since no single exact form
    // stands for both kinds.
    case Op::Join: return Num::join(a, b);
    // Here a is the previous value and b the next one. Going from 1 to 2 gives [1, open] and going
    // from 2 to 1 gives [open, 2], so swapping the arguments changes the answer.
    case Op::Widen: return Num::widen(a, b);
  }
  // Reached just when op holds none of the listed enumerators; it gives every path a return value.
  return U;
}

TEST(Num, ArithmeticTable) {
  // One more than this is 2^63, a power of two that a double holds exactly, so the overflow rows
  // can compare floats for equality. The minimum is spelled -kMax - 1 because the positive literal
  // 9223372036854775808 does not fit in int64.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* name;
    Op op;
    Num a, b, expected;
  };
  // Overflow to infinity is treated by form. 1e308 + 1e308 as exact floats becomes unknown,
  // because an exact number has no way to leave a side open, while the same sum in the bounds of
  // [0, 1e308] just opens the high side and keeps the 0. Adding [-1e308, 0] and [-1e308, 1]
  // likewise opens the low side and keeps 1.
  const Case cases[] = {
      // sums: integer overflow falls back to floats; a bound absent on either side stays open
      {"int sum", Op::Add, I(2), I(3), I(5)},
      {"int sum overflow", Op::Add, I(kMax), I(1), F(9223372036854775808.0)},
      {"int min overflow", Op::Add, I(-kMax - 1), I(-1), F(-9223372036854775808.0)},
      {"int plus float", Op::Add, I(1), F(0.5), F(1.5)},
      {"exact plus interval", Op::Add, I(2), R(1, kOpen), R(3, kOpen)},
      {"open lows stay open", Op::Add, R(kOpen, 1), R(kOpen, 2), R(kOpen, 3)},
      {"symbol sum", Op::Add, S("n"), I(1), U},
      {"float overflow has no open exact form", Op::Add, F(1e308), F(1e308), U},
      {"bound overflow opens", Op::Add, R(0, 1e308), R(0, 1e308), R(0, kOpen)},
      {"low bound overflow opens", Op::Add, R(-1e308, 0), R(-1e308, 1), R(kOpen, 1)},
      // products
      {"int product overflow", Op::Mul, I(std::int64_t{1} << 32), I(std::int64_t{1} << 32),
       F(18446744073709551616.0)},
      {"signed intervals", Op::Mul, R(-1, 2), R(3, 4), R(-4, 8)},
      {"non-negative open", Op::Mul, R(2, kOpen), R(3, kOpen), R(6, kOpen)},
      {"negative low, open", Op::Mul, R(-1, kOpen), R(3, 4), R(kOpen, kOpen)},
      {"zero low times exact", Op::Mul, R(0, kOpen), I(5), R(0, kOpen)},
      {"product bounds overflow", Op::Mul, R(-1e200, 1e200), R(1e200, 1e200), R(kOpen, kOpen)},
      {"unknown product", Op::Mul, U, R(1, 2), U},
      // maximum
      {"int beats float", Op::Max, I(3), F(2.5), I(3)},
      {"float beats int", Op::Max, I(2), F(2.5), F(2.5)},
      {"tie keeps first", Op::Max, F(2.0), I(2), F(2.0)},
      {"ints", Op::Max, I(-4), I(7), I(7)},
      {"unknown and interval", Op::Max, U, R(2, 5), R(2, kOpen)},
      {"exact and symbol", Op::Max, I(2), S("n"), R(2, kOpen)},
      {"same symbols", Op::Max, S("n"), S("n"), S("n")},
      {"different symbols", Op::Max, S("n"), S("m"), U},
      {"intervals", Op::Max, R(1, 4), R(kOpen, 3), R(1, 4)},
      // join
      {"same int", Op::Join, I(3), I(3), I(3)},
      {"different ints", Op::Join, I(3), I(7), R(3, 7)},
      {"int and equal float", Op::Join, I(1), F(1.0), R(1, 1)},
      {"open low wins", Op::Join, R(1, 2), R(kOpen, 5), R(kOpen, 5)},
      {"same interval", Op::Join, R(2, 2), R(2, 2), R(2, 2)},
      {"symbol and exact", Op::Join, S("n"), I(1), U},
      {"same symbol", Op::Join, S("n"), S("n"), S("n")},
      {"different symbols", Op::Join, S("n"), S("m"), U},
      {"unknowns", Op::Join, U, U, U},
      // widening: a bound that moved outwards is dropped, a stable one kept
      {"upper grew", Op::Widen, R(0, 1), R(0, 2), R(0, kOpen)},
      {"shrank", Op::Widen, R(0, 2), R(0, 1), R(0, 2)},
      {"exact grew", Op::Widen, I(1), I(2), R(1, kOpen)},
      {"exact fell", Op::Widen, I(2), I(1), R(kOpen, 2)},
      {"stable exact", Op::Widen, I(4), I(4), I(4)},
      {"int to equal float", Op::Widen, I(1), F(1.0), R(1, 1)},
      {"symbol changed", Op::Widen, S("n"), S("m"), U},
      {"unknown next", Op::Widen, I(1), U, U},
  };
  for (const Case& c : cases) {
    // The streamed message is evaluated just on failure, so the second call to apply costs nothing
    // while the row passes.
    EXPECT_EQ(apply(c.op, c.a, c.b), c.expected)
        << c.name << ": got " << to_json(apply(c.op, c.a, c.b));
  }
}

TEST(Num, NonFiniteValuesAreNeverStored) {
  // An infinity makes an exact float unknown, but as an interval bound it says no more than an
  // absent bound does, so there it opens that side. A NaN bound cannot be ordered against
  // anything, and the whole interval becomes unknown rather than half open.
  EXPECT_EQ(F(kInf), U);
  EXPECT_EQ(F(kNaN), U);
  EXPECT_EQ(R(-kInf, kInf), R(kOpen, kOpen));
  EXPECT_EQ(R(1, kInf), R(1, kOpen));
  EXPECT_EQ(R(kNaN, 1), U);
  // An interval never collapses into an exact value, nor is checked for lo <= hi.
  EXPECT_NE(R(2, 2), I(2));
  EXPECT_TRUE(R(5, 1).is_interval());
}

TEST(Num, WideningStabilisesWithinTwoSteps) {
  // Each bound changes at most once, whatever the next values are.
  Num value = I(0);
  // Starting from 0, the arrival of 1 joins to [0, 1] and widens to [0, open], the first change.
  // Then [-3, 2] pulls the low bound outwards and gives [open, open], the second change. The
  // remaining arrivals fit inside that and change nothing.
  const Num arriving[] = {I(1), R(-3, 2), R(-100, 100), I(50), R(kOpen, 7)};
  int changes = 0;
  for (const Num& next : arriving) {
    // Joining first makes the second operand cover the old value as well as the arrival, so a
    // bound handed to widen can stay or move outwards but not inwards.
    Num widened = Num::widen(value, Num::join(value, next));
    if (widened != value) ++changes;
    value = widened;
  }
  EXPECT_EQ(value, R(kOpen, kOpen));
  EXPECT_LE(changes, 2);
}

TEST(Num, JsonForms) {
  struct Case {
    Num value;
    const char* text;
  };
  // The text has to keep the kinds apart: the float 2 is written 2.0 so that it cannot be read as
  // an integer, and interval bounds are written as floats too. The rows built from kInf are
  // normalised on construction, which is why they print null or Unknown and still equal what is
  // read back.
  const Case cases[] = {
      {I(-3), R"({"Exact":{"Int":-3}})"},
      {F(0.5), R"({"Exact":{"Float":0.5}})"},
      {F(2), R"({"Exact":{"Float":2.0}})"},
      {F(1e21), R"({"Exact":{"Float":1e21}})"},
      {R(1, kOpen), R"({"Interval":{"lo":1.0,"hi":null}})"},
      {R(1, kInf), R"({"Interval":{"lo":1.0,"hi":null}})"},
      {S("n\"x"), R"({"Symbol":"n\"x"})"},
      {U, R"("Unknown")"},
      {F(kInf), R"("Unknown")"},
  };
  for (const Case& c : cases) {
    const std::string text = to_json(c.value);
    EXPECT_EQ(text, c.text);
    auto back = from_json<Num>(text);
    // An assertion that ends the test is needed here, because the lines below dereference the
    // result.
    ASSERT_TRUE(back.ok()) << text << ": " << back.error().to_string();
    EXPECT_EQ(*back, c.value) << text;
    EXPECT_EQ(to_json(*back), text);
  }
}

// Whatever the arithmetic produces from extreme operands is written as a text that reads back
// as the same number and writes again byte for byte.
TEST(Num, EveryResultRoundTrips) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // The values sit at the edges of their formats: both int64 limits, doubles near the largest
  // finite one, negative zero, the smallest positive double 5e-324, and 0.1, which has no exact
  // binary form. Sixteen operands taken in pairs under five operations give 1280 results to check.
  const Num operands[] = {I(kMax),         I(-kMax - 1),    I(0),         I(-7),
                          F(1e308),        F(-1e308),       F(-0.0),      F(5e-324),
                          F(0.1),          R(0, 1e308),     R(-1e308, 0), R(kOpen, -1e300),
                          R(1e300, kOpen), R(kOpen, kOpen), S("n"),       U};
  const Op ops[] = {Op::Add, Op::Mul, Op::Max, Op::Join, Op::Widen};
  for (const Num& a : operands) {
    for (const Num& b : operands) {
      for (Op op : ops) {
        Num value = apply(op, a, b);
        // Feeding the result back into the operation drives it further towards overflow. With Add,
        // -7 + 0 gives -7 and then -14, -28 and -56; with Mul each round squares the value.
        for (int depth = 0; depth < 3; ++depth) value = apply(op, value, value);
        const std::string text = to_json(value);
        auto back = from_json<Num>(text);
        ASSERT_TRUE(back.ok()) << text << ": " << back.error().to_string();
        EXPECT_EQ(*back, value) << text;
        // In floating-point comparison -0.0 equals 0.0, so comparing the text as well guards
        // against a lost sign.
        EXPECT_EQ(to_json(*back), text);
      }
    }
  }
}

TEST(Num, ReadingForms) {
  struct Case {
    const char* text;
    std::optional<Num> expected;  // nullopt: refused with `error`
    const char* error = "";
  };
  // Error columns count from 1 and point at the last character consumed when the problem was
  // noticed. In the row with 2.5 the number starts at column 17 and ends at 19, the column
  // reported; a repeated key is reported at its closing quote, before its value is read. The two
  // integer rows lie on either side of the int64 range: its minimum is accepted, and one past its
  // maximum is refused.
  const Case cases[] = {
      {R"({"Unknown":null})", U},
      {R"({"Interval":{}})", R(kOpen, kOpen)},
      {R"({"Interval":[1,null]})", R(1, kOpen)},
      {R"({"Interval":{"hi":3,"other":[[{}]],"lo":null}})", R(kOpen, 3)},
      {R"({"Exact":{"Float":2}})", F(2)},
      {R"({"Exact":{"Int":-9223372036854775808}})", I(std::numeric_limits<std::int64_t>::min())},
      {R"({"Exact":{"Int":2.5}})", std::nullopt,
       "invalid type: floating point `2.5`, expected i64 at line 1 column 19"},
      {R"({"Exact":{"Float":null}})", std::nullopt,
       "invalid type: null, expected f64 at line 1 column 22"},
      {R"({"Exact":{"Int":9223372036854775808}})", std::nullopt,
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 35"},
      {R"({"Exact":"Int"})", std::nullopt,
       "invalid type: unit variant, expected newtype variant at line 1 column 14"},
      {R"("Exact")", std::nullopt,
       "invalid type: unit variant, expected newtype variant at line 1 column 7"},
      {R"("Interval")", std::nullopt,
       "invalid type: unit variant, expected struct variant at line 1 column 10"},
      {R"({"Interval":[1]})", std::nullopt,
       "invalid length 1, expected struct variant Num::Interval with 2 elements at line 1 column "
       "15"},
      {R"({"Interval":{"lo":1,"lo":2}})", std::nullopt, "duplicate field `lo` at line 1 column 24"},
      {R"("unknown")", std::nullopt,
       "unknown variant `unknown`, expected one of `Exact`, `Interval`, `Symbol`, `Unknown` at "
       "line "
       "1 column 9"},
      {R"({"Exact":{"Integer":1}})", std::nullopt,
       "unknown variant `Integer`, expected `Int` or `Float` at line 1 column 19"},
  };
  for (const Case& c : cases) {
    auto read = from_json<Num>(c.text);
    // A row with an expected value must read successfully; without one the read must fail with
    // exactly the given message, so rewording an error means updating this table.
    if (c.expected) {
      ASSERT_TRUE(read.ok()) << c.text << ": " << read.error().to_string();
      EXPECT_EQ(*read, *c.expected) << c.text;
    } else {
      ASSERT_FALSE(read.ok()) << c.text;
      EXPECT_EQ(read.error().to_string(), c.error) << c.text;
    }
  }
}

TEST(Identity, PushKeepsTheTwoMostRecentFrames) {
  const AllocationSite s1 = site(0, 1, 2), s2 = site(0, 3, 4), s3 = site(1, 0, 9);
  EXPECT_EQ(CallContextId::push({}, s1).frame_list(), (std::vector{s1}));
  EXPECT_EQ(CallContextId::push({{s1}}, s2).frame_list(), (std::vector{s1, s2}));
  // The oldest frame leaves from the front and the new one joins at the back: pushing s3 onto s1,
  // s2 gives s2, s3.
  EXPECT_EQ(CallContextId::push({{s1, s2}}, s3).frame_list(), (std::vector{s2, s3}));
  // A longer context (only read back from a document) keeps its length.
  EXPECT_EQ(CallContextId::push({{s1, s2, s3}}, s1).frame_list(), (std::vector{s2, s3, s1}));
}

TEST(Identity, ContextsCompareByTheirFramesWhereverTheyAreHeld) {
  const AllocationSite s1 = site(0, 1, 2), s2 = site(0, 3, 4), s3 = site(1, 0, 9);
  // A longer context (only read back from a document) is kept like a short one; equality,
  // order and hash follow the frames either way.
  const CallContextId a{{s1, s2, s3}}, b{{s1, s2, s3}};
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_EQ(a.frame_list(), (std::vector{s1, s2, s3}));
  const CallContextId prefix{{s1, s2}};
  EXPECT_NE(a, prefix);
  // Order is that of the frame lists, where a list that is a prefix of another sorts first; the
  // empty context therefore comes before both.
  EXPECT_LT(prefix, a);
  EXPECT_LT(CallContextId{}, prefix);
  // The way a context was built must leave no trace: two pushes from empty equal the context made
  // directly from the same two frames, and the hashes agree too.
  EXPECT_EQ(CallContextId::push(CallContextId::push({}, s1), s2), prefix);
  EXPECT_EQ(CallContextId::push({}, s1).hash(), CallContextId{{s1}}.hash());
  EXPECT_NE(CallContextId{{s1}}, CallContextId{{s2}});
  // The two objects carry contexts built separately from equal frames, so a Yes here requires
  // aliasing to follow the frames and not which context object is held.
  EXPECT_EQ(ObjectId::may_alias({s3, a, Cardinality::Singleton}, {s3, b, Cardinality::Singleton}),
            TriState::Yes);
}

// Contexts interned from many threads at once: each list gets one handle whichever thread
// reached it first, and equality, order and hash agree with the plain frame lists.
TEST(Identity, ContextsInternedFromManyThreadsAgreeWithTheirFrames) {
  // Files no other test uses, so that every list is new to the process-wide table; more lists
  // than fit in the table's first chunk and its shards' first slots.
  std::vector<AllocationSite> sites;
  for (std::uint32_t i = 0; i < 12; ++i) sites.push_back(site(7000 + i % 3, i, i + 1));
  // Twelve sites give 12 lists of one frame, 144 of two and 1728 of three, 1884 in all, with no
  // duplicates because the sites differ in their start.
  std::vector<std::vector<AllocationSite>> lists;
  for (const AllocationSite& a : sites) {
    lists.push_back({a});
    for (const AllocationSite& b : sites) {
      lists.push_back({a, b});
      for (const AllocationSite& c : sites) lists.push_back({a, b, c});
    }
  }
  constexpr std::size_t kThreads = 8;
  // Sized in full before any thread starts. Each thread then writes just its own row, at the index
  // of the list rather than in visiting order, so the rows need no lock and can be compared
  // position by position.
  std::vector<std::vector<CallContextId>> made(kThreads, std::vector<CallContextId>(lists.size()));
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Holds each thread until all eight have arrived, so that they intern the same lists at
      // about the same time instead of one after another.
      start.arrive_and_wait();
      // Stepping by 7919 modulo 1884 visits every index exactly once, because the two numbers
      // share no factor. If the number of sites changes, this must stay true, or some lists would
      // be left as default contexts.
      for (std::size_t k = 0; k < lists.size(); ++k) {
        // Each thread walks the lists from its own place, half of them backwards, and builds
        // the short ones by pushing as the interpreter does.
        const std::size_t i = (t % 2 == 0 ? k : lists.size() - 1 - k) * 7919 % lists.size();
        const std::vector<AllocationSite>& list = lists[i];
        // Threads 0, 1, 4 and 5 push their short lists and the others build them directly, so both
        // routes compete for the same frames. Lists of three frames are always built directly,
        // since a push would drop their oldest frame.
        made[t][i] =
            list.size() <= CallContextId::kMaxDepth && t % 4 < 2
                ? CallContextId::push(list.size() == 1 ? CallContextId{} : CallContextId{{list[0]}},
                                      list.back())
                : CallContextId{list};
      }
    });
  }
  // The joins make the writes of all threads visible here, so nothing may read the results before
  // this line.
  for (std::thread& thread : threads) thread.join();

  // Computes the expected hash independently from the plain frames: file, start and end are each
  // mixed in by XOR and a multiplication that wraps modulo 2^64. It pins the exact hash value, so
  // a change to the hash must be made here as well.
  const auto model_hash = [](const std::vector<AllocationSite>& frames) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (const AllocationSite& s : frames) {
      for (const std::uint64_t part :
           {std::uint64_t{s.file}, std::uint64_t{s.start}, std::uint64_t{s.end}}) {
        h = (h ^ part) * 0x100000001B3ull;
      }
    }
    return h;
  };
  for (std::size_t i = 0; i < lists.size(); ++i) {
    // Every row is compared with that of thread 0, which makes all eight agree. The sort below
    // relies on this.
    for (std::size_t t = 0; t < kThreads; ++t) ASSERT_EQ(made[t][i], made[0][i]) << i << " " << t;
    ASSERT_EQ(made[0][i].frame_list(), lists[i]) << i;
    ASSERT_EQ(made[0][i].hash(), model_hash(lists[i])) << i;
  }
  // Sorted by context and by frames, the lists come out in the same order, none equal.
  std::vector<std::size_t> by_context(lists.size()), by_frames(lists.size());
  for (std::size_t i = 0; i < lists.size(); ++i) by_context[i] = by_frames[i] = i;
  // The left side comes from thread 3 and the right from thread 5, so the order is tested across
  // contexts made by different threads. std::sort needs a consistent ordering, which holds because
  // the assertions above have shown equal lists to give equal contexts.
  std::sort(by_context.begin(), by_context.end(),
            [&](std::size_t a, std::size_t b) { return made[3][a] < made[5][b]; });
  std::sort(by_frames.begin(), by_frames.end(),
            [&](std::size_t a, std::size_t b) { return lists[a] < lists[b]; });
  EXPECT_EQ(by_context, by_frames);
  // In sorted order equal contexts would be neighbours, so checking adjacent pairs is enough to
  // show that all are distinct.
  for (std::size_t k = 0; k + 1 < by_context.size(); ++k) {
    EXPECT_NE(made[1][by_context[k]], made[2][by_context[k + 1]]) << k;
  }
  // With no frames the loops do not run, and the hash is the starting value itself.
  EXPECT_EQ(CallContextId{}.hash(), model_hash({}));
}

TEST(Identity, TotalOrder) {
  // Ascending: site (file, start, end as unsigned numbers), then frames with a prefix first,
  // then cardinality.
  const AllocationSite f = site(0, 100, 101);
  // Neighbouring rows isolate one rule at a time. The context f, (0, 0, 1) follows f alone but
  // precedes (0, 200, 201), because the first frame decides before length does. The start
  // 0x80000000 would be negative as a signed number and sort first, so its place after 6 shows an
  // unsigned comparison.
  const std::vector<ObjectId> ascending = {
      {site(0, 5, 9), {}, Cardinality::Singleton},
      {site(0, 5, 9), {}, Cardinality::Many},
      {site(0, 5, 9), {}, Cardinality::MaybeMany},
      {site(0, 5, 9), {{f}}, Cardinality::Singleton},
      {site(0, 5, 9), {{f, site(0, 0, 1)}}, Cardinality::Singleton},
      {site(0, 5, 9), {{site(0, 200, 201)}}, Cardinality::Singleton},
      {site(0, 5, 10), {}, Cardinality::Singleton},
      {site(0, 6, 7), {}, Cardinality::Singleton},
      {site(0, 0x80000000u, 0x80000001u), {}, Cardinality::Singleton},
      {site(1, 0, 1), {}, Cardinality::Singleton},
  };
  // This accepts equal neighbours and shows that no later row is less than the one before it; the
  // loop below adds that each row is strictly less than the next.
  EXPECT_TRUE(std::is_sorted(ascending.begin(), ascending.end()));
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_LT(ascending[i], ascending[i + 1]) << i;
  }
}

TEST(Identity, MayAlias) {
  const AllocationSite f1 = site(0, 50, 60), f2 = site(0, 70, 80);
  struct Case {
    ObjectId a, b;
    TriState expected;
  };
  // Different sites or frames give No, even when one context is a prefix of the other. With the
  // same site and frames the answer is Yes if both are Singleton and Maybe as soon as either may
  // stand for several objects.
  const Case cases[] = {
      {id(1), id(1), TriState::Yes},
      {id(1, {}, Cardinality::Many), id(1, {}, Cardinality::Many), TriState::Maybe},
      {id(1), id(1, {}, Cardinality::Many), TriState::Maybe},
      {id(1, {}, Cardinality::MaybeMany), id(1), TriState::Maybe},
      {id(1, {f1, f2}), id(1, {f1, f1}), TriState::No},
      {id(1, {f1}), id(1, {f1, f2}), TriState::No},
      {id(1), id(2), TriState::No},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ObjectId::may_alias(c.a, c.b), c.expected) << to_json(c.a) << " " << to_json(c.b);
    // Swapping the operands must not change the answer.
    EXPECT_EQ(ObjectId::may_alias(c.b, c.a), c.expected);
  }
}

TEST(Identity, JsonRoundTripAndForms) {
  const ObjectId value{site(3, 120, 138), {{site(0, 1, 2), site(0, 3, 4)}}, Cardinality::MaybeMany};
  const std::string text = to_json(value);
  EXPECT_EQ(text,
            R"({"site":{"file":3,"start":120,"end":138},"context":{"frames":[{"file":0,"start":1,)"
            R"("end":2},{"file":0,"start":3,"end":4}]},"cardinality":"MaybeMany"})");
  auto back = from_json<ObjectId>(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, value);
  EXPECT_EQ(to_json(*back), text);

  // Array forms, keys in any order, undeclared keys skipped, variants as one-member objects,
  // and no limit on the frames read back.
  auto arrays = from_json<ObjectId>(R"([[3,120,138],[[[0,1,2],[0,3,4],[0,5,6]]],{"Many":null}])");
  ASSERT_TRUE(arrays.ok()) << arrays.error().to_string();
  // Three frames are more than a push would keep, so reading must not cut the list. The array form
  // nests a context, its one field and then each frame, which explains the triple bracket in the
  // text.
  EXPECT_EQ(arrays->context.frames().size(), 3u);
  EXPECT_EQ(arrays->cardinality, Cardinality::Many);
  auto shuffled = from_json<AllocationSite>(R"({"end":9,"x":{"y":[1]},"start":5,"file":0})");
  ASSERT_TRUE(shuffled.ok());
  EXPECT_EQ(*shuffled, site(0, 5, 9));
}

TEST(Identity, ReadErrors) {
  struct Case {
    const char* text;
    const char* error;
  };
  // A missing field is noticed at the closing brace, column 10, whereas a surplus fourth element
  // is reported where it stands, column 8. The value 4294967296 is 2^32, one more than a u32 can
  // hold.
  const Case cases[] = {
      {R"({"file":0})", "missing field `start` at line 1 column 10"},
      {R"({"file":0,"file":1})", "duplicate field `file` at line 1 column 16"},
      {R"([0,1])",
       "invalid length 2, expected struct AllocationSite with 3 elements at line 1 column 5"},
      {R"([0,1,2,3])", "trailing characters at line 1 column 8"},
      {R"({"file":0,"start":4294967296,"end":0})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 28"},
      {R"({"file":-1,"start":0,"end":0})",
       "invalid value: integer `-1`, expected usize at line 1 column 10"},
      {R"("site")",
       "invalid type: string \"site\", expected struct AllocationSite at line 1 column 6"},
  };
  for (const Case& c : cases) {
    auto read = from_json<AllocationSite>(c.text);
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.error().to_string(), c.error) << c.text;
  }
  // An empty object lacks a named field while an empty array has the wrong length, so the same gap
  // gives two different messages.
  auto context = from_json<CallContextId>("{}");
  ASSERT_FALSE(context.ok());
  EXPECT_EQ(context.error().to_string(), "missing field `frames` at line 1 column 2");
  auto short_context = from_json<CallContextId>("[]");
  ASSERT_FALSE(short_context.ok());
  EXPECT_EQ(short_context.error().to_string(),
            "invalid length 0, expected struct CallContextId with 1 element at line 1 column 2");
  // Variant names are matched with their case, so a lower-case many is refused.
  auto cardinality = from_json<ObjectId>(R"([[0,0,0],[[]],"many"])");
  ASSERT_FALSE(cardinality.ok());
  EXPECT_EQ(cardinality.error().to_string(),
            "unknown variant `many`, expected one of `Singleton`, `Many`, `MaybeMany` at line 1 "
            "column 20");
}

}  // namespace
