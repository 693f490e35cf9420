// The two shipped profiles: registry, counts, merge result and lookups on real data.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "application/cli.hpp"
#include "application/dispatch.hpp"
#include "knowledge/registry.hpp"
#include "support/build_paths.hpp"

namespace {

using namespace vesk;
using namespace vesk::knowledge;

// Resolves the two shipped profiles and checks what comes out: sizes, chosen entries, the merged
// overlay, symbol lookups and written text. upstream() and local() resolve a profile on their
// first call and keep it until the process ends, so tests share it read-only and pointers to its
// entries stay valid. The exact counts are tied to the shipped documents and must change with
// them. Two tests watch when documents are parsed; one starts a new process and the other builds
// its own LazyDocuments, because the shared profiles may already have caused parsing.
const KnowledgeProfile& upstream() {
  static const KnowledgeProfile profile = resolve_knowledge_profile("upstream_0_20").value();
  return profile;
}

// The overlay with its base already merged in, so lookups see symbols from both. Resolution has to
// succeed, since value() is taken at once.
const KnowledgeProfile& local() {
  static const KnowledgeProfile profile =
      resolve_knowledge_profile("local_0_20_1_4d25c031").value();
  return profile;
}

// Gives one count per kind, indexed by the numeric value of the enumeration. Comparisons with a
// literal array therefore depend on the declared order of SymbolKind.
std::array<std::size_t, util::enum_count<SymbolKind>> kind_counts(const KnowledgeProfile& profile) {
  std::array<std::size_t, util::enum_count<SymbolKind>> counts{};
  for (const auto& [name, entry] : profile.symbols) ++counts[static_cast<std::size_t>(entry.kind)];
  return counts;
}

TEST(EmbeddedProfiles, RegistryHoldsBothDocuments) {
  const RegistryResult registry = build_profile_registry(embedded_profile_table());
  ASSERT_TRUE(registry.ok()) << registry.error().fmt();
  std::vector<std::string> names;
  // The registry is walked in order of profile name, so the local profile comes first here
  // although the table lists the base first.
  for (const auto& [name, document] : registry.value()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"local_0_20_1_4d25c031", "upstream_0_20"}));
  // Fatal on failure, because the next lines index both rows. Their order matters as well:
  // ResolutionParsesOnlyWhatItReaches expects the base to be found after a single parse.
  ASSERT_EQ(embedded_profile_table().size(), 2u);
  EXPECT_EQ(embedded_profile_table()[0].file_name, "v0_20.json");
  EXPECT_EQ(embedded_profile_table()[1].file_name, "local_0_20_1_4d25c031.json");
}

