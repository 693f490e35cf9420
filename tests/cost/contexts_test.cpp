#include "cost/contexts.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "frontend/queries.hpp"
#include "support/index.hpp"

namespace vesk::cost::contexts {
namespace {

// Keeps analysis and contexts together, because the site ids that key site_records are positions
// in the call_sites of this same analysis.
struct Project {
  testing::Analyzed analyzed;
  CallbackContexts contexts;

  // The site ids of the calls whose callee is written `callee`.
  std::vector<SiteId> sites_of(std::string_view callee) const {
    std::vector<SiteId> out;
    for (const auto* call : analyzed.calls_to(callee)) {
      // The id is the offset of the call in call_sites, so calls_to has to return pointers into
      // that very vector.
      out.push_back(static_cast<SiteId>(call - analyzed.names.call_sites.data()));
    }
    return out;
  }
  // Gives the records of the one call written `callee`, or null if it has none. Zero or several
  // matches throw, so a snippet that repeats a call can't be checked against the wrong one. The
  // pointer leads into this Project and must not outlive it.
  const std::vector<CostSiteRecord>* at(std::string_view callee) const {
    const auto sites = sites_of(callee);
    if (sites.size() != 1) throw std::runtime_error("expected one call of " + std::string(callee));
    const auto found = contexts.site_records.find(sites.front());
    return found == contexts.site_records.end() ? nullptr : &found->second;
  }
  std::vector<std::string> labels(const CostSiteRecord& record) const {
    std::vector<std::string> out;
    for (const auto& step : record.path) out.push_back(step.label);
    return out;
  }
};

Project project(const std::string& text, bool with_profile = true) {
  Project p{testing::analyze({{"s.py", text}}), {}};
  const frontend::ProjectQueries queries(p.analyzed.index, p.analyzed.names,
                                         with_profile ? &testing::base_profile() : nullptr);
  p.contexts = callback_contexts(p.analyzed.sources, queries);
  return p;
}

TEST(CallbackContexts, SceneUpdaterMethodAndMobjectUpdaterLambda) {
  const auto p = project(R"(from manim import *
class S(Scene):
    def tick(self, dt):
        self.camera.frame.shift(UP)
    def construct(self):
        self.add_updater(self.tick)
        sq = Square()
        sq.add_updater(lambda m: helper(m))
def helper(m):
    m.rotate(0.1)
)");
  // The scene updater: a record under the method's name, scope construct, one step.
  const auto& named = p.contexts.named_site_records.at("s.S.tick");
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(named[0].kind, CallbackKind::SceneUpdater);
  EXPECT_EQ(p.labels(named[0]), std::vector<std::string>{"scene-updater:6"});
  EXPECT_EQ(named[0].scope, "construct");
  EXPECT_EQ(named[0].dimensions[Dimension::Frames], frames_symbol());
  EXPECT_EQ(named[0].dimensions.multiplying(), std::vector<std::string_view>{"frames"});
  ASSERT_NE(p.at("self.camera.frame.shift"), nullptr);
  // The call in the method's body carries the same record as the method itself, since no further
  // step lies between them.
  EXPECT_EQ(p.at("self.camera.frame.shift")->front(), named[0]);

  // The lambda: kind updater, in no named list itself; the helper it calls is entered.
  const auto* in_lambda = p.at("helper");
  ASSERT_NE(in_lambda, nullptr);
  ASSERT_EQ(in_lambda->size(), 1u);
  EXPECT_EQ((*in_lambda)[0].kind, CallbackKind::Updater);
  // A lambda has no name to record, so its step leaves `function` unset.
  EXPECT_FALSE((*in_lambda)[0].path[0].function);
  const auto* in_helper = p.at("m.rotate");
  ASSERT_NE(in_helper, nullptr);
  EXPECT_EQ(p.labels(in_helper->front()),
            (std::vector<std::string>{"updater:8", "call:s.helper"}));
  // Unlike the labels, target_names starts with the scope.
  EXPECT_EQ(target_names(in_helper->front()),
            (std::vector<std::string>{"construct", "updater:8", "call:s.helper"}));
  // Calls outside callbacks are not hot.
  EXPECT_EQ(p.at("Square"), nullptr);
  EXPECT_EQ(p.at("self.add_updater"), nullptr);
}

TEST(CallbackContexts, ArgumentsPickedPerKind) {
  const auto p = project(R"(from manim import *
def f(m, alpha):
    m.a()
def g(m, alpha):
    m.b()
def stop():
    return probe()
class S(Scene):
    def construct(self):
        UpdateFromFunc(sq, f)
        UpdateFromAlphaFunc(sq, *rest)
        UpdateFromFunc(update_function=g, mobject=sq)
        self.wait(stop_condition=None)
        self.wait(1, stop)
        self.wait(stop_condition=stop)
        always_redraw(lambda: Dot().c())
        TracedPath(lambda: sq.d())
)");
  // The function is found in second position (f) and by keyword in any order (g).
  EXPECT_EQ(p.contexts.named_site_records.at("s.f").front().kind, CallbackKind::UpdateFunction);
  EXPECT_EQ(p.contexts.named_site_records.at("s.g").front().kind, CallbackKind::UpdateFunction);
  // Only the keyword stop condition counts.
  const auto& stops = p.contexts.named_site_records.at("s.stop");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(p.labels(stops[0]), std::vector<std::string>{"stop-condition:15"});
  EXPECT_EQ(p.at("Dot().c")->front().kind, CallbackKind::AlwaysRedraw);
  EXPECT_EQ(p.at("sq.d")->front().kind, CallbackKind::TracedPointFunc);
  // f, g and stop are the three names: the splat, the None and the two lambdas add no entry.
  EXPECT_EQ(p.contexts.named_site_records.size(), 3u);
}

// The updater step plus h1 to h7 makes 8 steps, so entering h8 would take a ninth.
TEST(CallbackContexts, ChainsStopAtRecursionAndAtEightSteps) {
  const auto p = project(R"(from manim import *
def h1(): h2()
def h2(): h3()
def h3(): h4()
def h4(): h5()
def h5(): h6()
def h6(): h7()
def h7(): h8()
def h8(): h8_body()
def ping(): pong()
def pong(): ping()
def cb(m):
    h1()
    ping()
class S(Scene):
    def construct(self):
        sq = Square()
        sq.add_updater(cb)
        c = Circle()
        c.add_updater(cb)
)");
  const auto& named = p.contexts.named_site_records;
  // Registering the same function from two calls gives two records under its name.
  EXPECT_EQ(named.at("s.cb").size(), 2u);
  // helpers 1 to 7 are entered, h7 with a path of 8 steps; h8 never.
  EXPECT_EQ(named.at("s.h7").front().path.size(), 8u);
  EXPECT_FALSE(named.contains("s.h8"));
  ASSERT_NE(p.at("h8"), nullptr);
  // The call of h8 sits in the body of h7 and so carries h7's path, even though h8 itself is not
  // entered.
  EXPECT_EQ(p.at("h8")->front().path.size(), 8u);
  // ping -> pong -> ping is not followed back into ping.
  for (const auto& record : named.at("s.ping")) {
    EXPECT_EQ(record.path.back().function, "s.ping");
  }
  EXPECT_EQ(named.at("s.pong").size(), 2u);
}

TEST(CallbackContexts, InterpolateOverridesOfTheClassBodyOnly) {
  const auto p = project(R"(from manim import *
class Grow(Animation):
    def interpolate_mobject(self, alpha):
        self.mobject.scale(alpha)
class Grow2(Grow):
    pass
)");
  const auto& named = p.contexts.named_site_records;
  ASSERT_TRUE(named.contains("s.Grow.interpolate_mobject"));
  const auto& record = named.at("s.Grow.interpolate_mobject").front();
  EXPECT_EQ(record.kind, CallbackKind::InterpolateOverride);
  EXPECT_EQ(p.labels(record), std::vector<std::string>{"interpolate-override:3"});
  EXPECT_FALSE(record.scope);
  // Grow2 inherits the method without defining it, so it gets no entry of its own.
  EXPECT_FALSE(named.contains("s.Grow2.interpolate_mobject"));
  EXPECT_NE(p.at("self.mobject.scale"), nullptr);
}

// Many callbacks into one function: each chain is kept once, in the order the callbacks come,
// under the function and under each call it makes.
TEST(CallbackContexts, EveryWaitsChainIntoOneFunctionOnceInOrder) {
  std::string text = "from manim import *\ndef cond(m):\n    probe(m)\n    return m.x > 1\n"
                     "class S(Scene):\n    def construct(self):\n        d = Dot()\n";
  // Has to be even: half the waits call cond once and half twice, so 40 waits give 20 + 40 = 60
  // records, which is kWaits / 2 * 3.
  constexpr int kWaits = 40;
  for (int k = 0; k < kWaits; ++k) {
    text += k % 2 == 0 ? "        self.wait(1, stop_condition=lambda: cond(d))\n"
                       : "        self.wait(1, stop_condition=lambda: cond(d) and cond(d))\n";
  }
  const auto p = project(text);
  const auto& named = p.contexts.named_site_records.at("s.cond");
  const auto* probed = p.at("probe");
  ASSERT_NE(probed, nullptr);
  ASSERT_EQ(named.size(), std::size_t{kWaits / 2 * 3});
  ASSERT_EQ(*probed, named);
  std::size_t at = 0;
  for (int k = 0; k < kWaits; ++k) {
    const std::string wait = fmt::format("stop-condition:{}", 8 + k);
    for (int call = 0; call < (k % 2 == 0 ? 1 : 2); ++call, ++at) {
      EXPECT_EQ(p.labels(named[at]), (std::vector<std::string>{wait, "call:s.cond"}));
      // Both calls in one lambda share a line and so their labels; only the site of the second
      // step tells their records apart.
      if (call == 1) {
        EXPECT_NE(named[at].path[1].site, named[at - 1].path[1].site);
      }
    }
  }
}

// The same kind of updater lambda does give a record in the first test, where a profile is passed.
TEST(CallbackContexts, NothingWithoutAProfile) {
  const auto p = project(R"(from manim import *
class Grow(Animation):
    def interpolate(self, alpha):
        pass
class S(Scene):
    def construct(self):
        Square().add_updater(lambda m: m.shift(UP))
)",
                         false);
  EXPECT_TRUE(p.contexts.site_records.empty());
  EXPECT_TRUE(p.contexts.named_site_records.empty());
}

}  // namespace
}  // namespace vesk::cost::contexts
