#include "semantic/summaries/summarize.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <variant>

#include "semantic/interpreter/support.hpp"
#include "semantic/summaries/compute.hpp"
#include "util/pool.hpp"

namespace {

using namespace vesk::semantic::summaries;
using vesk::semantic::heap::AllocationSite;
using vesk::semantic::heap::TriState;
using vesk::testing::Files;
using vesk::testing::Interpreted;

constexpr const char* kHeader =
    "from manim import *\n"
    "class Dot2(VMobject):\n"
    "    pass\n";

struct Summarized {
  explicit Summarized(const std::string& module)
      : project(Files{{"m.py", std::string(kHeader) + module}}, &vesk::testing::base_profile(),
                true) {}
  const MethodSummary& operator[](const std::string& name) const {
    return project.summaries().summaries.at(name);
  }
  AllocationSite site(std::string_view text, int occurrence = 0) const {
    const auto& file = project.project().sources.files.at(0);
    std::size_t at = std::string::npos;
    for (int i = 0; i <= occurrence; ++i) at = file.text.find(text, at + 1);
    return {0, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at + text.size())};
  }
  Interpreted project;
};

TEST(Summarize, ParametersAndTheReceiver) {
  const Summarized s(
      "class S(Scene):\n"
      "    def f(self, a):\n"
      "        self.kept = a\n"
      "class Plain:\n"
      "    def f(self, a):\n"
      "        touch(self, a)\n");
  const MethodSummary& scene = s["m.S.f"];
  EXPECT_EQ(scene.params, (std::vector<std::string>{"self", "a"}));
  ASSERT_EQ(scene.events.size(), 1u);
  EXPECT_EQ(scene.events.front().effect,
            (SummaryEffect{SummaryEffect::SetSelfAttr{"kept", SummaryValue::param(1)}}));
  EXPECT_EQ(scene.events.front().certainty, Presence::Present);

  // What the call the run does not follow may take off is kept apart, as clears that may run:
  // where the summary is replayed its unmodelled mutation takes no updater off.
  const MethodSummary& plain = s["m.Plain.f"];
  ASSERT_EQ(plain.events.size(), 3u);
  const std::vector<SummaryEvent> events(plain.events.begin(), plain.events.end());
  EXPECT_EQ(events[0].effect,
            (SummaryEffect{SummaryEffect::UnknownMutation{
                {SummaryValue::param(0), SummaryValue::param(1)}, false}}));
  for (std::uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(events[1 + i].effect,
              (SummaryEffect{SummaryEffect::ClearUpdaters{SummaryValue::param(i)}}));
    EXPECT_EQ(events[1 + i].certainty, Presence::Maybe);
  }
}

// `self` of a mobject class is an instance of it: its `add`, reached directly or through
// `super()`, builds the family of the receiver, never the scene's, and so does a method of its
// own or of a parent class that it calls.
TEST(Summarize, MethodsOfMobjectClassesActOnTheirReceiver) {
  const Summarized s(
      "class Shape(VMobject):\n"
      "    def grow(self, other):\n"
      "        self.add(other)\n"
      "    def hold(self, other):\n"
      "        super().add(other)\n"
      "    def twice(self):\n"
      "        self.grow(self)\n"
      "class Bigger(Shape):\n"
      "    def grow(self, other):\n"
      "        super().grow(other)\n");
  const SummaryEffect added{
      SummaryEffect::AddChild{SummaryValue::param(0), SummaryValue::param(1)}};
  for (const char* name : {"m.Shape.grow", "m.Shape.hold"}) {
    SCOPED_TRACE(name);
    const MethodSummary& summary = s[name];
    ASSERT_EQ(summary.events.size(), 1u);
    EXPECT_EQ(summary.events.front().effect, added);
    EXPECT_EQ(summary.events.front().certainty, Presence::Present);
  }
  const MethodSummary& twice = s["m.Shape.twice"];
  ASSERT_EQ(twice.events.size(), 1u);
  EXPECT_EQ(
      twice.events.front().effect,
      (SummaryEffect{SummaryEffect::AddChild{SummaryValue::param(0), SummaryValue::param(0)}}));
  // A super() call is no edge of the call graph; with the parent's summary at hand it replays
  // on the receiver.
  const MethodSummary bigger = summarize_function(s.project.inputs(), "m.Bigger.grow");
  ASSERT_EQ(bigger.events.size(), 1u);
  EXPECT_EQ(bigger.events.front().effect, added);
}

