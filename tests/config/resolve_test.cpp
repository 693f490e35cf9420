/*
 * Checks how the settings of pyproject.toml, manim.cfg and the command line are merged over the
 * defaults into one Config, and which error wins when several apply. Each test describes its
 * layers in an Inputs value; resolve parses the text, picks out the section and hands the layers
 * to resolve_config, while error_of reduces the outcome to a string for the tables. The project
 * root is a fixed path, and the sources are strings and values built in the tests, so no project
 * files are laid out.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "config/loader.hpp"

namespace vesk::config {
namespace {

// The three layers in the order the tests brace-initialise them. An empty text, nullopt and {}
// each mean that the layer says nothing.
struct Inputs {
  std::string toml;
  std::optional<ManimCfgValues> manim_cfg;
  ConfigOverrides overrides;
};

Result<Config, std::string> resolve(const Inputs& in) {
  auto file = loader::deserialize_pyproject_file(in.toml);
  // The prefix keeps a fault in the test's own TOML from being mistaken for the resolver error
  // that a case expects.
  if (!file.ok()) return make_err("toml: " + file.error());
  // The pointer stays null when the text has no section, which is how the resolver is told to use
  // defaults. Otherwise it points into file, which lives until this function returns.
  const PyprojectSection* section = nullptr;
  if (file->tool && file->tool->vesk) section = &*file->tool->vesk;
  // The profile name goes in twice by design of the call: inside the override layer and,
  // separately, as the selection that decides which profiles become active.
  auto config = loader::resolve_config(section, in.manim_cfg, command_line_layer(in.overrides),
                                       "/project", loader::profile_selection(in.overrides.profile));
  if (!config.ok()) return make_err(config.error().to_string());
  return std::move(config).value();
}

std::string error_of(const Inputs& in) {
  auto config = resolve(in);
  return config.ok() ? "<ok>" : config.error();
}

// Keeps the order of the active profiles, so comparisons also check their sequence.
std::vector<std::string> active_names(const Config& config) {
  std::vector<std::string> names;
  for (const auto& p : config.active_profiles) names.push_back(p.name);
  return names;
}

TEST(Resolve, DefaultsOfAnEmptyProject) {
  auto config = resolve({});
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config->project_root, "/project");
  EXPECT_EQ(config->manim_version, "0.20");
  EXPECT_EQ(config->target_python, "3.11");
  EXPECT_EQ(config->select, (std::vector<std::string>{"MLC", "MLR", "MLP", "MLD"}));
  EXPECT_TRUE(config->ignore.empty());
  EXPECT_EQ(config->min_confidence, rules::Confidence::High);
  EXPECT_EQ(config->fail_level, rules::Severity::Warning);
  EXPECT_FALSE(config->knowledge_profile.has_value());
  EXPECT_TRUE(config->respect_manim_cfg);
  EXPECT_EQ(config->exclude, (std::vector<std::string>{".venv/**", "media/**"}));
  EXPECT_TRUE(config->per_file_ignores.empty());
  EXPECT_EQ(config->source_roots, std::vector<std::string>{"."});
  EXPECT_TRUE(config->stub_paths.empty());
  EXPECT_EQ(config->default_profile, "default");
  EXPECT_EQ(config->all_profile_names, std::vector<std::string>{"default"});
  // The default version fills manim_version but is not recorded as declared, so a caller can tell
  // the user's choice from the fallback.
  EXPECT_FALSE(config->declared_manim_version.has_value());
  ASSERT_EQ(config->active_profiles.size(), 1u);
  // Fields not set here, such as the fonts, worker count and transparency, are expected to keep
  // the values a new RenderProfile starts with.
  RenderProfile expected;
  expected.name = "default";
  expected.renderer = Renderer::Cairo;
  expected.platform = Platform::Linux;
  expected.working_directory = ".";
  expected.pixel_width = 1920;
  expected.pixel_height = 1080;
  expected.frame_rate = 60.0;
  expected.assets_dir = ".";
  expected.video_encoder = "libx264";
  expected.antialias = "default";
  expected.opengl_readback = "auto";
  EXPECT_EQ(config->active_profiles[0], expected);
}

// Each profile sets a single render value, and a different one, so every other value must come
// from a lower layer. That makes each level of precedence visible in one of the two.
const char* const kTwoProfiles = R"(
[tool.vesk]
default-profile = "a"
[[tool.vesk.profile]]
name = "a"
frame-rate = 24
[[tool.vesk.profile]]
name = "b"
pixel-height = 720
)";

// From strongest to weakest: command line, the profile's own table, manim.cfg, defaults. Profile a
// keeps its 24 over the 30 of manim.cfg, b has no rate and takes 30, both take the width 1280, and
// a falls back to the default height 1080.
TEST(Resolve, PrecedenceOfRenderSettings) {
  ManimCfgValues cfg;
  cfg.frame_rate = 30.0;
  cfg.pixel_width = 1280;
  ConfigOverrides all;
  all.profile = "all";
  auto config = resolve({kTwoProfiles, cfg, all});
  ASSERT_TRUE(config.ok()) << config.error();
  ASSERT_EQ(config->active_profiles.size(), 2u);
  EXPECT_EQ(config->active_profiles[0].frame_rate, 24.0);  // the profile's own table
  EXPECT_EQ(config->active_profiles[1].frame_rate, 30.0);  // manim.cfg
  EXPECT_EQ(config->active_profiles[0].pixel_width, 1280u);
  EXPECT_EQ(config->active_profiles[0].pixel_height, 1080u);
  EXPECT_EQ(config->active_profiles[1].pixel_height, 720u);

  // Copied so that both profiles stay active; the overrides below must then reach each of them.
  ConfigOverrides cli = all;
  cli.fps = 12.0;
  cli.resolution = std::pair<std::uint32_t, std::uint32_t>(640, 480);
  cli.renderer = Renderer::Opengl;
  config = resolve({kTwoProfiles, cfg, cli});
  ASSERT_TRUE(config.ok()) << config.error();
  // The 24 of a and the 720 of b both give way, so an override applies to every active profile and
  // not only to those without a value.
  for (const auto& p : config->active_profiles) {
    EXPECT_EQ(p.frame_rate, 12.0);
    EXPECT_EQ(p.pixel_width, 640u);
    EXPECT_EQ(p.pixel_height, 480u);
    EXPECT_EQ(p.renderer, Renderer::Opengl);
  }

  // With the file switched off in pyproject.toml, the same cfg values are passed in but must have
  // no effect: 60 and 1920 are the defaults again.
  auto ignored = resolve({"[tool.vesk]\nrespect-manim-cfg = false\n", cfg, {}});
  ASSERT_TRUE(ignored.ok());
  EXPECT_FALSE(ignored->respect_manim_cfg);
  EXPECT_EQ(ignored->active_profiles[0].frame_rate, 60.0);
  EXPECT_EQ(ignored->active_profiles[0].pixel_width, 1920u);
}

TEST(Resolve, PrecedenceOfRuleSettings) {
  const char* toml =
      "[tool.vesk]\nselect = []\nignore = [\"MLR\"]\nfail-level = \"error\"\n"
      "min-confidence = \"low\"\n";
  auto config = resolve({toml, std::nullopt, {}});
  ASSERT_TRUE(config.ok()) << config.error();
  // An empty select is a decision, not an omission, so the four default families must not come
  // back.
  EXPECT_TRUE(config->select.empty());
  EXPECT_EQ(config->ignore, std::vector<std::string>{"MLR"});
  EXPECT_EQ(config->fail_level, rules::Severity::Error);
  EXPECT_EQ(config->min_confidence, rules::Confidence::Low);

  ConfigOverrides cli;
  cli.select = {"MLC"};
  cli.ignore = {"MLC101", "MLP"};
  cli.fail_level = rules::Severity::Info;
  cli.min_confidence = rules::Confidence::Certain;
  config = resolve({toml, std::nullopt, cli});
  ASSERT_TRUE(config.ok()) << config.error();
  // Command-line lists replace those of the file and are not added to them: MLR from the toml is
  // gone from ignore.
  EXPECT_EQ(config->select, std::vector<std::string>{"MLC"});
  EXPECT_EQ(config->ignore, (std::vector<std::string>{"MLC101", "MLP"}));
  EXPECT_EQ(config->fail_level, rules::Severity::Info);
  EXPECT_EQ(config->min_confidence, rules::Confidence::Certain);
}

TEST(Resolve, ProfileSelection) {
  const char* fast_slow =
      "[[tool.vesk.profile]]\nname = \"fast\"\n[[tool.vesk.profile]]\nname = \"slow\"\n";
  const char* default_fast =
      "[[tool.vesk.profile]]\nname = \"default\"\n[[tool.vesk.profile]]\nname = \"fast\"\n";
  const char* slow_default =
      "[tool.vesk]\ndefault-profile = \"slow\"\n[[tool.vesk.profile]]\n"
      "name = \"fast\"\n[[tool.vesk.profile]]\nname = \"slow\"\n";
  // Builds overrides that set nothing but the profile name.
  auto named = [](const char* name) {
    ConfigOverrides o;
    o.profile = name;
    return o;
  };

  // No profile was asked for and none is named as default, so there is nothing to choose. Asking
  // for all gives the same answer.
  EXPECT_EQ(error_of({fast_slow, std::nullopt, {}}),
            "profiles are defined but default-profile is not set");
  EXPECT_EQ(error_of({fast_slow, std::nullopt, named("all")}),
            "profiles are defined but default-profile is not set");
  // A specific request changes the message: the unset default-profile is taken as "default", which
  // no table declares, so the call fails although fast exists.
  EXPECT_EQ(error_of({fast_slow, std::nullopt, named("fast")}), "unknown profile: default");

  // Here a profile really is called default, so default-profile may be left out. Selecting fast
  // changes the active list but not the recorded default.
  auto config = resolve({default_fast, std::nullopt, named("fast")});
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(active_names(*config), std::vector<std::string>{"fast"});
  EXPECT_EQ(config->default_profile, "default");

  config = resolve({slow_default, std::nullopt, {}});
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(active_names(*config), std::vector<std::string>{"slow"});
  EXPECT_EQ(config->all_profile_names, (std::vector<std::string>{"fast", "slow"}));
  // The order is that of the tables in the file, so fast comes first although slow is the default.
  config = resolve({slow_default, std::nullopt, named("all")});
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(active_names(*config), (std::vector<std::string>{"fast", "slow"}));
  // Only the exact word all is special. Case and spaces are not adjusted, and an empty name counts
  // as a name that was given, not as no selection.
  EXPECT_EQ(error_of({slow_default, std::nullopt, named("ALL")}), "unknown profile: ALL");
  EXPECT_EQ(error_of({slow_default, std::nullopt, named(" all")}), "unknown profile:  all");
  EXPECT_EQ(error_of({slow_default, std::nullopt, named("")}), "unknown profile: ");

  // Without profile tables the one profile available is the built-in default, so any other name is
  // unknown, whether it comes from the file or the command line.
  EXPECT_EQ(error_of({"[tool.vesk]\ndefault-profile = \"main\"\n", std::nullopt, {}}),
            "unknown profile: main");
  EXPECT_EQ(error_of({"[tool.vesk]\ndefault-profile = \"default\"\n", std::nullopt, {}}), "<ok>");
  EXPECT_EQ(error_of({"", std::nullopt, named("x")}), "unknown profile: x");
  EXPECT_EQ(error_of({"", std::nullopt, named("default")}), "<ok>");
  // The default is checked even when the requested profile a exists, so a wrong default-profile
  // can't hide behind a valid selection.
  EXPECT_EQ(
      error_of({"[tool.vesk]\ndefault-profile = \"zz\"\n[[tool.vesk.profile]]\nname = \"a\"\n",
                std::nullopt, named("a")}),
      "unknown profile: zz");

  EXPECT_EQ(
      error_of({"[[tool.vesk.profile]]\nname = \"fast\"\n[[tool.vesk.profile]]\nname = \"fast\"\n",
                std::nullopt,
                {}}),
      "duplicate profile name: fast");
  // Names are compared with case, so Fast and fast are two profiles; the check for duplicates
  // passes and the missing default is reported instead.
  EXPECT_EQ(
      error_of({"[[tool.vesk.profile]]\nname = \"Fast\"\n[[tool.vesk.profile]]\nname = \"fast\"\n",
                std::nullopt,
                {}}),
      "profiles are defined but default-profile is not set");
}

TEST(Resolve, ValidationMessagesAndTheirOrder) {
  auto fps = [](double value) {
    ConfigOverrides o;
    o.fps = value;
    return o;
  };
  // Width 0 and height 10, which the message prints as 0x10: width, an x, then height, not a
  // hexadecimal number.
  ConfigOverrides zero_width;
  zero_width.resolution = std::pair<std::uint32_t, std::uint32_t>(0, 10);
  const std::string frame =
      "frame rate must be a positive finite number; profile \"default\" resolved to ";
  const std::pair<Inputs, std::string> cases[] = {
      {{"", std::nullopt, fps(0)}, frame + "0"},
      {{"", std::nullopt, fps(-2.5)}, frame + "-2.5"},
      {{"", std::nullopt, fps(std::nan(""))}, frame + "NaN"},
      {{"", std::nullopt, fps(INFINITY)}, frame + "inf"},
      {{"", std::nullopt, fps(-INFINITY)}, frame + "-inf"},
      {{"", std::nullopt, zero_width},
       "resolution dimensions must be nonzero; profile \"default\" resolved to 0x10"},
      {{"[[tool.vesk.profile]]\nname = \"default\"\npixel-width = 0\nframe-rate = 0\n",
        std::nullopt,
        {}},
       frame + "0"},
      {{"[[tool.vesk.profile]]\nname = \"default\"\n[[tool.vesk.profile]]\nname = "
        "\"x\"\npixel-width = 0\n",
        std::nullopt,
        {}},
       "<ok>"},
      {{"[tool.vesk]\nstub-paths = [\"stubs\"]\n", std::nullopt, {}},
       "stub-paths is not implemented yet: the configured paths would be silently ignored; remove "
       "`stub-paths` from the configuration"},
      {{"[tool.vesk]\nstub-paths = []\n", std::nullopt, {}}, "<ok>"},
      {{"[tool.vesk]\nmanim-version = \"latest\"\n", std::nullopt, {}},
       "invalid manim-version \"latest\": expected a dotted numeric version, e.g. \"0.20\""},
      {{"[tool.vesk]\nmanim-version = \"9.9\"\n", std::nullopt, {}}, "<ok>"},
      {{"[tool.vesk]\nselect = [\"MLX\"]\nignore = [\"MLC999\"]\n", std::nullopt, {}},
       "unknown rule selector in select: MLX"},
      {{"[tool.vesk]\nignore = [\"mlc\"]\n", std::nullopt, {}},
       "unknown rule selector in ignore: mlc"},
      {{"[tool.vesk.per-file-ignores]\n\"tests/**\" = [\"MLX1\"]\n\"a/**\" = [\"MLC\", \"X\"]\n",
        std::nullopt,
        {}},
       "unknown rule selector in per-file-ignores[a/**]: X"},
      {{"[tool.vesk.per-file-ignores]\n\"[z-a]\" = [\"MLC\"]\n", std::nullopt, {}}, "<ok>"},
      // Order: duplicate names, then selectors, then the default profile, then each profile.
      {{"[tool.vesk]\nselect = [\"X\"]\n[[tool.vesk.profile]]\nname = "
        "\"a\"\n[[tool.vesk.profile]]\nname = \"a\"\n",
        std::nullopt,
        {}},
       "duplicate profile name: a"},
      {{"[tool.vesk]\nselect = [\"X\"]\n[[tool.vesk.profile]]\nname = \"a\"\n", std::nullopt, {}},
       "unknown rule selector in select: X"},
      {{"[tool.vesk]\ntarget-python = \"3.13\"\nstub-paths = [\"s\"]\nmanim-version = \"x\"\n",
        std::nullopt, fps(0)},
       frame + "0"},
      {{"[tool.vesk]\ntarget-python = \"3.13\"\nstub-paths = [\"s\"]\nmanim-version = \"x\"\n",
        std::nullopt,
        {}},
       "stub-paths is not implemented yet: the configured paths would be silently ignored; remove "
       "`stub-paths` from the configuration"},
      {{"[tool.vesk]\ntarget-python = \"3\"\nmanim-version = \"x\"\n", std::nullopt, {}},
       "invalid target-python \"3\": expected MAJOR.MINOR, e.g. \"3.11\""},
  };
  // The last rows continue the order after the profiles: stub-paths, then target-python, then
  // manim-version. Each row leaves several faults in place, so moving one check ahead of another
  // changes the message. For manim-version only the shape counts: 9.9 passes, latest does not.
  for (const auto& [in, expected] : cases) {
    EXPECT_EQ(error_of(in), expected) << in.toml;
  }
}

TEST(Resolve, DeclaredManimVersionIsKeptAsWritten) {
  // The spaces around the number pass validation and are kept in both fields, so code that
  // compares versions has to allow for them.
  auto config = resolve({"[tool.vesk]\nmanim-version = \" 0.20 \"\n", std::nullopt, {}});
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(config->declared_manim_version, " 0.20 ");
  EXPECT_EQ(config->manim_version, " 0.20 ");
}

}  // namespace
}  // namespace vesk::config