TEST(EmbeddedProfiles, BaseProfileContents) {
  const KnowledgeProfile& p = upstream();
  EXPECT_EQ(p.schema_version, 1u);
  EXPECT_EQ(p.name, "upstream_0_20");
  EXPECT_EQ(p.manim_version, ">=0.20,<0.21");
  EXPECT_FALSE(p.base_profile);
  EXPECT_FALSE(p.fork_capabilities);
  EXPECT_EQ(p.symbols.size(), 337u);
  EXPECT_EQ(p.exports.size(), 270u);
  // Order: scene, mobject, vmobject, animation, camera, function, method, constant. The counts add
  // up to the symbol total checked above: 3 + 11 + 29 + 41 + 2 + 36 + 57 + 158 = 337.
  EXPECT_EQ(kind_counts(p),
            (std::array<std::size_t, util::enum_count<SymbolKind>>{3, 11, 29, 41, 2, 36, 57, 158}));
  // The file name without its extension works as a second name for the profile and gives an equal
  // result.
  EXPECT_EQ(p, resolve_knowledge_profile("v0_20").value());

  EXPECT_EQ(p.exports.at("Scene"), "manim.scene.scene.Scene");
  EXPECT_EQ(p.exports.at("FadeIn"), "manim.animation.fading.FadeIn");
  EXPECT_EQ(p.exports.at("BLUE"), "manim.utils.color.manim_colors.BLUE");
  EXPECT_FALSE(p.exports.contains("GenericGraph"));
  EXPECT_FALSE(p.exports.contains("OpenGLSurface"));
  std::size_t multi_base = 0;
  // The comparison yields 0 or 1, so the sum is the number of symbols with more than one base.
  for (const auto& [name, entry] : p.symbols) multi_base += entry.bases.size() > 1;
  EXPECT_EQ(multi_base, 1u);
  // Axes is that one symbol. The order of its bases is compared too, because member lookup follows
  // it.
  EXPECT_EQ(
      p.symbols.at("manim.mobject.graphing.coordinate_systems.Axes").bases,
      (std::vector<std::string>{"manim.mobject.types.vectorized_mobject.VGroup",
                                "manim.mobject.graphing.coordinate_systems.CoordinateSystem"}));
  // at() throws when the target is missing, so besides ruling out exported methods the loop fails
  // on an export that leads to no symbol.
  for (const auto& [exported, target] : p.exports) {
    EXPECT_NE(p.symbols.at(target).kind, SymbolKind::Method) << exported;
  }

  const SymbolEntry& play = p.symbols.at("manim.scene.scene.Scene.play");
  ASSERT_TRUE(play.effects && play.signature);
  EXPECT_EQ(play.effects->scene_membership, SceneMembershipEffect::Play);
  EXPECT_EQ(play.effects->auto_adds, true);
  // Unstated, which is not the same as false: auto_adds above is stated as true, while nothing is
  // said about introducer.
  EXPECT_EQ(play.effects->introducer, std::nullopt);
  EXPECT_EQ(play.returns_self, false);
  EXPECT_TRUE(play.signature->accepts_var_args);
  const SymbolEntry& wait = p.symbols.at("manim.animation.animation.Wait");
  ASSERT_TRUE(wait.signature);
  // Fatal on failure, since the next line reads the third parameter.
  ASSERT_EQ(wait.signature->params.size(), 3u);
  EXPECT_EQ(wait.signature->params[2].name, "frozen_frame");
  const SymbolEntry& scene = p.symbols.at("manim.scene.moving_camera_scene.MovingCameraScene");
  ASSERT_TRUE(scene.renderer);
  EXPECT_EQ(scene.renderer->cairo, true);
  // Compares with a stated false; an unstated value would not be equal to it.
  EXPECT_EQ(scene.renderer->opengl, false);
  EXPECT_EQ(p.symbols.at("manim.animation.creation.Write").accepted_target,
            AcceptedTarget::VMobject);
}

// Checks that the merge keeps the overlay's own identity, brings in the base's contents and adds
// the fork capabilities, which the base lacks.
TEST(EmbeddedProfiles, OverlayMergedOntoBase) {
  const KnowledgeProfile& p = local();
  EXPECT_EQ(p.name, "local_0_20_1_4d25c031");
  EXPECT_EQ(p.base_profile, "upstream_0_20");
  // The digest comes from the overlay's own document; carrying over the base's during the merge
  // would fail here.
  EXPECT_NE(p.source_digest, upstream().source_digest);
  // Net growth over the base: 337 + 5 = 342 symbols and 270 + 3 = 273 exports.
  EXPECT_EQ(p.symbols.size(), 342u);
  EXPECT_EQ(p.exports.size(), 273u);
  // Already present in the base, so it has to survive the merge.
  EXPECT_TRUE(p.symbol("manim.scene.scene.Scene.play"));
  EXPECT_TRUE(p.symbol("manim.mobject.text.tex_mobject.MathTex.precompile"));
  // Has no export, although the same function is listed by its full path among the parallel
  // compile entry points below.
  EXPECT_FALSE(p.exports.contains("tex_to_svg_file_async"));
  EXPECT_EQ(p.exports.at("X264_PRESETS"), "manim.constants.X264_PRESETS");

  ASSERT_TRUE(p.fork_capabilities);
  const ForkCapabilities& fork = *p.fork_capabilities;
  // Fatal on failure, because the contents of these records are read next.
  ASSERT_TRUE(fork.cairo_fork_gate && fork.cairo_static_layers && fork.cairo_bulk_interpolation &&
              fork.continuous_movie_stream && fork.svg_cache);
  EXPECT_EQ(fork.cairo_fork_gate->blockers.size(), 25u);
  EXPECT_EQ(fork.cairo_static_layers->blockers.size(), 14u);
  EXPECT_EQ(fork.cairo_bulk_interpolation->blockers.size(), 17u);
  EXPECT_EQ(fork.continuous_movie_stream->blockers.size(), 8u);
  EXPECT_EQ(fork.cairo_fork_gate->min_workers, 2u);
  EXPECT_EQ(fork.cairo_fork_gate->animation_allowlist.size(), 12u);
  EXPECT_EQ(fork.cairo_bulk_interpolation->min_amortization, 192u);
  EXPECT_EQ(fork.config_keys.size(), 9u);
  EXPECT_EQ(fork.config_keys[0].default_value, "0");
  ASSERT_TRUE(p.tex_parallel_compile());
  EXPECT_EQ(p.tex_parallel_compile()->entry_points,
            (std::vector<std::string>{"manim.mobject.text.tex_mobject.MathTex.precompile",
                                      "manim.utils.tex_file_writing.tex_to_svg_file_async"}));
  // The accessor returns a pointer, which is null for a profile without fork capabilities, so
  // callers must test it before use.
  EXPECT_EQ(upstream().tex_parallel_compile(), nullptr);
}