// A helper's summary holds the events of every helper below it, restated at its call: a call
// under a branch makes them uncertain, one in a loop puts them in a loop, and the helper's own
// events after the call follow them. Where a callee's last events read the same at the call,
// the caller holds them by reference, and where they do not it must not.
TEST(Summarize, HelperChainsRestateTheEventsBelowTheirCalls) {
  struct Case {
    const char* call;  // how h3 calls h4
    Presence certainty;
    bool in_loop;
  };
  const Case cases[] = {
      {"self.h4()", Presence::Present, false},
      {"if c:\n            self.h4()", Presence::Maybe, false},
      {"for i in c:\n            self.h4()", Presence::Maybe, true},
  };
  constexpr int kHelpers = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    std::string module = "class S(Scene):\n";
    for (int k = 1; k <= kHelpers; ++k) {
      const std::string n = std::to_string(k);
      module +=
          "    def h" + n + "(self):\n        d" + n + " = Dot2()\n        self.add(d" + n + ")\n";
      if (k == 3) {
        module += std::string("        ") + c.call + "\n";
      } else if (k < kHelpers) {
        module += "        self.h" + std::to_string(k + 1) + "()\n";
      }
      module += "        self.add()\n";
    }
    const Summarized s(module);
    using E = SummaryEffect;
    // The summary of h`first`: the events of helper k below h3 read as at h3's call; the loop
    // flag is restated at each call, so only h3's own summary has it.
    for (const int first : {1, 3}) {
      SCOPED_TRACE(first);
      // The scene add of helper k: of its own object, of nothing ("self.add()"), or of what a
      // helper below allocated.
      const auto add = [&](std::vector<SummaryValue> objects, int k, bool trailing) {
        const bool below = k >= 4;
        const AllocationSite site =
            trailing ? s.site("self.add()", k - 1) : s.site("self.add(d" + std::to_string(k) + ")");
        return SummaryEvent{below ? c.certainty : Presence::Present,
                            below && c.in_loop && first == 3, false, site,
                            SummaryEffect{E::SceneAdd{std::move(objects), true, false}}};
      };
      const AllocationSite dot = s.site("Dot2()", first - 1);
      std::vector<SummaryEvent> expected = {
          {Presence::Present, false, false, dot,
           SummaryEffect{E::Alloc{dot, KindSet::known({"m.Dot2"})}}},
          add({SummaryValue::fresh(dot)}, first, false),
          add({SummaryValue::opaque()}, first + 1, false)};
      for (int k = first + 2; k <= kHelpers; ++k) expected.push_back(add({}, k, false));
      for (int k = kHelpers; k >= first; --k) expected.push_back(add({}, k, true));
      const MethodSummary& summary = s["m.S.h" + std::to_string(first)];
      EXPECT_EQ(std::vector<SummaryEvent>(summary.events.begin(), summary.events.end()), expected);
      EXPECT_EQ(summary.events.size(), expected.size());
    }
  }
}

