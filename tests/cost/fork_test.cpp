#include "cost/fork.hpp"

#include <gtest/gtest.h>

#include "frontend/queries.hpp"
#include "knowledge/registry.hpp"
#include "semantic/interpreter.hpp"
#include "support/index.hpp"

namespace vesk::cost::fork {
namespace {

// The static keeps the resolved profile alive for the whole run, so the returned reference can
// serve as a default argument and be passed on by pointer.
const knowledge::KnowledgeProfile& overlay() {
  static const auto profile = knowledge::resolve_knowledge_profile("local_0_20_1_4d25c031");
  return profile.value();
}

// Requests both optional paths: Linux with 2 workers is the least that asks for the fork path, and
// the layers switch is on. Tests turn one setting away from this base to see its effect alone. At
// 60 fps a run_time of 0.05 spans 3 frames.
config::RenderProfile cairo(std::string name = "fork") {
  config::RenderProfile p;
  p.name = std::move(name);
  p.renderer = config::Renderer::Cairo;
  p.platform = config::Platform::Linux;
  p.frame_rate = 60;
  p.cairo_fork_workers = 2;
  p.cairo_static_layers = true;
  p.video_encoder = "libx264";
  return p;
}

// Holds the analyzed project beside the results, since `lines` needs its sources to turn byte
// offsets into positions.
struct Audit {
  testing::Analyzed project;
  semantic::SemanticResults semantics;
  std::vector<SceneFastPaths> result;