TEST(EmbeddedProfiles, NameIndex) {
  ProfileNameIndex index = upstream().name_index();
  EXPECT_EQ(index.exports.size(), 270u);
  EXPECT_EQ(index.scene_classes.size(), 3u);
  // The mobject and vmobject kinds share this set: 11 + 29 = 40. Scenes and animations match their
  // own kind counts of 3 and 41.
  EXPECT_EQ(index.mobject_classes.size(), 40u);
  EXPECT_EQ(index.animation_classes.size(), 41u);
  EXPECT_TRUE(index.mobject_classes.contains("manim.mobject.types.vectorized_mobject.VMobject"));
  EXPECT_EQ(local().name_index().exports.size(), 273u);
}

TEST(EmbeddedProfiles, LookupTable) {
  struct Case {
    const char* name;
    const char* resolved;  // resolve_symbol
    const char* found;     // find_symbol
  };
  // Circle.shift has no entry of its own, so both lookups climb to Mobject.shift. Axes.add_updater
  // separates them: resolve_symbol gives up at a class without an entry, while find_symbol carries
  // on and reaches Mobject. Axes.plot has its own entry, so both answer directly. A bare `play`
  // and a class from a project match nothing, because no symbol is guessed from the last part of a
  // name.
  const Case cases[] = {
      {"manim.scene.scene.Scene.play", "manim.scene.scene.Scene.play",
       "manim.scene.scene.Scene.play"},
      {"manim.mobject.geometry.arc.Circle.shift", "manim.mobject.mobject.Mobject.shift",
       "manim.mobject.mobject.Mobject.shift"},
      {"manim.scene.three_d_scene.ThreeDScene.play", "manim.scene.scene.Scene.play",
       "manim.scene.scene.Scene.play"},
      {"manim.mobject.types.vectorized_mobject.VGroup.add", "manim.mobject.mobject.Mobject.add",
       "manim.mobject.mobject.Mobject.add"},
      {"manim.mobject.graphing.coordinate_systems.Axes.add_updater", "",
       "manim.mobject.mobject.Mobject.add_updater"},
      {"manim.mobject.graphing.coordinate_systems.NumberPlane.shift", "",
       "manim.mobject.mobject.Mobject.shift"},
      {"manim.mobject.graphing.coordinate_systems.Axes.plot",
       "manim.mobject.graphing.coordinate_systems.Axes.plot",
       "manim.mobject.graphing.coordinate_systems.Axes.plot"},
      {"manim.mobject.geometry.arc.Dot.set_fill",
       "manim.mobject.types.vectorized_mobject.VMobject.set_fill",
       "manim.mobject.types.vectorized_mobject.VMobject.set_fill"},
      {"manim.mobject.opengl.opengl_surface.OpenGLSurface.shift", "", ""},
      {"play", "", ""},
      {"project.scenes.Intro.play", "", ""},
      {"manim.scene.scene.Scene.no_such_method", "", ""},
  };
  for (const Case& c : cases) {
    auto resolved = upstream().resolve_symbol(c.name);
    auto found = upstream().find_symbol(c.name);
    EXPECT_EQ(resolved ? resolved->name : "", c.resolved) << c.name;
    EXPECT_EQ(found ? found->name : "", c.found) << c.name;
    if (resolved) {
      // Compares addresses: the match must point at the profile's own entry and not at a copy. It
      // stays valid because upstream() keeps the profile alive.
      EXPECT_EQ(resolved->entry, upstream().symbol(resolved->name));
    }
  }
}