// Helpers that each change what they are given and call the next: a summary holds the mutations
// of every helper below it, restated at its call, then what follows them. Where the callee's
// mutations and the rest of its events read the same at the call, the caller holds them by
// reference; where they do not (a call under a branch, the arguments swapped, an event of the
// caller's own after the call) it must not.
TEST(Summarize, ChainsOfMutatingHelpersRestateTheMutationsBelowThem) {
  struct Case {
    const char* call;  // how h3 calls h4
    Presence certainty;
    std::uint32_t param;  // h3's parameter that h4 changes
    bool after;           // h3 changes m again after the call
  };
  const Case cases[] = {
      {"self.h4(m, c)", Presence::Present, 1, false},
      {"if c:\n            self.h4(m, c)", Presence::Maybe, 1, false},
      {"self.h4(c, m)", Presence::Present, 2, false},
      {"self.h4(m, c)\n        m.shift(UP)", Presence::Present, 1, true},
  };
  constexpr int kHelpers = 6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    std::string module = "class S(Scene):\n";
    for (int k = 1; k <= kHelpers; ++k) {
      const std::string n = std::to_string(k);
      module += "    def h" + n + "(self, m, c):\n        m.shift(RIGHT)\n";
      if (k == 3) {
        module += std::string("        ") + c.call + "\n";
      } else if (k < kHelpers) {
        module += "        self.h" + std::to_string(k + 1) + "(m, c)\n";
      } else {
        module += "        self.add(m)\n";
      }
    }
    const Summarized s(module);
    using E = SummaryEffect;
    for (const int first : {1, 3}) {
      SCOPED_TRACE(first);
      const auto event = [&](int k, SummaryEffect effect, const AllocationSite& site) {
        return SummaryEvent{k >= 4 ? c.certainty : Presence::Present, false, false, site,
                            std::move(effect)};
      };
      const auto param = [&](int k) { return SummaryValue::param(k >= 4 ? c.param : 1); };
      std::vector<SummaryEvent> expected;
      for (int k = first; k <= kHelpers; ++k) {
        expected.push_back(
            event(k, E{E::UnknownMutation{{param(k)}, false}}, s.site("m.shift(RIGHT)", k - 1)));
      }
      expected.push_back(
          event(kHelpers, E{E::SceneAdd{{param(kHelpers)}, true, false}}, s.site("self.add(m)")));
      if (c.after) {
        expected.push_back(
            event(3, E{E::UnknownMutation{{param(3)}, false}}, s.site("m.shift(UP)")));
      }
      const MethodSummary& summary = s["m.S.h" + std::to_string(first)];
      EXPECT_EQ(std::vector<SummaryEvent>(summary.events.begin(), summary.events.end()), expected);
      EXPECT_EQ(summary.events.size(), expected.size());
    }
    // h1 and h2 call the next helper plainly: each holds the mutations below its own by
    // reference.
    const SummaryEventList& h1 = s["m.S.h1"].events;
    const SummaryEventList& h2 = s["m.S.h2"].events;
    EXPECT_EQ(&*std::next(h1.begin(), 2), &*std::next(h2.begin(), 1));
    const bool all_alike = c.param == 1 && c.certainty == Presence::Present;
    EXPECT_EQ(h1.repeated_head(), all_alike ? std::size_t{kHelpers} : std::size_t{3});
  }
}

// The same in a mobject class: its own mutations of `self`, one `Mutate` after another.
TEST(Summarize, ChainsOfHelpersMovingTheirMobject) {
  constexpr int kHelpers = 5;
  std::string module = "class Shape(VMobject):\n";
  for (int k = 1; k <= kHelpers; ++k) {
    const std::string n = std::to_string(k);
    module += "    def g" + n + "(self):\n        self.shift(RIGHT)\n";
    if (k < kHelpers) module += "        self.g" + std::to_string(k + 1) + "()\n";
  }
  const Summarized s(module);
  const MethodSummary& last = s["m.Shape.g" + std::to_string(kHelpers)];
  ASSERT_EQ(last.events.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<SummaryEffect::Mutate>(last.events.front().effect.value));
  std::vector<SummaryEvent> expected;
  for (int k = 1; k <= kHelpers; ++k) {
    SummaryEvent event = last.events.front();
    event.site = s.site("self.shift(RIGHT)", k - 1);
    expected.push_back(event);
  }
  const SummaryEventList& g1 = s["m.Shape.g1"].events;
  EXPECT_EQ(std::vector<SummaryEvent>(g1.begin(), g1.end()), expected);
  EXPECT_EQ(g1.repeated_head(), std::size_t{kHelpers});
  EXPECT_EQ(&*std::next(g1.begin(), 2), &*std::next(s["m.Shape.g2"].events.begin(), 1));
}

TEST(Summarize, ReturnsAndReturnFacts) {
  const Summarized s(
      "def make():\n"
      "    return Dot2()\n"
      "def two(c):\n"
      "    if c:\n"
      "        return Dot2()\n"
      "    return Dot2()\n"
      "def same(x):\n"
      "    return x\n"
      "def bare():\n"
      "    return\n"
      "def falls(x):\n"
      "    x = 1\n"
      "def raises():\n"
      "    raise ValueError()\n"
      "def forward(y):\n"
      "    return same(y)\n"
      "class S(Scene):\n"
      "    def either(self, x, c):\n"
      "        if c:\n"
      "            return x\n"
      "        return self\n");
  EXPECT_EQ(s["m.make"].returns, ReturnValue::fresh(s.site("Dot2()", 0)));
  EXPECT_EQ(s["m.make"].return_fact.returns_mobject, TriState::Yes);
  EXPECT_EQ(s["m.two"].returns, ReturnValue::unknown());
  EXPECT_EQ(s["m.same"].returns, ReturnValue::param(0));
  EXPECT_EQ(s["m.same"].return_fact.returns_mobject, TriState::Yes);
  EXPECT_EQ(s["m.S.either"].returns, ReturnValue::unknown());
  // A callee's summary is in the table before its callers are summarized.
  EXPECT_EQ(s["m.forward"].returns, ReturnValue::param(0));

  EXPECT_EQ(s["m.bare"].return_fact, (ReturnFact{TriState::No, TriState::Yes, TriState::No}));
  EXPECT_EQ(s["m.falls"].return_fact, (ReturnFact{TriState::No, TriState::No, TriState::Yes}));
  EXPECT_EQ(s["m.raises"].return_fact, (ReturnFact{TriState::Maybe, TriState::No, TriState::No}));
}

