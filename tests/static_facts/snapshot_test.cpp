// Project snapshots: loaded as static-facts loads a project, with the raw bytes of every file,
// the facts of the same state and the dependency graph with its semantic nodes.

#include <gtest/gtest.h>

#include <variant>

#include "application/commands.hpp"
#include "application/snapshot.hpp"
#include "source/limits.hpp"
#include "support/e2e.hpp"
#include "util/hash.hpp"

namespace {

namespace app = vesk::application;
using vesk::testing::TempProject;

// Checks that a project gives the same static facts whether it is loaded as a snapshot, run
// through the command or rebuilt from sources loaded beforehand. Each test writes this scene into
// a temporary project, which is deleted with its object, so loading has to happen while that
// object lives. load turns an error into an exception, and the tests then compare documents, IDs,
// raw bytes and graph parts. The scene's one play call and one wait call give the two play IDs
// expected below.
const char* const kScene = R"(from manim import *


class Intro(Scene):
    def construct(self):
        c = Circle()
        self.play(Create(c))
        self.wait()
)";

// Throwing ends the test with the loader's own message, so callers can use the result without
// checking it. Only the renderer can be overridden; the other options stay unset.
app::ProjectSnapshot load(const std::filesystem::path& path,
                          std::optional<vesk::config::Renderer> renderer = std::nullopt) {
  auto snapshot =
      app::load_project_snapshot(path, std::nullopt, renderer, std::nullopt, std::nullopt);
  if (!snapshot.ok()) throw std::runtime_error(snapshot.error().display());
  return std::move(snapshot).value();
}

std::string snapshot_id(const app::ProjectSnapshot& snapshot) {
  return *snapshot.static_facts.document.get("snapshot")->get("id")->as_string();
}

TEST(ProjectSnapshot, HoldsTheFactsAndGraphOfTheStaticFactsCommand) {
  const TempProject project({{"scenes.py", kScene}, {"util.py", "def f():\n    return 1\n"}});
  const app::ProjectSnapshot snapshot = load(project.root());

  // Raw sources run parallel to the source files, index by index. The project's pyproject.toml is
  // not among them, hence 2.
  ASSERT_EQ(snapshot.raw_sources.size(), snapshot.sources.files.size());
  ASSERT_EQ(snapshot.raw_sources.size(), 2u);
  EXPECT_EQ(snapshot.raw_sources[0].bytes, kScene);
  EXPECT_EQ(snapshot.raw_sources[0].raw_content_hash, "sha256:" + vesk::util::sha256_hex(kScene));

  app::StaticFactsArgs args;
  args.paths = {project.root()};
  auto outcome = app::static_facts_command(args);
  ASSERT_TRUE(outcome.ok());
  std::string text;
  // The command hands out its text in pieces, so they are joined before the comparison.
  outcome.value().stdout_writer([&](std::string_view piece) {
    text.append(piece);
    return true;
  });
  // The match is byte for byte, so indent, sorted keys and the final newline all matter.
  EXPECT_EQ(vesk::util::json::to_pretty(snapshot.static_facts.document, "  ",
                                        vesk::util::json::KeyOrder::Sorted) +
                "\n",
            text);

  ASSERT_EQ(snapshot.analysis.semantics.scenes.size(), 1u);
  EXPECT_EQ(snapshot.static_facts.scene_ids.size(), 1u);
  EXPECT_EQ(snapshot.static_facts.play_ids.size(), 2u);
  const auto& nodes = snapshot.dependency_graph.nodes();
  // The node type cannot be deduced from an argument, which is why the calls below spell out
  // operator().
  const auto has = [&]<typename Node>() {
    return std::any_of(nodes.begin(), nodes.end(),
                       [](const auto& node) { return std::holds_alternative<Node>(node); });
  };
  EXPECT_TRUE((has.operator()<vesk::semantic::dependency::DefinitionNode>()));
  EXPECT_TRUE((has.operator()<vesk::semantic::dependency::PlayNode>()));
  EXPECT_TRUE((has.operator()<vesk::semantic::dependency::ObjectNode>()));

  // The same state gives the same ID; another render profile another one, with the same files.
  EXPECT_EQ(snapshot_id(load(project.root())), snapshot_id(snapshot));
  const app::ProjectSnapshot opengl = load(project.root(), vesk::config::Renderer::Opengl);
  EXPECT_NE(snapshot_id(opengl), snapshot_id(snapshot));
  // The renderer changes the snapshot's ID but must leave the file records alone.
  EXPECT_EQ(*opengl.static_facts.document.get("files"),
            *snapshot.static_facts.document.get("files"));
}

TEST(ProjectSnapshot, OversizedFileHashesEveryByteAndKeepsOneBeyondTheLimit) {
  // One long comment line, 4096 bytes over the limit.
  std::string large(vesk::source::kMaxSourceBytes + 4096, '#');
  large.back() = '\n';
  const TempProject project({{"scenes.py", kScene}});
  project.write("large.py", large);
  const app::ProjectSnapshot snapshot = load(project.root());
  ASSERT_EQ(snapshot.raw_sources.size(), 2u);
  // large.py is written last but sorts before scenes.py, so it has index 0. The hash covers all
  // the bytes, though only the limit plus one are kept.
  EXPECT_EQ(snapshot.raw_sources[0].bytes.size(), vesk::source::kMaxSourceBytes + 1);
  EXPECT_EQ(snapshot.raw_sources[0].raw_content_hash, "sha256:" + vesk::util::sha256_hex(large));
  EXPECT_TRUE(snapshot.sources.files[0].load_error.has_value());
  // The file that failed to load does not stop the scene in the other one from being analysed.
  EXPECT_EQ(snapshot.analysis.semantics.scenes.size(), 1u);
}

TEST(ProjectSnapshot, RebuiltFromItsOwnSourcesGivesTheSameFacts) {
  const TempProject project({{"scenes.py", kScene}});
  auto loaded = app::load_sources_with_raw_bytes({project.root()}, {});
  ASSERT_TRUE(loaded.ok());
  app::LoadedSources& sources = loaded.value();
  const app::ProjectSnapshot first = load(project.root());
  // The loaded parts are moved into the snapshot, so they must not be read afterwards.
  const app::ProjectSnapshot rebuilt =
      app::build_project_snapshot(std::move(sources.sources), std::move(sources.raw_sources),
                                  std::move(sources.config), sources.profile)
          .value();
  EXPECT_EQ(rebuilt.static_facts.document, first.static_facts.document);
  EXPECT_EQ(rebuilt.dependency_graph.edges(), first.dependency_graph.edges());
}

}  // namespace