TEST(EmbeddedProfiles, ExportLookups) {
  const KnowledgeProfile& p = upstream();
  auto right = p.lookup_export("RIGHT");
  ASSERT_TRUE(right);
  EXPECT_EQ(right->name, "manim.constants.RIGHT");
  EXPECT_EQ(right->entry->kind, SymbolKind::Constant);
  EXPECT_FALSE(p.lookup_export("GenericGraph"));
  // The overlay adds this export, so the base must not know it while the merged profile on the
  // next line does.
  EXPECT_FALSE(p.lookup_export("X264_PRESETS"));
  EXPECT_TRUE(local().lookup_export("X264_PRESETS"));
}

TEST(EmbeddedProfiles, SerializedFormsDiffer) {
  std::string base;
  upstream().serialize(base);
  std::string overlay;
  local().serialize(overlay);
  EXPECT_TRUE(base.starts_with(
      "{\"schema_version\":1,\"name\":\"upstream_0_20\",\"manim_version\":\">=0.20,<0.21\","))
      << base.substr(0, 200);
  // The search text includes the neighbouring keys, so it checks their order and spacing as well
  // as the two nulls.
  EXPECT_NE(base.find(",\"base_profile\":null,\"fork_capabilities\":null,\"symbols\":{"),
            std::string::npos);
  EXPECT_NE(overlay.find(",\"base_profile\":\"upstream_0_20\",\"fork_capabilities\":{"),
            std::string::npos);
  // Effects are written in declared order, whatever the document's order.
  EXPECT_NE(base.find("\"manim.scene.scene.Scene.add\":{\"kind\":\"method\",\"effects\":{"
                      "\"scene_membership\":\"add\",\"reorders_existing_to_front\":true}"),
            std::string::npos);
  // The written form is one line; a line break inside a string would appear as an escape.
  EXPECT_EQ(base.find_first_of("\n\r"), std::string::npos);
  std::string again;
  // Resolves again under the file-based name, so equal text shows that the output does not depend
  // on which of the two names was used.
  resolve_knowledge_profile("v0_20").value().serialize(again);
  EXPECT_EQ(again, base);
}

TEST(EmbeddedProfiles, GeneratedFilesAreCurrent) {
  // Probes for Python with its output discarded. Where the probe fails the test is skipped, so a
  // machine without Python does not report stale files.
  if (std::system("python3 --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  std::string command =
      std::string("python3 ") + VESK_SOURCE_DIR + "/scripts/gen_profiles.py --check";
  // The script's exit status decides the result, and its output is left visible to explain a
  // failure.
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace

// `rules` and `explain` never resolve a profile, so they never parse the documents. Runs in a
// freshly started copy of this test binary, where nothing has touched the documents yet.
TEST(EmbeddedProfilesDeathTest, RulesAndExplainNeverParse) {
  // This style starts the binary again for the child. A plain fork would inherit whatever earlier
  // tests had parsed, and the count read below would include it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run_commands = [] {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"rules"}, std::vector<std::string>{"explain", "MLC101"}}) {
      auto parsed = application::parse_command_line(args);
      // The command's result is dropped, as the test looks at the parse count after both commands
      // have run.
      if (auto* cli = std::get_if<application::Cli>(&parsed)) (void)application::run(*cli);
    }
    // The parent cannot see the child's memory, so the answer travels as the exit status: 0 when
    // nothing was parsed, 1 otherwise. Exiting is also needed because a death test fails if its
    // statement returns.
    std::exit(embedded_documents().parsed() == 0 ? 0 : 1);
  };
  EXPECT_EXIT(run_commands(), ::testing::ExitedWithCode(0), "");
}

// Resolution parses a document only when a lookup reaches it: the default profile is the first
// document, the overlay needs itself and its base.
TEST(EmbeddedProfiles, ResolutionParsesOnlyWhatItReaches) {
  // Both names of the base cost one parse, as its document is first in the table. The overlay
  // costs two: its own document and the base it names.
  const std::pair<std::string_view, std::size_t> cases[] = {
      {"upstream_0_20", 1}, {"v0_20", 1}, {"local_0_20_1_4d25c031", 2}};
  for (const auto& [name, expected] : cases) {
    // A new instance for each name starts the count at zero, so the expected numbers do not depend
    // on earlier names or on other tests in the process.
    LazyDocuments documents(embedded_profile_table());
    EXPECT_TRUE(resolve_knowledge_profile(documents.lookup(), name).ok()) << name;
    EXPECT_EQ(documents.parsed(), expected) << name;
    // A second resolution reads what the first parsed.
    EXPECT_TRUE(resolve_knowledge_profile(documents.lookup(), name).ok()) << name;
    EXPECT_EQ(documents.parsed(), expected) << name;
  }
}