TEST(Summarize, ObjectsOfInlinedCalleesAreOpaque) {
  const Summarized s(
      "def make():\n"
      "    return Dot2()\n"
      "def user():\n"
      "    o = make()\n"
      "    touch(o)\n");
  const MethodSummary& user = s["m.user"];
  ASSERT_EQ(user.events.size(), 2u);
  EXPECT_EQ(user.events.front().effect,
            (SummaryEffect{SummaryEffect::UnknownMutation{{SummaryValue::opaque()}, false}}));
  EXPECT_EQ(user.events.back().effect,
            (SummaryEffect{SummaryEffect::ClearUpdaters{SummaryValue::opaque()}}));
  const MethodSummary& make = s["m.make"];
  ASSERT_EQ(make.events.size(), 1u);
  EXPECT_EQ(make.events.front().effect,
            (SummaryEffect{SummaryEffect::Alloc{s.site("Dot2()", 0), KindSet::known({"m.Dot2"})}}));
}

TEST(Summarize, RecursiveGroupsConvergeOrAreMarked) {
  // Each pass replays the other member's effects once more: still changing in the third pass.
  const Summarized s(
      "def f(x):\n"
      "    g(x)\n"
      "def g(x):\n"
      "    touch(x)\n"
      "    f(x)\n"
      "def h(n):\n"
      "    return h(n)\n");
  for (const char* name : {"m.f", "m.g"}) {
    SCOPED_TRACE(name);
    const MethodSummary& summary = s[name];
    EXPECT_FALSE(summary.converged);
    ASSERT_FALSE(summary.events.empty());
    const SummaryEvent& mark = summary.events.back();
    EXPECT_EQ(mark.effect,
              (SummaryEffect{SummaryEffect::UnknownMutation{{SummaryValue::param(0)}, true}}));
    EXPECT_EQ(mark.certainty, Presence::Maybe);
    EXPECT_EQ(mark.site, s.project.definitions().at(name).site);
    EXPECT_EQ(summary.returns, ReturnValue::unknown());
    EXPECT_EQ(summary.return_fact, ReturnFact{});
  }
  // Without effects the first pass gives back the start summary.
  EXPECT_TRUE(s["m.h"].converged);
  EXPECT_TRUE(s["m.h"].events.empty());
}

TEST(Summarize, DefaultSummaryAndTheDtParameter) {
  const Summarized s("def upd(m, *, dt):\n    pass\ndef star(m, *dt):\n    pass\n");
  EXPECT_EQ(summarize_function(s.project.inputs(), "m.missing"),
            MethodSummary::default_for("m.missing"));
  const auto& definitions = s.project.definitions();
  EXPECT_NE(find_dt_parameter(*definitions.at("m.upd").parameters), nullptr);
  EXPECT_EQ(find_dt_parameter(*definitions.at("m.star").parameters), nullptr);
}