  // One line per play of the path: "#n status text", locations written "line:column".
  std::vector<std::string> lines(FastPath path, std::size_t profile = 0) const {
    // Locations are stored as a file and an offset; this callback lets the status text print them
    // as "4:19".
    const LocationFormatter at = [&](source::FileId file, std::uint32_t offset) {
      const auto p = project.sources.file(file).position_at(offset);
      return std::to_string(p.line) + ":" + std::to_string(p.column);
    };
    // Reads the first audited scene only, and `at` throws when there is none, so tests that expect
    // no audit look at `result` directly. `profile` counts the audited profiles, not the ones
    // passed in.
    const FastPathVerdict& verdict = result.at(0).audits.at(profile).verdict(path);
    // These two kinds answer for the path as a whole, so they give a single line without a play
    // number.
    if (verdict.kind == FastPathVerdict::Kind::Undeclared) return {"undeclared"};
    if (verdict.kind == FastPathVerdict::Kind::NotRequested) return {"not requested: " + verdict.reason};
    std::vector<std::string> out;
    for (const PlayFastPath& play : verdict.plays) {
      out.push_back("#" + std::to_string(play.ordinal) + " " + describe_play_status(path, play, at));
    }
    return out;
  }
};

// `extra` follows the body unindented, which lets a test put a second top-level class into the
// same file.
Audit audit(const std::string& body, std::vector<config::RenderProfile> profiles = {cairo()},
            const knowledge::KnowledgeProfile& profile = overlay(), const std::string& extra = "") {
  const std::string text =
      "from manim import *\nclass S(Scene):\n    def construct(self):\n" + body + extra;
  Audit a{testing::analyze({{"s.py", text}}), {}, {}};
  // The interpreter reads the sources, index and names already stored in `a`, so the project has
  // to be analyzed first.
  a.semantics = semantic::analyze_project_semantics(a.project.sources, a.project.index,
                                                    a.project.names, &profile,
                                                    {.parallel = false});
  const frontend::ProjectQueries queries(a.project.index, a.project.names, &profile);
  const FastPathAuditor auditor(queries, profiles);
  for (const auto& scene : a.semantics.scenes) {
    // The auditor may give no entry for a scene. Such scenes are dropped, so positions in `result`
    // need not match those in `semantics.scenes`.
    if (auto entry = auditor.audit(scene)) a.result.push_back(std::move(*entry));
  }
  return a;
}

using Lines = std::vector<std::string>;

TEST(ForkAudit, ProfilesThatAreAuditedAndRequested) {
  const std::string body = "        self.play(Create(Square()))\n";
  // Under the base knowledge profile no scene gets an entry, even though this render profile
  // requests the paths.
  EXPECT_TRUE(audit(body, {cairo()}, testing::base_profile()).result.empty());
  config::RenderProfile gl = cairo("gl");
  gl.renderer = config::Renderer::Opengl;
  EXPECT_TRUE(audit(body, {gl}).result.empty());
  // The OpenGL profile is left out without discarding the scene: of three profiles, the two Cairo
  // ones are audited.
  EXPECT_EQ(audit(body, {cairo("a"), gl, cairo("b")}).result.at(0).audits.size(), 2u);

  config::RenderProfile windows = cairo();
  windows.platform = config::Platform::Windows;
  // Eight workers are well above the minimum, so the platform is the only reason left to refuse
  // the fork path.
  windows.cairo_fork_workers = 8;
  const Audit w = audit(body, {windows});
  EXPECT_EQ(w.lines(FastPath::ForkPerPlay),
            Lines{"not requested: the fork pipeline is Linux-only; profile platform is windows"});
  // The platform limit belongs to the fork path alone; static layers are still judged play by
  // play.
  EXPECT_EQ(w.lines(FastPath::StaticLayers), Lines{"#1 no static blocker found"});

  config::RenderProfile one_worker = cairo();
  one_worker.cairo_fork_workers = 1;
  one_worker.cairo_static_layers = false;
  const Audit o = audit(body, {one_worker});
  EXPECT_EQ(o.lines(FastPath::ForkPerPlay),
            Lines{"not requested: cairo_fork_workers 1 is below the enabling minimum of 2"});
  EXPECT_EQ(o.lines(FastPath::StaticLayers), Lines{"not requested: cairo_static_layers is off"});
  // Packed interpolation is still judged with one worker and layers off, so neither switch governs
  // it. Column 19 is where `Create` starts: 8 spaces of indent plus the 10 characters of
  // `self.play(`.
  EXPECT_EQ(o.lines(FastPath::PackedInterpolation),
            Lines{"#1 canonical per-member interpolation because the animation type "
                  "manim.animation.creation.Create is outside the audited allowlist at 4:19 "
                  "(blocker unsupported_animation_type)"});
}

TEST(ForkAudit, ShortPlaysAndWaits) {
  // At 60 fps the run times 0.03 and 0.05 give 1.8 and 3 frames. The first falls short of the
  // 3-frame minimum for static layers, the second just meets it, and both stay under the 12 frames
  // packed interpolation needs.
  const Audit a = audit(R"(        sq = Square()
        self.add(sq)
        self.play(Transform(sq, Circle()), run_time=0.03)
        self.play(Transform(sq, Circle()), run_time=0.05)
        self.wait(1)
)");
  EXPECT_EQ(a.lines(FastPath::StaticLayers),
            (Lines{"#1 not applicable (the play spans fewer than 3 frames; the fast path cannot "
                   "amortize)",
                   "#2 no static blocker found",
                   "#3 not applicable (a frozen static wait already renders one frame; a layer plan "
                   "would add nothing)"}));
  const Lines packed = a.lines(FastPath::PackedInterpolation);
  ASSERT_EQ(packed.size(), 3u);
  EXPECT_EQ(packed[0], "#1 not applicable (the play spans fewer than 12 frames; the fast path "
                       "cannot amortize)");
  // Same text as the first play with only the number changed: "#", then "2", then everything after
  // the "1".
  EXPECT_EQ(packed[1], packed[0].substr(0, 1) + "2" + packed[0].substr(2));
  EXPECT_EQ(packed[2], "#3 not applicable (a wait play has no per-member interpolation)");
  // The wait gains nothing from the other two paths, yet it can still be forked.
  EXPECT_EQ(a.lines(FastPath::ForkPerPlay)[2],
            "#3 no static blocker found (fork-eligible pending the runtime audit)");
}

TEST(ForkAudit, SceneUpdatersBlockEveryPathAndMaybeOnesCannotBeAudited) {
  const Audit definite = audit(R"(        self.add_updater(lambda dt: None)
        self.play(Create(Square()))
)");
  // The location is the `self.add_updater` statement, the first body line, and not the play that
  // it blocks.
  const std::string blocker = "a Scene updater is registered at 4:9 (blocker scene_updaters)";
  EXPECT_EQ(definite.lines(FastPath::ForkPerPlay), Lines{"#1 serial fallback because " + blocker});
  EXPECT_EQ(definite.lines(FastPath::StaticLayers), Lines{"#1 legacy static path because " + blocker});
  // A wait records no play event of its own: it gets the begin state in force where it stands.
  const Audit wait = audit(R"(        self.wait(1)
        self.add_updater(lambda dt: None)
        self.wait(1)
)");
  EXPECT_EQ(wait.lines(FastPath::ForkPerPlay),
            (Lines{"#1 no static blocker found (fork-eligible pending the runtime audit)",
                   "#2 serial fallback because a Scene updater is registered at 5:9 (blocker "
                   "scene_updaters)"}));
  // The first 38 characters cover the status only. `Create` is itself outside the allowlist, so
  // the reason that follows is left open.
  EXPECT_EQ(definite.lines(FastPath::PackedInterpolation)[0].substr(0, 38),
            "#1 canonical per-member interpolation ");
  // The value of `flag` is unknown, so the updater may or may not be there; the verdict is then
  // "not auditable" rather than a blocker.
  const Audit maybe = audit(R"(        if flag:
            self.add_updater(lambda dt: None)
        self.play(Create(Square()))
)");
  EXPECT_EQ(maybe.lines(FastPath::StaticLayers),
            Lines{"#1 not statically auditable (a Scene updater may be registered on some path)"});
}

// Fork eligibility carries over from play to play: one play that surely renders serially closes
// the path for those after it, and one that only might do so makes them unauditable.
TEST(ForkAudit, SerialFallbackFollowsACertainBlockedPlay) {
  const std::string tail = "        self.play(Create(Circle()))\n";
  const Audit certain = audit("        self.wait(1, stop_condition=lambda: False)\n" + tail);
  const Lines fork = certain.lines(FastPath::ForkPerPlay);
  ASSERT_EQ(fork.size(), 2u);
  EXPECT_EQ(fork[0], "#1 serial fallback because this play passes a stop_condition callback "
                     "(blocker stop_condition)");
  EXPECT_EQ(fork[1], "#2 no static blocker found, but play #1 (4:9) fell back to the serial path "
                     "(stop_condition) and a rendered serial play opens the parent encoder: fork "
                     "disabling is renderer-wide and monotonic (blocker parent_encoder_opened)");
  // The carried-over fallback concerns the fork path only; static layers judge the second play on
  // its own.
  EXPECT_EQ(certain.lines(FastPath::StaticLayers)[1], "#2 no static blocker found");
  const Audit conditional = audit(
      "        if flag:\n            self.wait(1, stop_condition=lambda: False)\n" +
      tail);
  // The wait inside the branch still takes number 1, so the play after it is at index 1.
  EXPECT_EQ(conditional.lines(FastPath::ForkPerPlay)[1],
            "#2 not statically auditable (an earlier play may have rendered serially and opened "
            "the parent encoder (fork disabling is renderer-wide and monotonic))");
}

TEST(ForkAudit, RateFunctionsCompositionsAndSplats) {
  const Audit a = audit(R"(        sq = Square()
        self.add(sq)
        self.play(Transform(sq, Circle(), rate_func=lambda t: t))
        self.play(Transform(sq, Circle(), rate_func=smooth))
        self.play(AnimationGroup(FadeIn(sq)))
        self.play(*anims)
)");
  const Lines fork = a.lines(FastPath::ForkPerPlay);
  ASSERT_EQ(fork.size(), 4u);
  // Column 53 is the lambda itself, not the `rate_func` keyword, which starts at column 43.
  EXPECT_EQ(fork[0], "#1 serial fallback because a lambda rate_func replaces the identity-audited "
                     "default at 6:53 (blocker custom_rate_func)");
  // The serial fallback of play 1 decides this one as well, so only its number is checked here.
  // The second scene below covers the later plays without that influence.
  EXPECT_EQ(fork[1].substr(0, 2), "#2");  // after a certain serial play
  const Lines packed = a.lines(FastPath::PackedInterpolation);
  // A named function such as `smooth` is no proven blocker, but its identity cannot be confirmed
  // from the source, so the play is unauditable.
  EXPECT_EQ(packed[1], "#2 not statically auditable (a rate_func argument's identity is not "
                       "statically verified)");
  // For packed interpolation the group's own type is a blocker, whereas the fork path leaves the
  // group open because of its children.
  EXPECT_NE(packed[2].find("outside the audited allowlist"), std::string::npos) << packed[2];
  // Without the serial play before them: the composition and the splat are not auditable.
  const Audit b = audit(R"(        sq = Square()
        self.add(sq)
        self.play(AnimationGroup(FadeIn(sq)))
        self.play(*anims)
)");
  const Lines clean = b.lines(FastPath::ForkPerPlay);
  EXPECT_EQ(clean[0], "#1 not statically auditable (a composition container's children are "
                      "audited recursively at render time and are not statically verified here)");
  // The first 62 characters stop inside the word after "animation", which leaves the end of the
  // message free to change.
  EXPECT_EQ(clean[1].substr(0, 62),
            "#2 not statically auditable (a *args splat hides animation arg");
}

TEST(ForkAudit, ForegroundRegistrationsAndSceneClear) {
  const std::string body = R"(        sq = Square()
        self.add_foreground_mobject(sq)
        self.play(FadeIn(Circle()))
)";
  EXPECT_EQ(audit(body).lines(FastPath::StaticLayers),
            Lines{"#1 legacy static path because foreground mobjects are registered at 5:9 "
                  "(blocker foreground_mobjects)"});
  // `self.clear()` stands in another scene class, yet it is enough to make the registration in `S`
  // uncertain: a possible removal is not tied to the scene that registers.
  const std::string elsewhere = "class T(Scene):\n    def construct(self):\n        self.clear()\n";
  EXPECT_EQ(audit(body, {cairo()}, overlay(), elsewhere).lines(FastPath::StaticLayers),
            Lines{"#1 not statically auditable (a foreground registration is branch-dependent or "
                  "may be removed)"});
}

// An updater on a mobject differs from one on the Scene: it closes packed interpolation but leaves
// the fork path open, where `self.add_updater` would block it.
TEST(ForkAudit, UpdaterBearingFamiliesCloseOnlyPackedInterpolation) {
  const Audit a = audit(R"(        sq = Square()
        sq.add_updater(lambda m: m)
        self.add(sq)
        self.play(Transform(sq, Circle()))
)");
  EXPECT_EQ(a.lines(FastPath::PackedInterpolation),
            Lines{"#1 canonical per-member interpolation because an updater-bearing mobject is in "
                  "the scene family (updater registered here) at 5:9 (blocker "
                  "updater_bearing_family)"});
  EXPECT_EQ(a.lines(FastPath::ForkPerPlay),
            Lines{"#1 no static blocker found (fork-eligible pending the runtime audit)"});
}

TEST(ForkAudit, RemovingAnUpdaterFromOneMobjectLeavesAnotherHostsCopy) {
  // The same function registered on two hosts: removing it from one leaves the other host
  // updater-bearing.
  const Audit a = audit(R"(        def follow(m):
            m.shift(RIGHT)
        a = Square()
        b = Circle()
        a.add_updater(follow)
        b.add_updater(follow)
        self.add(a, b)
        a.remove_updater(follow)
        self.play(Transform(a, Triangle()))
)");
  EXPECT_EQ(a.lines(FastPath::PackedInterpolation),
            Lines{"#1 canonical per-member interpolation because an updater-bearing mobject is in "
                  "the scene family (updater registered here) at 9:9 (blocker "
                  "updater_bearing_family)"});
  // Counterpart with both registrations removed: the blocker disappears, which shows that removals
  // are matched host by host.
  const Audit both = audit(R"(        def follow(m):
            m.shift(RIGHT)
        a = Square()
        b = Circle()
        a.add_updater(follow)
        b.add_updater(follow)
        self.add(a, b)
        a.remove_updater(follow)
        b.remove_updater(follow)
        self.play(Transform(a, Triangle()))
)");
  EXPECT_EQ(both.lines(FastPath::PackedInterpolation),
            Lines{"#1 no closing blocker found (member-count thresholds not statically audited)"});
}

}  // namespace
}  // namespace vesk::cost::fork
