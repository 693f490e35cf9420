/*
 * Exercises configuration loading against real directories: finding the project root, making input
 * paths canonical, and loading a pyproject.toml into a Config. The later tests take a Config or
 * RenderProfile, partly built by hand, and check what is derived from it: its JSON, the compiled
 * per-file ignores and the renderer names. TempProject lays out the files for each disk test and,
 * unless told otherwise, puts a pyproject.toml at the top.
 */
#include <gtest/gtest.h>

#include "config/glob.hpp"
#include "config/loader.hpp"
#include "support/e2e.hpp"
#include "util/json.hpp"

namespace vesk::config {
namespace {

namespace fs = std::filesystem;
using testing::TempProject;

// The search starts at the input and climbs until it meets a regular pyproject.toml. For
// sub/x/a.py it stops at sub and never reaches the outer root, while src/pkg has none on the way
// and goes up to the top.
TEST(ProjectRoot, NearestRegularPyproject) {
  TempProject project({{"src/pkg/scene.py", ""},
                       {"sub/pyproject.toml", ""},
                       {"sub/x/a.py", ""},
                       {"bare/pyproject.toml/keep", ""},
                       {"bare/b.py", ""}});
  // EXPECT is used because ASSERT returns void and can't appear in a lambda that returns a path.
  // On failure the empty path also makes the caller's comparison fail.
  auto root = [](const fs::path& input) {
    auto r = loader::find_project_root({input});
    EXPECT_TRUE(r.ok());
    return r.ok() ? r.value() : fs::path();
  };
  EXPECT_EQ(root(project.path("src/pkg/scene.py")), project.root());
  EXPECT_EQ(root(project.path("src/pkg")), project.root());
  EXPECT_EQ(root(project.path("sub")), project.path("sub"));
  EXPECT_EQ(root(project.path("sub/x/a.py")), project.path("sub"));
  // A directory named pyproject.toml does not count.
  EXPECT_EQ(root(project.path("bare/b.py")), project.root());
  // The input need not exist: a missing file is still placed by the directories above it.
  EXPECT_EQ(root(project.path("src/missing.py")), project.root());
  EXPECT_EQ(loader::find_pyproject(project.path("src")), project.path("pyproject.toml"));

  auto empty = loader::find_project_root({});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "no input paths");
}

TEST(ProjectRoot, NoPyprojectAnywhere) {
  TempProject project({{"a/b.py", ""}}, /*with_pyproject=*/false);
  // The search climbs past the temporary directory, so a pyproject.toml higher up on the machine
  // would be found and the fallback below could not be tested.
  if (loader::find_pyproject(project.root()))
    GTEST_SKIP() << "a pyproject.toml above the temp directory";
  auto r = loader::find_project_root({project.path("a/b.py")});
  ASSERT_TRUE(r.ok());
  // With no project file, the root is the directory holding the input, here a, not the top of the
  // temporary tree.
  EXPECT_EQ(r.value(), project.path("a"));
}

TEST(Inputs, ResolvedCanonically) {
  TempProject project({{"real/a.py", ""}});
  fs::create_directory_symlink(project.path("real"), project.path("link"));
  // One path goes through a symlink and the other through a .. step, yet both name real/a.py. The
  // result keeps one entry per input, so duplicates are not merged.
  auto r = loader::resolve_inputs({project.path("link/a.py"), project.path("real/../real/a.py")});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(),
            (std::vector<fs::path>{project.path("real/a.py"), project.path("real/a.py")}));