TEST(ComputeSummaries, FilesAndTheSeed) {
  const auto project = vesk::testing::analyze(
      {{"a.py", "def kept():\n    pass\n"}, {"b.py", "def fresh(x):\n    return x\n"}});
  const auto definitions =
      vesk::semantic::dependency::callable_definitions(project.sources, project.index);
  SummaryTable seed;
  MethodSummary stale = MethodSummary::default_for("a.kept");
  stale.params = {"marker"};
  seed.insert(stale);
  seed.insert(MethodSummary::default_for("b.fresh"));
  seed.insert(MethodSummary::default_for("gone.function"));
  const SummaryTable table = compute_summaries(project.sources, project.index, project.names,
                                               &vesk::testing::base_profile(), definitions,
                                               std::set<vesk::source::FileId>{1}, seed, false);
  ASSERT_EQ(table.summaries.size(), 2u);
  EXPECT_EQ(table.summaries.at("a.kept"), stale);
  EXPECT_EQ(table.summaries.at("b.fresh").returns, ReturnValue::param(0));
  // A seed that lacks a definition outside the files (a cached table holds what its run read)
  // has it made.
  SummaryTable partial;
  partial.insert(MethodSummary::default_for("b.fresh"));
  const SummaryTable completed = compute_summaries(
      project.sources, project.index, project.names, &vesk::testing::base_profile(),
      definitions, std::set<vesk::source::FileId>{1}, partial, false);
  ASSERT_EQ(completed.summaries.size(), 2u);
  EXPECT_EQ(completed.summaries.at("a.kept").params, std::vector<std::string>{});

  const SummaryTable all =
      compute_summaries(project.sources, project.index, project.names,
                        &vesk::testing::base_profile(), definitions, std::nullopt, seed, true);
  EXPECT_EQ(all.summaries.at("a.kept").params, std::vector<std::string>{});
  EXPECT_EQ(
      all, compute_summaries(project.sources, project.index, project.names,
                             &vesk::testing::base_profile(), definitions, std::nullopt, {}, false));
}

// A summary may read summaries that are not its call-graph callees: a class's `__init__` at a
// construction, a method found through the receiver's class. It reads them exactly when their
// level is lower (`build` is level 1, `early` level 0 like `Box.__init__`), however the runs
// are ordered: a run that reads one before it is done is run again.
TEST(ComputeSummaries, ReadsBeyondTheCallGraphWhateverTheOrder) {
  const auto project = vesk::testing::analyze({{"m.py",
                                                "from manim import *\n"
                                                "class Box(VGroup):\n"
                                                "    def __init__(self):\n"
                                                "        super().__init__()\n"
                                                "        self.add(Dot())\n"
                                                "def leaf():\n"
                                                "    return 1\n"
                                                "def build():\n"
                                                "    leaf()\n"
                                                "    return Box()\n"
                                                "def early():\n"
                                                "    return Box()\n"}});
  const auto definitions =
      vesk::semantic::dependency::callable_definitions(project.sources, project.index);
  const auto run = [&](bool parallel, bool latest_first, std::size_t* repeated) {
    SummaryTable table;
    SummaryPlan plan(definitions, project.names, std::nullopt, table);
    const auto inputs = vesk::semantic::interpreter::build_callable_index(
        project.index, project.names, &vesk::testing::base_profile(), definitions, table);
    const SummaryPlan::RunStats stats = plan.run(inputs, parallel, latest_first);
    if (repeated != nullptr) *repeated = stats.repeated;
    return table;
  };
  std::size_t repeated = 0;
  const SummaryTable in_order = run(false, false, &repeated);
  EXPECT_EQ(repeated, 0u);
  const SummaryTable latest_first = run(false, true, &repeated);
  EXPECT_GT(repeated, 0u);
  EXPECT_EQ(latest_first, in_order);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(run(true, i % 2 == 1, nullptr), in_order);

  // `Box.__init__`'s summary adds the dot to the new box.
  const auto fills_the_box = [](const MethodSummary& summary) {
    return std::any_of(summary.events.begin(), summary.events.end(), [](const SummaryEvent& e) {
      const auto* add = std::get_if<SummaryEffect::AddChild>(&e.effect.value);
      return add != nullptr && add->parent.kind() == SummaryValue::Kind::Fresh;
    });
  };
  EXPECT_TRUE(fills_the_box(in_order.summaries.at("m.build")));
  EXPECT_FALSE(fills_the_box(in_order.summaries.at("m.early")));

  // Served, a summary is made when it is asked for, with what its run reads, and is the one the
  // whole run makes: whichever is asked first, from however many threads at once.
  const std::vector<std::vector<std::string>> orders = {
      {"m.early"}, {"m.build", "m.leaf"}, {"m.leaf", "m.Box.__init__", "m.early", "m.build"}};
  for (const std::vector<std::string>& asked : orders) {
    for (const bool threads : {false, true}) {
      SummaryTable table;
      {
        // The index outlives the plan that serves it: the plan lets go of it when destroyed.
        std::optional<vesk::semantic::interpreter::CallableIndex> held;
        SummaryPlan plan(definitions, project.names, std::nullopt, table);
        held.emplace(vesk::semantic::interpreter::build_callable_index(
            project.index, project.names, &vesk::testing::base_profile(), definitions, table));
        const auto& inputs = *held;
        plan.serve(inputs);
        const auto ask = [&](const std::string& name) {
          const MethodSummary* summary = inputs.summary(name);
          return int{summary != nullptr && *summary == in_order.summaries.at(name)};
        };
        if (threads) {
          std::vector<std::string> many;
          for (int i = 0; i < 16; ++i) many.insert(many.end(), asked.begin(), asked.end());
          for (const int same : vesk::util::parallel_map(many, ask)) EXPECT_EQ(same, 1);
        } else {
          for (const std::string& name : asked) EXPECT_EQ(ask(name), 1) << name;
        }
        EXPECT_EQ(inputs.summary("m.missing"), nullptr);
      }
      // Nothing asked for `m.build` when only `m.early` was.
      if (asked.size() == 1) {
        EXPECT_EQ(table.summaries.at("m.build"), MethodSummary());
      }
    }
  }
}

