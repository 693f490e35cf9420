// The static-facts command end to end: its exit codes and errors, the same bytes on one CPU and
// eight and on a second run, and valid documents for the real projects of the corpus.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "support/corpus.hpp"
#include "support/e2e.hpp"
#include "util/json.hpp"

namespace {

namespace fs = std::filesystem;
using vesk::testing::DeepChain;
using vesk::testing::run_program;
using vesk::testing::run_vesk;
using vesk::testing::RunResult;
using vesk::testing::TempProject;

constexpr const char* kTaskset = "/usr/bin/taskset";

const char* const kScene = R"(from manim import *


class Intro(Scene):
    def construct(self):
        c = Circle()
        for i in range(2):
            self.play(Create(c))
        self.wait()
)";

TEST(StaticFactsE2e, PrintsOneDocumentAndExitsZero) {
  const TempProject project({{"scenes.py", kScene}});
  const RunResult r = run_vesk({"static-facts"}, {.cwd = project.root()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto document = vesk::util::json::parse(r.out);
  ASSERT_TRUE(document.ok());
  EXPECT_EQ(*document->get("knowledge_profile")->get("name")->as_string(), "upstream_0_20");
  EXPECT_EQ(document->get("scenes")->as_array()->size(), 1u);
}

// A file that cannot be read is listed as not analysed, as `check` reports it, and the rest of
// the tree is still described: a FIFO (refused before it is read, even as root) and a file whose
// path passes the system's limit.
TEST(StaticFactsE2e, AnUnreadableFileIsListedNotAnalysed) {
  const TempProject project({{"a.py", "x = 1\n"}});
  ASSERT_EQ(::mkfifo((project.root() / "b.py").c_str(), 0600), 0);
  const std::string name(200, 'd');
  DeepChain chain(project.root(), 21, name, "deep.py", "x = 1\n");
  const RunResult r = run_vesk({"static-facts"}, {.cwd = project.root()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto document = vesk::util::json::parse(r.out);
  ASSERT_TRUE(document.ok());
  std::map<std::string, std::string> status;
  for (const auto& file : *document->get("files")->as_array()) {
    const std::string path = *file.get("path")->as_string();
    status[path.ends_with("deep.py") ? "deep.py" : path] =
        *file.get("analysis")->get("status")->as_string();
  }
  EXPECT_EQ(status, (std::map<std::string, std::string>{
                        {"a.py", "analyzed"}, {"b.py", "unknown"}, {"deep.py", "unknown"}}));
}

TEST(StaticFactsE2e, ManimVersionOutsideTheProfileFails) {
  const TempProject project({{"a.py", "x = 1\n"}});
  project.write("pyproject.toml", "[tool.vesk]\nmanim-version = \"0.18.0\"\n");
  const RunResult r = run_vesk({"static-facts"}, {.cwd = project.root()});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("vesk: error: ")) << r.err;
}

TEST(StaticFactsE2e, SameBytesOnOneCpuAndEightAndOnASecondRun) {
  if (::access(kTaskset, X_OK) != 0) GTEST_SKIP() << "no taskset";
  const TempProject project({{"scenes.py", kScene}, {"more.py", kScene}});
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  const std::string eight = "0-" + std::to_string(online >= 8 ? 7 : online - 1);
  const auto on = [&](const std::string& cpus) {
    return run_program(kTaskset, {"-c", cpus, VESK_BINARY, "static-facts"},
                       {.cwd = project.root()});
  };
  const RunResult one = on("0");
  EXPECT_EQ(one.exit_code, 0) << one.err;
  EXPECT_EQ(on(eight).out, one.out);
  EXPECT_EQ(on("0").out, one.out);
}

// Many objects, each bound to a name of its own and added: every snapshot of the scene holds
// every earlier name. The binding candidates were once found by comparing each object with each
// name of each snapshot (past five minutes for this scene); only what changes between
// snapshots is looked at now.
TEST(StaticFactsE2e, EachOfManyObjectsHasItsOwnBindingName) {
  constexpr int kObjects = 4000;
  std::string scene = "from manim import *\n\n\nclass Many(Scene):\n    def construct(self):\n";
  for (int k = 0; k < kObjects; ++k) {
    const std::string name = "d" + std::to_string(k);
    scene += "        " + name + " = Dot()\n        self.add(" + name + ")\n";
  }
  const TempProject project({{"many.py", scene}});
  const RunResult r = run_vesk({"static-facts"}, {.cwd = project.root()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto document = vesk::util::json::parse(r.out);
  ASSERT_TRUE(document.ok());
  const auto& objects = *document->get("objects")->as_array();
  ASSERT_EQ(objects.size(), static_cast<std::size_t>(kObjects));
  std::set<std::string> names;
  for (const auto& object : objects) {
    const auto& values = *object.get("binding_candidates")->get("values")->as_array();
    ASSERT_EQ(values.size(), 1u);
    const std::string& name = *values.front().as_string();
    // The allocation's line gives the name: d0 is on line 6, d1 on line 8.
    const auto line = *object.get("allocation_anchor")->get("unicode_span")->get("start")->get(
        "line")->as_unsigned();
    EXPECT_EQ(name, "d" + std::to_string((line - 6) / 2));
    names.insert(name);
  }
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kObjects));
}

TEST(StaticFactsE2e, RealProjectsGiveValidDocuments) {
  const auto corpus = vesk::testing::corpus_root();
  if (!corpus) GTEST_SKIP() << "no corpus";
  for (const fs::path& project :
       {*corpus / "manim-ce" / "example_scenes", *corpus / "manim-for-economics"}) {
    SCOPED_TRACE(project.string());
    const RunResult r = run_vesk({"static-facts", project.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto document = vesk::util::json::parse(r.out);
    ASSERT_TRUE(document.ok()) << document.error().to_string();
    EXPECT_FALSE(document->get("scenes")->as_array()->empty());
  }
}

}  // namespace