  // One missing path fails the whole call even though real exists, and the message repeats the
  // path as the caller wrote it.
  auto missing = loader::resolve_inputs({project.path("real"), "no/../such"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "path does not exist: no/../such");
}

TEST(Loading, PyprojectDirectoryCountsAsAbsent) {
  // Creating a file below pyproject.toml makes that name a directory, which must lead to the
  // defaults and not to a read error.
  TempProject project({{"pyproject.toml/x", ""}}, /*with_pyproject=*/false);
  auto config = loader::load_config(project.root(), {});
  ASSERT_TRUE(config.ok()) << config.error().to_string();
  EXPECT_EQ(config->project_root, project.root());
  EXPECT_EQ(config->all_profile_names, std::vector<std::string>{"default"});
}

TEST(Loading, OtherToolsOnly) {
  // Four ways to say nothing about this tool: no tool table, another tool's table, an empty
  // section, and an empty inline table. Each must load with the default rule families.
  for (const char* text : {"[project]\nname = \"x\"\n", "[tool.black]\nline-length = 1\n",
                           "[tool.vesk]\n", "tool.vesk = {}\n"}) {
    TempProject project({{"pyproject.toml", text}});
    auto config = loader::load_config(project.root(), {});
    ASSERT_TRUE(config.ok()) << text;
    EXPECT_EQ(config->select, (std::vector<std::string>{"MLC", "MLR", "MLP", "MLD"}));
  }
}

TEST(ConfigJson, SemanticForm) {
  TempProject project;
  auto config = loader::load_config(project.root(), {});
  ASSERT_TRUE(config.ok());
  std::string out;
  util::json::Writer writer(out);
  ASSERT_TRUE(config->to_semantic_json(writer).ok());
  const std::string root = project.root().string();
  // The whole text is compared, so key order counts as much as the values. Frame rate is a
  // floating-point number and prints as 60.0, while the pixel sizes print without a decimal point.
  EXPECT_EQ(out,
            "{\"project_root\":\"" + root +
                "\",\"manim_version\":\"0.20\",\"target_python\":\"3.11\","
                "\"select\":[\"MLC\",\"MLR\",\"MLP\",\"MLD\"],\"ignore\":[],"
                "\"min_confidence\":\"high\",\"fail_level\":\"warning\",\"knowledge_profile\":null,"
                "\"respect_manim_cfg\":true,\"exclude\":[\".venv/**\",\"media/**\"],"
                "\"per_file_ignores\":{},\"source_roots\":[\".\"],\"stub_paths\":[],"
                "\"default_profile\":\"default\",\"all_profile_names\":[\"default\"],"
                "\"active_profiles\":[{\"name\":\"default\",\"renderer\":\"cairo\","
                "\"platform\":\"linux\",\"working_directory\":\".\",\"pixel_width\":1920,"
                "\"pixel_height\":1080,\"frame_rate\":60.0,\"assets_dir\":\".\","
                "\"allowed_fonts\":[],\"cairo_fork_workers\":0,\"cairo_static_layers\":false,"
                "\"video_encoder\":\"libx264\",\"transparent\":false,\"antialias\":\"default\","
                "\"opengl_readback\":\"auto\"}]}");
}

TEST(ConfigJson, RootMustBeUtf8) {
  Config config;
  // The byte 0xff can't occur in UTF-8, so this path has no faithful JSON form.
  config.project_root = "/tmp/bad\xff";
  auto display = config.render_for_display();
  ASSERT_FALSE(display.ok());
  EXPECT_EQ(display.error(), "path contains invalid UTF-8 characters");
  std::string out;
  util::json::Writer writer(out);
  auto semantic = config.to_semantic_json(writer);
  ASSERT_FALSE(semantic.ok());
  // The path must be refused before any output is written, or the caller would be left with half
  // an object.
  EXPECT_EQ(out, "");
}

TEST(ConfigJson, NonFiniteFrameRateIsNull) {
  RenderProfile profile;
  // JSON has no way to write infinity, so the field becomes null and the document stays parseable.
  profile.frame_rate = std::numeric_limits<double>::infinity();
  std::string out;
  util::json::Writer writer(out);
  profile.to_json(writer);
  EXPECT_NE(out.find("\"frame_rate\":null"), std::string::npos);
  profile.frame_rate = 29.97;
  EXPECT_EQ(util::json::to_compact(*profile.serialize_fields().get("frame_rate")), "29.97");
}

TEST(PerFileIgnores, CompiledInPatternOrder) {
  Config config;
  config.per_file_ignores = {{"tests/**", {"MLC"}}, {"a.py", {"MLR101"}}};
  auto compiled = config::per_file_ignores(config);
  ASSERT_TRUE(compiled.ok());
  ASSERT_EQ(compiled->size(), 2u);
  EXPECT_TRUE(config::glob_set_matches(compiled->at(0).matcher, "a.py"));
  EXPECT_EQ(compiled->at(1).selectors, std::vector<std::string>{"MLC"});
  EXPECT_TRUE(config::glob_set_matches(compiled->at(1).matcher, "tests/x/y.py"));

  // Both patterns are invalid. The one reported is a{, which sorts before b/[z-a], so the message
  // doesn't depend on the order in which they were written.
  config.per_file_ignores = {{"b/[z-a]", {"MLC"}}, {"a{", {"MLC"}}};
  auto bad = config::per_file_ignores(config);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(),
            "invalid exclude glob: error parsing glob 'a{': unclosed alternate group; missing '}' "
            "(maybe escape '{' with '[{]'?)");
}

TEST(RenderProfiles, RendererNames) {
  // The middle profile keeps its initial renderer, cairo. The list has one name per profile, in
  // order, with the repeated opengl left in.
  std::vector<RenderProfile> profiles(3);
  profiles[0].renderer = Renderer::Opengl;
  profiles[2].renderer = Renderer::Opengl;
  EXPECT_EQ(profile_renderer_names(profiles),
            (std::vector<std::string>{"opengl", "cairo", "opengl"}));
}

}  // namespace
}  // namespace vesk::config
