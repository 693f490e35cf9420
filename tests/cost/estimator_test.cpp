/*
 * Checks the numbers behind cost estimates in the order they build on one another: how long a play
 * or wait lasts, how many frames that makes over the render profiles, how such a bound is written
 * as JSON and text, and whether it passes a threshold gate. Num carries the value through all
 * these stages, as an exact number, an interval with either end open, or an unknown written Num().
 */
#include "cost/estimator.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "cost/durations.hpp"
#include "cost/facts.hpp"
#include "cost/thresholds.hpp"
#include "frontend/queries.hpp"
#include "knowledge/api_facts.hpp"
#include "support/index.hpp"

namespace vesk::cost {
namespace {

config::RenderProfile at_rate(double fps, config::Renderer renderer = config::Renderer::Cairo) {
  config::RenderProfile p;
  p.name = "p";
  p.frame_rate = fps;
  p.renderer = renderer;
  return p;
}

// An end given as nullopt is open: iv(2, std::nullopt) means at least 2.
Num iv(std::optional<double> lo, std::optional<double> hi) { return Num::interval(lo, hi); }

// Serves both as the compared JSON in JsonAndTexts and as the readable bound in failure messages.
std::string json(const Num& n) { return util::json::to_compact(bound_json(n)); }

// Durations read from one statement of a scene: the call whose callee is written `callee`.
Num duration_of(const std::string& statement, std::string_view callee) {
  // The statement is placed in construct behind eight blanks, so it has to be a single line.
  const auto project = testing::analyze(
      {{"s.py", "from manim import *\nclass S(Scene):\n    def construct(self):\n        " +
                    statement + "\n"}});
  // A callee other than `self.play` and `Wait` counts as a scene wait, so a new kind of statement
  // needs its own branch here.
  const std::string_view target = callee == "self.play" ? knowledge::api::kScenePlay
                                  : callee == "Wait"    ? knowledge::api::kWait
                                                        : knowledge::api::kSceneWait;
  const frontend::ProjectQueries queries(project.index, project.names, &testing::base_profile());
  // The dereference relies on call_duration giving a value for these three targets: a duration
  // that can't be read comes back as Num(), not as an empty optional.
  return *call_duration(target, project.call(callee), queries);
}

TEST(CostDurations, PlayAndWaitDurationsFromLiterals) {
  struct Case {
    std::string statement;
    std::string_view callee;
    Num expected;
  };
  // A play lasts as long as its longest animation, 3 s for run times 2 and 3, but its own run_time
  // wins over theirs: 5 inside and 1 outside gives 1. Zero, negative and non-literal times give
  // Num(). So does a splat that could supply the deciding value: the `**kw` next to FadeIn(a,
  // run_time=2) may hold a run_time for the play.
  const Case cases[] = {
      {"self.play(FadeIn(a, run_time=2), Write(b, run_time=3))", "self.play", Num::exact_int(3)},
      // An animation without a run time leaves the upper end open: at least 2 s.
      {"self.play(FadeIn(a, run_time=2), Write(b))", "self.play", iv(2, std::nullopt)},
      {"self.play(FadeIn(a), Write(b))", "self.play", Num()},
      {"self.play(FadeIn(a, run_time=5), run_time=1)", "self.play", Num::exact_int(1)},
      {"self.play(*anims)", "self.play", Num()},
      {"self.play(FadeIn(a, run_time=2), **kw)", "self.play", Num()},
      {"self.play(*anims, run_time=1)", "self.play", Num::exact_int(1)},
      {"self.play(a, run_time=-1)", "self.play", Num()},
      {"self.play(a, run_time=0)", "self.play", Num()},
      {"self.play(a, run_time=t)", "self.play", Num()},
      {"self.play(FadeIn(a, run_time=0.5))", "self.play", Num::exact_float(0.5)},
      // `Wait` takes its run time first; other animations by keyword alone.
      {"self.play(Wait(3))", "self.play", Num::exact_int(3)},
      {"self.play(Wait(run_time=3), FadeIn(a, run_time=2))", "self.play", Num::exact_int(3)},
      {"self.play(Wait(3, *xs))", "self.play", Num::exact_int(3)},
      {"self.play(Wait(*xs))", "self.play", Num()},
      {"self.play(FadeIn(a, 3))", "self.play", Num()},
      {"self.wait()", "self.wait", Num()},
      {"self.wait(2)", "self.wait", Num::exact_int(2)},
      {"self.wait(duration=2)", "self.wait", Num::exact_int(2)},
      {"self.wait(0)", "self.wait", Num()},
      {"self.wait(*xs)", "self.wait", Num()},
      // Python binds a position before a splat; a mapping cannot pass it a second time.
      {"self.wait(2, *xs)", "self.wait", Num::exact_int(2)},
      {"self.wait(2, **kw)", "self.wait", Num::exact_int(2)},
      {"self.wait(**kw)", "self.wait", Num()},
      {"Wait(0.5)", "Wait", Num::exact_float(0.5)},
      {"Wait(run_time=3)", "Wait", Num::exact_int(3)},
      {"Wait(3, **kw)", "Wait", Num::exact_int(3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(duration_of(c.statement, c.callee), c.expected) << c.statement;
  }
  const auto project = testing::analyze({{"s.py", "x = 1\n"}});
  const frontend::ProjectQueries queries(project.index, project.names, &testing::base_profile());
  // A target without a duration gives an empty optional, which is distinct from the Num() of an
  // unknown duration.
  EXPECT_FALSE(call_duration(knowledge::api::kSurface, frontend::names::CallSite{}, queries));
}

TEST(CostFrames, FramesAtRateAndOverProfiles) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Num duration;
    std::vector<double> rates;
    Num expected;
  };
  // Frames are seconds times rate, rounded up: 0.01 s at 60 is 0.6, so 1. Several rates widen the
  // result to span them: 2 s over 30 and 60 is 60 to 120. With no usable rate (zero, negative,
  // NaN, infinite or an empty list) or an unknown duration, the count stays symbolic; a bad rate
  // next to a good one gives Num().
  const Case cases[] = {
      {Num::exact_int(2), {60}, iv(120, 120)},
      {Num::exact_float(0.01), {60}, iv(1, 1)},
      // No tolerance: 1.1 * 50 is 55.00000000000001.
      {Num::exact_float(1.1), {50}, iv(56, 56)},
      {iv(0.5, 2), {30}, iv(15, 60)},
      {iv(std::nullopt, 2), {30}, iv(std::nullopt, 60)},
      {iv(2, std::nullopt), {60}, iv(120, std::nullopt)},
      {Num::exact_int(2), {30, 60}, iv(60, 120)},
      {Num::exact_int(2), {0}, frames_symbol()},
      {Num::exact_int(2), {0, 60}, Num()},
      {Num::exact_int(2), {-30}, frames_symbol()},
      {Num::exact_int(2), {nan}, frames_symbol()},
      {Num::exact_int(2), {inf}, frames_symbol()},
      {Num::exact_int(2), {}, frames_symbol()},
      {Num(), {60}, frames_symbol()},
      {frames_symbol(), {60, 30}, frames_symbol()},
      // Frames past the largest double are at least that many, with no upper end.
      {Num::exact_float(1e308), {30}, iv(std::numeric_limits<double>::max(), std::nullopt)},
      {iv(1e308, 1e308), {60}, iv(std::numeric_limits<double>::max(), std::nullopt)},
  };
  for (const Case& c : cases) {
    std::vector<config::RenderProfile> profiles;
    for (double r : c.rates) profiles.push_back(at_rate(r));
    EXPECT_EQ(frames_over_profiles(c.duration, profiles), c.expected)
        << json(c.duration) << " over " << c.rates.size() << " profiles";
  }
}

TEST(CostFrames, ActiveRenderersAreSortedAndDistinct) {
  using config::Renderer;
  EXPECT_TRUE(active_renderers({}).empty());
  const std::vector profiles = {at_rate(60, Renderer::Opengl), at_rate(30, Renderer::Cairo),
                                at_rate(60, Renderer::Cairo)};
  // Cairo comes twice and after Opengl in the input, yet is listed once and first.
  EXPECT_EQ(active_renderers(profiles), (std::vector{Renderer::Cairo, Renderer::Opengl}));
}

TEST(CostBoundForms, JsonAndTexts) {
  struct Case {
    Num bound;
    std::string json;
    std::string frames;
    std::string seconds;
  };
  // In the texts equal ends collapse to one number, while JSON still writes both. Whole floats
  // lose their fraction, so 2.0 prints as 2 and -0.0 as 0. JSON keeps 1e21 in exponent form where
  // the texts write out the digits. With neither end known JSON is null, and the texts say
  // `per-frame` for a count but `unknown` for seconds.
  const Case cases[] = {
      {Num::exact_int(7), R"({"lower":7,"upper":7})", "~7", "7 s"},
      {Num::exact_float(2.5), R"({"lower":2.5,"upper":2.5})", "~2.5", "2.5 s"},
      {Num::exact_float(2.0), R"({"lower":2,"upper":2})", "~2", "2 s"},
      {iv(120, 240), R"({"lower":120,"upper":240})", "~120 to ~240", "120 s to 240 s"},
      {iv(std::nullopt, 60), R"({"lower":null,"upper":60})", "up to ~60", "up to 60 s"},
      {iv(1.5, std::nullopt), R"({"lower":1.5,"upper":null})", "at least ~1.5", "at least 1.5 s"},
      {iv(2, 2), R"({"lower":2,"upper":2})", "~2", "2 s"},
      {iv(std::nullopt, std::nullopt), "null", "per-frame", "unknown"},
      {frames_symbol(), "null", "per-frame", "unknown"},
      {Num(), "null", "per-frame", "unknown"},
      // 2^53 is no longer integral: a float in JSON, digits in texts.
      {Num::exact_float(9007199254740992.0),
       R"({"lower":9007199254740992.0,"upper":9007199254740992.0})", "~9007199254740992",
       "9007199254740992 s"},
      {Num::exact_float(1e21), R"({"lower":1e21,"upper":1e21})", "~1000000000000000000000",
       "1000000000000000000000 s"},
      {Num::exact_float(-0.0), R"({"lower":0,"upper":0})", "~0", "0 s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json(c.bound), c.json);
    EXPECT_EQ(frames_text(c.bound), c.frames);
    EXPECT_EQ(seconds_text(c.bound), c.seconds);
  }
}

TEST(CostGates, DescribeAndEvidence) {
  EXPECT_EQ(gates::kTransformFamily.describe(),
            "N_family >= 32 (MLP207/MLP208 emission gate, DESIGN 7.3)");
  EXPECT_EQ(gates::kLoopPlays.describe(), "N_plays >= 8 (MLP210 emission gate, DESIGN 7.3)");
  // A lower end of 40 meets the minimum of 32, so the gate is confirmed although the upper end is
  // open. The minimum is written as a float, 32.0, but the whole number in the value is not.
  EXPECT_EQ(util::json::to_compact(gates::kTransformFamily.evidence(iv(40, std::nullopt))),
            R"({"confirmed":true,"minimum":32.0,"quantity":"N_family",)"
            R"("threshold":"transform-family-gate","value":{"lower":40,"upper":null}})");
  // With no known lower end the gate is not confirmed; the evidence still reports its minimum,
  // with a null value.
  EXPECT_EQ(util::json::to_compact(gates::kParametricSample.evidence(frames_symbol())),
            R"({"confirmed":false,"minimum":10000.0,"quantity":"N_samples",)"
            R"("threshold":"parametric-sample-gate","value":null})");
  // Adding or removing a gate in gates::all() has to change this count too.
  EXPECT_EQ(gates::all().size(), 10u);
}

TEST(CostGates, OnlyAProvenLowerBoundPasses) {
  struct Case {
    const ThresholdGate* gate;
    Num bound;
    bool passes;
  };
  // The minimum itself passes, 32 for 32, while 31.999 and 7.5 fall short and are not rounded up.
  // An upper end of 1000000 proves nothing, since the true value could still be below 32; for 1024
  // to 2048 the lower end alone is enough.
  const Case cases[] = {
      {&gates::kTransformFamily, Num::exact_int(32), true},
      {&gates::kTransformFamily, Num::exact_float(31.999), false},
      {&gates::kTransformFamily, iv(std::nullopt, 1000000), false},
      {&gates::kLoopPlays, Num::exact_int(8), true},
      {&gates::kStaticSuffix, Num::exact_int(8), true},
      {&gates::kLoopPlays, Num::exact_float(7.5), false},
      {&gates::kLargePoints, iv(1024, 2048), true},
      {&gates::kLargePoints, Num(), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.gate->passes(c.bound), c.passes) << c.gate->name << " " << json(c.bound);
  }
}

}  // namespace
}  // namespace vesk::cost