// A plan completes its table once: a second run would find its components done and its group gone.
TEST(ComputeSummaries, APlanRunsOnce) {
  // The children start afresh: a forked copy of a process with pool workers has none.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto project = vesk::testing::analyze({{"m.py", "def leaf():\n    return 1\n"}});
  const auto definitions =
      vesk::semantic::dependency::callable_definitions(project.sources, project.index);
  SummaryTable table;
  SummaryPlan plan(definitions, project.names, std::nullopt, table);
  const auto inputs = vesk::semantic::interpreter::build_callable_index(
      project.index, project.names, &vesk::testing::base_profile(), definitions, table);
  plan.run(inputs, true);
  ASSERT_NE(inputs.summary("m.leaf"), nullptr);
  EXPECT_EXIT(plan.run(inputs, true), ::testing::ExitedWithCode(101), "a summary plan runs once");
}

SummaryTable table_of(const std::string& module) {
  const auto project = vesk::testing::analyze({{"m.py", module}});
  const auto definitions =
      vesk::semantic::dependency::callable_definitions(project.sources, project.index);
  return compute_summaries(project.sources, project.index, project.names,
                           &vesk::testing::base_profile(), definitions, std::nullopt, {}, true);
}

// A chain as long as a project can make: level after level, without native recursion.
TEST(ComputeSummaries, TenThousandFunctionChain) {
  constexpr int kLength = 10000;
  std::string text;
  for (int i = 0; i < kLength; ++i) {
    text += "def f" + std::to_string(i) + "(x):\n";
    text += i + 1 < kLength ? "    return f" + std::to_string(i + 1) + "(x)\n" : "    return x\n";
  }
  const SummaryTable table = table_of(text);
  ASSERT_EQ(table.summaries.size(), static_cast<std::size_t>(kLength));
  EXPECT_EQ(table.summaries.at("m.f0").returns, ReturnValue::param(0));

  // Served, asking for its head makes the whole chain, without a native recursion either.
  const auto project = vesk::testing::analyze({{"m.py", text}});
  const auto definitions =
      vesk::semantic::dependency::callable_definitions(project.sources, project.index);
  SummaryTable served;
  std::optional<vesk::semantic::interpreter::CallableIndex> held;
  SummaryPlan plan(definitions, project.names, std::nullopt, served);
  held.emplace(vesk::semantic::interpreter::build_callable_index(
      project.index, project.names, &vesk::testing::base_profile(), definitions, served));
  const auto& inputs = *held;
  plan.serve(inputs);
  ASSERT_NE(inputs.summary("m.f0"), nullptr);
  EXPECT_EQ(served, table);
}

// One recursive group of ten thousand members, iterated on this thread.
TEST(ComputeSummaries, TenThousandDeepMutualRecursion) {
  constexpr int kLength = 10000;
  std::string text;
  for (int i = 0; i < kLength; ++i) {
    text += "def f" + std::to_string(i) + "(x):\n";
    text += "    return f" + std::to_string((i + 1) % kLength) + "(x)\n";
  }
  const SummaryTable table = table_of(text);
  ASSERT_EQ(table.summaries.size(), static_cast<std::size_t>(kLength));
  for (const auto& [name, summary] : table.summaries) {
    ASSERT_TRUE(summary.converged) << name;
    ASSERT_EQ(summary.returns, ReturnValue::unknown()) << name;
  }
}

}  // namespace
