// Large inputs and determinism.

#include <gtest/gtest.h>

#include "support/index.hpp"
#include "util/pool.hpp"

namespace {

using namespace vesk;
using vesk::testing::analyze;
using vesk::testing::set_of;

// Runs the analysis on generated projects, looking at scale and at repeatability. The large inputs
// place the facts to be checked at the end of a long chain of classes or across many branches, so
// that the answers depend on the whole text. The determinism tests compare complete indexes and
// name records for equality: two plain runs, then loading, indexing and resolving with the worker
// pool, which is set up before each parallel step.
TEST(IndexStress, HundredThousandChainedClasses) {
  constexpr int kClasses = 100000;
  std::string text = "from manim import *\nclass Chain000000(Scene):\n    def helper(self): pass\n";
  char line[64];
  for (int i = 1; i < kClasses; ++i) {
    // A class takes 41 characters, well inside the 64 of line. The fixed width also ties
    // Chain099999 in the last class to kClasses, so the two change together.
    std::snprintf(line, sizeof line, "class Chain%06d(Chain%06d):\n    pass\n", i, i - 1);
    text += line;
  }
  text += "class Last(Chain099999):\n    def construct(self):\n        self.helper()\n";
  // 4 << 20 is 4,194,304 and the text comes to about 4,100,000 bytes, so one more character per
  // class would go over.
  ASSERT_LE(text.size(), std::size_t{4} << 20);
  const auto project = analyze({{"chain.py", text}});
  ASSERT_TRUE(project.sources.files[0].module) << "the file must parse";
  const auto& last = project.index.classes.at("chain.Last");
  // Last reaches Scene through the whole chain, and helper is defined on the first class alone, so
  // both answers need every link followed.
  EXPECT_TRUE(last.ancestors_complete);
  EXPECT_EQ(last.external_ancestors, frontend::TextSet{"manim.scene.scene.Scene"});
  EXPECT_EQ(project.index.scene_classes.size(), std::size_t{kClasses} + 1);
  EXPECT_EQ(set_of(project.call("self.helper").callee.candidates),
            frontend::TextSet{"chain.Chain000000.helper"});
}

TEST(IndexStress, ManyBranchesAtModuleLevel) {
  // Every branch copies nothing of the large module scope around it.
  std::string text;
  for (int i = 0; i < 50000; ++i) {
    text += "name" + std::to_string(i) + " = " + std::to_string(i) +
            "\nif c:\n    flag = " + std::to_string(i) + "\n";
  }
  const auto project = analyze({{"big.py", text}});
  // 50000 different names and the one flag that all branches share.
  EXPECT_EQ(project.module("big").bindings.size(), 50001u);
  // Each assignment stands under a condition without an else, so no single value can be given for
  // flag.
  EXPECT_EQ(project.binding("big", "flag"), frontend::names::Binding::unknown());
}

TEST(IndexDeterminism, SameSourcesSameIndexAndCalls) {
  // a and b star-import each other, so the result hinges on how the cycle is settled, and pkg.mod
  // takes its base class from a.
  const vesk::testing::Files files{
      {"a.py",
       "from b import *\nfrom manim import *\nclass S(Base):\n    def construct(self):\n"
       "        self.play(Create(Circle()))\n        helper(x)\n"},
      {"b.py",
       "from a import *\nfrom manim import *\nclass Base(Scene): pass\ndef helper(v): return v\n"},
      {"pkg/__init__.py", "from .mod import *\n"},
      {"pkg/mod.py", "import a\n__all__ = ['T']\nclass T(a.S): pass\n"},
  };
  const auto first = analyze(files);
  const auto second = analyze(files);
  EXPECT_EQ(first.index, second.index);
  EXPECT_EQ(first.names, second.names);

  // Loaded on the worker pool instead: the same result.
  util::init_worker_pool(0);
  source::SourceManager parallel;
  parallel.root = "/project";
  std::vector<source::SourceInput> inputs;
  // Keeps the order of files, since call records carry file ids and are part of the comparison.
  for (const auto& [path, text] : files) inputs.push_back({parallel.root / path, text});
  parallel.load_all(inputs);
  auto [names, index] = frontend::index::build_index_and_names(
      parallel, std::vector<std::string>{"."}, vesk::testing::profile_names());
  EXPECT_EQ(index, first.index);
  EXPECT_EQ(names, first.names);
}

TEST(IndexDeterminism, IndexAndResolutionOnThePoolEqualOneThread) {
  // Enough source for several runs of modules, with call indexes in arguments and receivers
  // that must come out shifted past the calls of the modules before them. The second time,
  // every module also holds calls the call uses count otherwise than the resolution walk.
  for (const std::string extra :
       {"", "lam = lambda a=t(): v()\nclass D(B(), metaclass=q()):\n    u = r()\n"}) {
    SCOPED_TRACE(extra);
    vesk::testing::Files files;
    for (int m = 0; m < 24; ++m) {
      // The modules import each other in a ring, the last one coming back to mod0.
      std::string text =
          "from manim import *\nimport mod" + std::to_string((m + 1) % 24) + " as nxt\n";
      for (int i = 0; i < 400; ++i) {
        const std::string n = std::to_string(i);
        text += "class C" + n + "(Scene):\n    def construct(self, v=make(" + n +
                ")):\n"
                "        self.play(Create(Circle(radius=" +
                n +
                ")).shift(UP), run_time=len(str(v)))\n"
                "        nxt.C" +
                n + "().construct(helper(helper(" + n + ")))\n";
      }
      text += "def helper(x):\n    return x\n";
      text += "made = helper(" + std::to_string(m) + ")\n";
      text += extra;
      files.emplace_back("mod" + std::to_string(m) + ".py", std::move(text));
    }
    const auto sources = vesk::testing::load_sources(files);
    const auto& names = vesk::testing::profile_names();
    const auto index =
        frontend::index::build_project_index(sources, std::vector<std::string>{"."}, names);
    const auto one_thread = frontend::names::resolve_project_names(sources, index, names, false);
    util::init_worker_pool(0);
    // The pooled index is compared and dropped. Both resolutions run on the same index, so a
    // difference between them comes from the resolution itself.
    EXPECT_EQ(
        frontend::index::build_project_index(sources, std::vector<std::string>{"."}, names, true),
        index);
    const auto pool = frontend::names::resolve_project_names(sources, index, names, true);
    // Each class writes eleven calls, 105600 over all modules, so the bound of 76800 guards
    // against comparing two nearly empty results.
    ASSERT_GT(one_thread.call_sites.size(), 24u * 400u * 8u);
    EXPECT_EQ(pool, one_thread);
    // Every call result names a call inside its argument, in the argument's file.
    for (const auto& site : pool.call_sites) {
      for (const auto& argument : site.arguments) {
        if (argument.value.kind != frontend::names::ArgumentValue::Kind::CallResult) continue;
        // An index not shifted past the calls of earlier modules would land on a record with
        // another file or range, and at throws if it is out of bounds.
        const auto& inner = pool.call_sites.at(argument.value.call_site);
        ASSERT_EQ(inner.file, site.file);
        ASSERT_EQ(inner.range, argument.range);
      }
    }
  }
}

}  // namespace
