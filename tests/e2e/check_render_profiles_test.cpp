// Findings scoped to the render profiles they hold for, through the real binary: a run over a
// Cairo and an OpenGL profile reports each finding once, with its own profiles, in every format.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/e2e.hpp"
#include "util/json.hpp"

namespace {

using vesk::testing::run_vesk;
using vesk::testing::TempProject;
namespace json = vesk::util::json;

constexpr std::string_view kProfiles =
    "[tool.vesk]\ndefault-profile = \"print\"\n\n"
    "[[tool.vesk.profile]]\nname = \"print\"\n\n"
    "[[tool.vesk.profile]]\nname = \"gl\"\nrenderer = \"opengl\"\n";

// One finding of each scope: every profile (MLR101), the OpenGL profiles (MLR120), the Cairo
// profiles (MLR123).
constexpr std::string_view kScenes =
    "from manim import *\n"
    "from manim.mobject.opengl.opengl_surface import OpenGLSurface\n"
    "\n"
    "\n"
    "class Orbit(ThreeDScene):\n"
    "    def construct(self):\n"
    "        self.set_camera_orientation(phi=1, focal_distance=5)\n"
    "        self.play(Create(ImageMobject(\"logo.png\")))\n"
    "        self.add(OpenGLSurface(lambda u, v: (u, v, 0)))\n";

constexpr std::string_view kRules[] = {"MLR101", "MLR120", "MLR123"};

std::vector<std::string> check(std::string_view format, std::string_view profile) {
  std::vector<std::string> args = {"check", "--format", std::string(format), "--profile",
                                   std::string(profile)};
  for (const std::string_view rule : kRules) args.insert(args.end(), {"--select", std::string(rule)});
  return args;
}

// Rule ID -> applicable profiles, from the JSON report.
std::map<std::string, std::vector<std::string>> scopes(const std::string& report) {
  std::map<std::string, std::vector<std::string>> out;
  const auto parsed = json::parse(report);
  EXPECT_TRUE(parsed.ok()) << report;
  if (!parsed.ok()) return out;
  for (const json::Value& d : *parsed.value().as_object()->find("diagnostics")->as_array()) {
    const auto& object = *d.as_object();
    auto& names = out[*object.find("rule_id")->as_string()];
    EXPECT_TRUE(names.empty()) << "reported twice: " << *object.find("rule_id")->as_string();
    for (const json::Value& name : *object.find("applicable_profiles")->as_array()) {
      names.push_back(*name.as_string());
    }
  }
  return out;
}

std::size_t count(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST(CheckRenderProfiles, EachFindingCarriesTheProfilesItHoldsForInEveryFormat) {
  TempProject project({{"pyproject.toml", kProfiles}, {"scenes.py", kScenes}});
  using Scopes = std::map<std::string, std::vector<std::string>>;

  const auto all = run_vesk(check("json", "all"), {.cwd = project.root()});
  EXPECT_EQ(all.exit_code, 1) << all.err;
  EXPECT_EQ(scopes(all.out),
            (Scopes{{"MLR101", {"print", "gl"}}, {"MLR120", {"gl"}}, {"MLR123", {"print"}}}));
  // A run over one renderer has no finding about the other.
  EXPECT_EQ(scopes(run_vesk(check("json", "print"), {.cwd = project.root()}).out),
            (Scopes{{"MLR101", {"print"}}, {"MLR123", {"print"}}}));
  EXPECT_EQ(scopes(run_vesk(check("json", "gl"), {.cwd = project.root()}).out),
            (Scopes{{"MLR101", {"gl"}}, {"MLR120", {"gl"}}}));

  const auto full = run_vesk(check("full", "all"), {.cwd = project.root()});
  EXPECT_EQ(count(full.out, "    applies to profiles: print, gl\n"), 1u) << full.out;
  EXPECT_EQ(count(full.out, "    applies to profiles: gl\n"), 1u) << full.out;
  EXPECT_EQ(count(full.out, "    applies to profiles: print\n"), 1u) << full.out;
  // The other formats carry no profile list: a finding comes as often as in a run over one of
  // its profiles, not once per profile.
  for (const std::string_view format : {"concise", "full", "rich", "github", "sarif"}) {
    const auto run = run_vesk(check(format, "all"), {.cwd = project.root()});
    const auto print = run_vesk(check(format, "print"), {.cwd = project.root()});
    const auto gl = run_vesk(check(format, "gl"), {.cwd = project.root()});
    EXPECT_EQ(run.exit_code, 1) << format << "\n" << run.err;
    for (const std::string_view rule : kRules) {
      EXPECT_GE(count(run.out, rule), 1u) << format << "\n" << run.out;
      EXPECT_EQ(count(run.out, rule), std::max(count(print.out, rule), count(gl.out, rule)))
          << format << "\n" << run.out;
    }
  }
}

}  // namespace
