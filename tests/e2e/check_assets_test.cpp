// Asset paths in analysed code never lead vesk outside the project root: a literal that climbs
// out, an absolute path elsewhere and a link that leaves are never looked at, a FIFO named like
// an SVG does not hang the check, and a file beyond the source size limit is not read. An assets
// folder that the program sets counts only where a render loads the file that sets it; one that
// a configuration file sets is searched like the profile's own.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.hpp"
#include "util/json.hpp"

namespace {

namespace fs = std::filesystem;
using vesk::testing::run_program;
using vesk::testing::run_vesk;
using vesk::testing::TempProject;

constexpr std::string_view kUnsupported = "<svg><text>x</text></svg>";

// `dir/project` with its assets, beside `dir/elsewhere`, which the project's code names in
// every way it can.
struct AssetProject {
  TempProject dir{{}, false};
  fs::path root;
  AssetProject() {
    dir.write("elsewhere/outside.svg", kUnsupported);
    dir.write("elsewhere/absolute.svg", kUnsupported);
    dir.write("elsewhere/linked.svg", kUnsupported);
    dir.write("project/pyproject.toml",
              "[[tool.vesk.profile]]\nname = \"default\"\nassets-dir = \"assets\"\n\n"
              "[[tool.vesk.profile]]\nname = \"up\"\nworking-directory = \"..\"\n");
    dir.write("project/assets/ok.svg", kUnsupported);
    // The unsupported element comes first: only reading past the limit could miss it.
    dir.write("project/assets/big.svg",
              std::string("<svg><text>x</text>") + std::string(5 * 1024 * 1024, ' ') + "</svg>");
    root = dir.path("project");
    fs::create_symlink("../../elsewhere/linked.svg", root / "assets" / "escape.svg");
    if (::mkfifo((root / "assets" / "x.svg").c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo";
    const std::string absolute = dir.path("elsewhere/absolute.svg").string();
    dir.write("project/scene.py",
              "from manim import *\n\n\nclass Assets(Scene):\n    def construct(self):\n"
              "        SVGMobject(\"../outside.svg\")\n"
              "        SVGMobject(\"../../elsewhere/outside.svg\")\n"
              "        SVGMobject(\"" + absolute + "\")\n"
              "        SVGMobject(\"escape.svg\")\n"
              "        SVGMobject(\"x.svg\")\n"
              "        SVGMobject(\"big.svg\")\n"
              "        SVGMobject(\"ok.svg\")\n"
              "        ImageMobject(\"../elsewhere/nothing\")\n"
              "        ImageMobject(\"Nothing\")\n");
  }
};

// The asset rules over the project under one profile (or "all").
std::vector<std::string> asset_check(const std::string& profile) {
  return {"check",  "--no-cache", "--select", "MLR104",  "--select", "MLR118",   "--select",
          "MLD303", "--select",   "MLD305",   "--format", "concise", "--profile", profile, "."};
}

TEST(CheckAssets, NothingOutsideTheRootIsLookedAtOrShown) {
  AssetProject project;
  // Only what lies inside: the readable SVG (not the FIFO, nor the file beyond the limit), and
  // the miss of a plain name.
  const auto r = run_vesk(asset_check("default"), {.cwd = project.root});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "scene.py:12:20: MLR118 warning `assets/ok.svg` contains SVG content that SVGMobject "
            "cannot faithfully convert: unsupported <text>\n"
            "scene.py:14:22: MLR104 error Asset \"Nothing\" passed to `ImageMobject()` does not "
            "resolve from the render working directory or assets_dir; Manim raises OSError "
            "before rendering\n");
  // A working directory outside the project leaves every literal unverifiable.
  const auto up = run_vesk(asset_check("up"), {.cwd = project.root});
  EXPECT_EQ(up.exit_code, 0) << up.err;
  EXPECT_EQ(up.out, "");
  // With both, MLR118 needs every profile to reach the file: only the miss remains, for
  // "default" alone.
  const auto all = run_vesk(asset_check("all"), {.cwd = project.root});
  EXPECT_EQ(all.out.find("MLR118"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("MLR104"), std::string::npos) << all.out;
}

// The paths named by the file system calls that `strace -ff` wrote, one file per thread (so a
// call is never split by another thread's): the first quoted argument of each call, on the
// line where the call starts.
std::set<std::string> traced_paths(const fs::path& directory, const std::string& prefix) {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (entry.path().filename().string().rfind(prefix + ".", 0) != 0) continue;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      // A call that a signal interrupted resumes on a line of its own, showing results only.
      if (line.find("resumed>") != std::string::npos) continue;
      const auto open = line.find('"');
      if (open == std::string::npos) continue;
      const auto close = line.find('"', open + 1);
      if (close == std::string::npos) continue;
      out.insert(line.substr(open + 1, close - open - 1));
    }
  }
  return out;
}

// Every file system call of whole runs, uncached and with the cache (storing, then reusing):
// none names a path in `elsewhere`, the directory beside the project that its code points at,
// nor anything else beside the project. (`assets/../outside.svg` is inside: it is looked at.)
TEST(CheckAssets, NoSystemCallNamesAPathOutsideTheRoot) {
  const fs::path strace = "/usr/bin/strace";
  if (!fs::exists(strace)) GTEST_SKIP() << "no strace";
  AssetProject project;
  const fs::path traces = project.dir.path("traces");
  fs::create_directory(traces);
  int runs = 0;
  const auto trace = [&](std::vector<std::string> check) {
    const std::string prefix = "run" + std::to_string(++runs);
    std::vector<std::string> args{"-ff", "-qq", "-e", "trace=%file", "-o",
                                  (traces / prefix).string(), VESK_BINARY};
    args.insert(args.end(), check.begin(), check.end());
    const auto r = run_program(strace.string(), args, {.cwd = project.root});
    if (r.exit_code != 0 && r.exit_code != 1) {
      // strace itself may be refused (no ptrace in this sandbox); then nothing was traced.
      return std::optional<std::set<std::string>>();
    }
    return std::optional<std::set<std::string>>(traced_paths(traces, prefix));
  };
  std::vector<std::vector<std::string>> checks{asset_check("default"), asset_check("up"),
                                               asset_check("all")};
  for (const auto& profile : {"default", "all", "all"}) {
    checks.push_back({"check", "--profile", profile, "."});  // storing, then reusing
  }
  for (const auto& check : checks) {
    const auto paths = trace(check);
    if (!paths) GTEST_SKIP() << "strace cannot trace here";
    EXPECT_FALSE(paths->empty());
    for (const std::string& path : *paths) {
      // Beside the project, only the project itself (and the way to it); a name relative to a
      // descriptor is a name within a directory being walked.
      const fs::path normal = fs::path(path).lexically_normal();
      if (normal.is_absolute() && normal != project.dir.root() &&
          normal.string().starts_with(project.dir.root().string())) {
        EXPECT_TRUE(normal.string().starts_with(project.root.string())) << check[2] << ": " << path;
      }
      EXPECT_EQ(path.find(project.dir.path("elsewhere").string()), std::string::npos)
          << check[2] << ": " << path;
      if (!normal.is_absolute()) {
        EXPECT_EQ(path.find("elsewhere"), std::string::npos) << check[2] << ": " << path;
      }
    }
  }
  EXPECT_TRUE(fs::exists(project.root / ".vesk-cache")) << "the cached runs used the cache";
}

// Manim runs a module's statements only in the renders that load it: `config.assets_dir` set in
// one file widens the search of another file's calls only when some render loads both.
TEST(CheckAssets, AnAssetsFolderSetInCodeCountsOnlyWhereARenderLoadsIt) {
  const std::string art = "from manim import *\nconfig.assets_dir = \"art\"\n";
  const struct {
    const char* name;
    std::string imports;  // of scene.py
    std::string setter;   // setter.py
    std::string expected; // the finding on scene.py, or nothing
  } cases[] = {
      {"nothing loads it", "", art, "scene.py:5:20: MLR104 error Asset \"logo.svg\""},
      {"the scene imports it", "import setter\n", art, ""},
      {"through a helper", "from helpers import *\n", art, ""},
      // Rendering setter.py shows the scene with the folder, rendering scene.py without it.
      {"only some renders load it", "", "from scene import *\nconfig.assets_dir = \"art\"\n", ""},
      {"an unknown folder nothing loads", "",
       "from manim import *\nconfig.assets_dir = folder\n",
       "scene.py:5:20: MLR104 error Asset \"logo.svg\""},
      {"an unknown folder the scene loads", "import setter\n",
       "from manim import *\nwith tempconfig(settings):\n    pass\n", ""},
  };
  for (const auto& c : cases) {
    TempProject project({{"art/logo.svg", std::string(kUnsupported)},
                         {"setter.py", c.setter},
                         {"helpers.py", "from setter import *\n"}});
    project.write("scene.py", "from manim import *\n" + c.imports +
                                  "\nclass Logo(Scene):\n    def construct(self):\n"
                                  "        SVGMobject(\"logo.svg\")\n");
    auto result = run_vesk({"check", "--no-cache", "--select", "MLR104", "--format", "concise"},
                           {.cwd = project.root()});
    if (c.expected.empty()) {
      EXPECT_EQ(result.out, "") << c.name;
    } else {
      EXPECT_TRUE(result.out.starts_with(c.expected)) << c.name << "\n" << result.out;
    }
  }
  // A case-only match under the profile's folder is found as written in the program's folder.
  for (const bool loaded : {false, true}) {
    TempProject project(
        {{"pyproject.toml",
          "[[tool.vesk.profile]]\nname = \"default\"\nplatform = \"linux\"\n"
          "assets-dir = \"assets\"\n"},
         {"assets/icon.svg", std::string(kUnsupported)},
         {"art/ICON.svg", std::string(kUnsupported)},
         {"setter.py", art}});
    project.write("scene.py", std::string("from manim import *\n") +
                                  (loaded ? "import setter\n" : "") +
                                  "\nclass Icon(Scene):\n    def construct(self):\n"
                                  "        SVGMobject(\"ICON\")\n");
    auto result = run_vesk({"check", "--no-cache", "--select", "MLD305", "--format", "concise"},
                           {.cwd = project.root()});
    EXPECT_EQ(result.out.find("MLD305") == std::string::npos, loaded) << result.out;
  }
}

// A folder that a configuration file names is read like the profile's own: a file there that
// differs from the literal only in case gets the finding it gets in the working directory, a
// target that ignores case finds it, and a miss lists every path tried, with its folder, once.
TEST(CheckAssets, AFolderAConfigurationFileNamesGetsTheCaseFindings) {
  const std::string cfg = "[CLI]\nassets_dir = assets\n";
  const std::string joker =
      "scene.py:6:31: MLD305 warning Asset \"joker\" passed to `ImageMobject()` exists on disk "
      "only as \"joker.PNG\"; the lookup on the case-sensitive target platform (linux) fails\n";
  const std::string logo =
      "scene.py:6:29: MLR104 error Asset path \"logo.svg\" passed to `SVGMobject()` only matches "
      "\"Logo.svg\" case-insensitively; the lookup is case-sensitive on linux\n";
  const std::string windows = "[tool.vesk]\ndefault-profile = \"w\"\n\n"
                              "[[tool.vesk.profile]]\nname = \"w\"\nplatform = \"windows\"\n";
  const struct {
    const char* name;
    std::string file;       // the one asset on disk
    std::string manim_cfg;  // none when empty
    std::string pyproject;  // none when empty
    std::string call;
    std::string expected;
  } cases[] = {
      {"an extension's case, in the configured folder", "assets/joker.PNG", cfg, "",
       "ImageMobject(\"joker\")", joker},
      {"an extension's case, in the working directory", "joker.PNG", "", "",
       "ImageMobject(\"joker\")", joker},
      {"the literal's case, in the configured folder", "assets/Logo.svg", cfg, "",
       "SVGMobject(\"logo.svg\")", logo},
      {"the literal's case, in the working directory", "Logo.svg", "", "",
       "SVGMobject(\"logo.svg\")", logo},
      {"found as written in the configured folder", "assets/joker.png", cfg, "",
       "ImageMobject(\"joker\")", ""},
      {"an extension's case on windows", "assets/joker.PNG", cfg, windows,
       "ImageMobject(\"joker\")", ""},
      {"the literal's case on windows", "assets/Logo.svg", cfg, windows,
       "SVGMobject(\"logo.svg\")", ""},
  };
  for (const auto& c : cases) {
    TempProject project({{c.file, std::string(kUnsupported)}});
    if (!c.manim_cfg.empty()) project.write("manim.cfg", c.manim_cfg);
    if (!c.pyproject.empty()) project.write("pyproject.toml", c.pyproject);
    project.write("scene.py", "from manim import *\n\n\nclass Joker(Scene):\n"
                              "    def construct(self):\n        self.add(" + c.call + ")\n");
    const auto r = run_vesk({"check", "--no-cache", "--select", "MLR104", "--select", "MLD305",
                             "--format", "concise", "."},
                            {.cwd = project.root()});
    EXPECT_EQ(r.out, c.expected) << c.name;
    EXPECT_EQ(r.exit_code, c.expected.empty() ? 0 : 1) << c.name << "\n" << r.err;
  }

  TempProject project({{"manim.cfg", cfg}, {"assets/other.png", ""}});
  project.write("scene.py", "from manim import *\n\n\nclass Joker(Scene):\n"
                            "    def construct(self):\n        self.add(ImageMobject(\"joker\"))\n");
  const auto r = run_vesk({"check", "--no-cache", "--select", "MLR104", "--format", "json", "."},
                          {.cwd = project.root()});
  namespace json = vesk::util::json;
  const auto report = json::parse(r.out);
  ASSERT_TRUE(report.ok()) << r.out;
  const auto& diagnostics = *report.value().as_object()->find("diagnostics")->as_array();
  ASSERT_EQ(diagnostics.size(), 1u) << r.out;
  std::vector<std::string> tried;
  const auto* evidence = diagnostics[0].as_object()->find("evidence")->as_object();
  for (const json::Value& path : *evidence->find("tried")->as_array()) {
    tried.push_back(*path.as_string());
  }
  const std::vector<std::string> expected{
      "joker",        "joker.jpg",        "joker.jpeg",       "joker.png",
      "joker.gif",    "joker.ico",        "assets/joker",     "assets/joker.jpg",
      "assets/joker.jpeg", "assets/joker.png", "assets/joker.gif", "assets/joker.ico"};
  EXPECT_EQ(tried, expected);
}

// The cache records what the case-insensitive search reads in a configured folder, even one the
// search for source files never lists: renaming the file it matched changes the cached report.
TEST(CheckAssets, TheCacheFollowsACaseMatchInAConfiguredFolder) {
  TempProject project({{"manim.cfg", "[CLI]\nassets_dir = .art\n"},
                       {".art/sub/deep/joker.png", ""}});
  project.write("scene.py", "from manim import *\n\n\nclass Joker(Scene):\n"
                            "    def construct(self):\n"
                            "        self.add(ImageMobject(\"Sub/Deep/joker.png\"))\n");
  const std::vector<std::string> check{"check", "--select", "MLR104", "--format", "concise", "."};
  const auto before = run_vesk(check, {.cwd = project.root()});
  EXPECT_NE(before.out.find("only matches \"sub/deep/joker.png\""), std::string::npos)
      << before.out;
  fs::rename(project.path(".art/sub/deep/joker.png"), project.path(".art/sub/deep/other.png"));
  const auto cached = run_vesk(check, {.cwd = project.root()});
  auto uncached_check = check;
  uncached_check.insert(uncached_check.begin() + 1, "--no-cache");
  const auto uncached = run_vesk(uncached_check, {.cwd = project.root()});
  EXPECT_NE(uncached.out.find("does not resolve"), std::string::npos) << uncached.out;
  EXPECT_EQ(cached.out, uncached.out);
}

}  // namespace
