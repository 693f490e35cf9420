// Times the interprocedural stages on the two shapes that stress them: a scene whose construct
// calls a chain of nested helpers (40 by default: 32 inlined, the 33rd through its summary),
// and a project of one long chain of module functions (10,000 by default) and of one recursive
// group as long, summarized callees first. Prints thread CPU time, steadier than wall-clock
// time on a busy machine.
//   bench_helper_chains [HELPERS [FUNCTIONS]]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/index/build.hpp"
#include "knowledge/registry.hpp"
#include "measure.hpp"
#include "semantic/dependency/definitions.hpp"
#include "semantic/interpreter/callable_index.hpp"
#include "semantic/interpreter/scene.hpp"
#include "semantic/summaries/compute.hpp"
#include "source/source_file.hpp"

namespace {

using namespace vesk;

// Keeps the sources, the index and the names of one analyzed project together, so that a caller
// can hand all three to the later stages for as long as it holds the object.
struct Project {
  source::SourceManager sources;
  frontend::index::ProjectIndex index;
  frontend::names::NameResolution names;
};

Project analyze(const knowledge::KnowledgeProfile& profile, const std::string& text) {
  Project out;
  out.sources.root = "/project";
  out.sources.files.push_back(
      source::SourceFile::from_bytes(0, out.sources.root, out.sources.root / "m.py", text));
  const std::vector<std::string> roots = {"."};
  const knowledge::ProfileNameIndex profile_names = profile.name_index();
  auto [names, index] = frontend::index::build_index_and_names(out.sources, roots, profile_names);
  // The pair comes back names first, index second. Both are moved, since a structured binding
  // assigned to a member would otherwise be copied.
  out.index = std::move(index);
  out.names = std::move(names);
  return out;
}

// Each helper calls the next and the last calls none, which ends the chain: for 2, construct calls
// h1, h1 calls h2, and h2 only runs its loop.
std::string helper_chain(int helpers) {
  std::string text = "from manim import *\nclass S(Scene):\n    def construct(self):\n";
  text += "        self.h1()\n";
  for (int i = 1; i <= helpers; ++i) {
    text += "    def h" + std::to_string(i) + "(self):\n";
    // Gives each level a loop, a branch and an attribute write, so that a helper's body is more
    // than a bare call.
    text += "        for k in range(2):\n            if k:\n                self.flag = k\n";
    if (i < helpers) text += "        self.h" + std::to_string(i + 1) + "()\n";
  }
  return text;
}

// Writes f0, f1 and so on, each returning a call of the next. With 3 functions the chain ends in
// f2 returning x, while the cycle has f2 call f0, since (2 + 1) % 3 is 0.
std::string function_chain(int functions, bool cycle) {
  std::string text;
  for (int i = 0; i < functions; ++i) {
    text += "def f" + std::to_string(i) + "(x):\n";
    if (i + 1 < functions || cycle) {
      text += "    return f" + std::to_string((i + 1) % functions) + "(x)\n";
    } else {
      text += "    return x\n";
    }
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int helpers = argc > 1 ? std::atoi(argv[1]) : 40;
  const int functions = argc > 2 ? std::atoi(argv[2]) : 10000;
  const auto resolved = knowledge::resolve_knowledge_profile("upstream_0_20");
  if (!resolved) return 1;
  const knowledge::KnowledgeProfile& profile = *resolved;

  {
    const Project project = analyze(profile, helper_chain(helpers));
    const auto definitions =
        semantic::dependency::callable_definitions(project.sources, project.index);
    // The clock starts once the project and its definitions are built, so neither counts in the
    // summaries figure.
    const double start = bench::thread_cpu_ms();
    const semantic::summaries::SummaryTable table =
        semantic::summaries::compute_summaries(project.sources, project.index, project.names,
                                               &profile, definitions, std::nullopt, {}, false);
    const double summarized = bench::thread_cpu_ms();
    // Runs after the second reading, so building the callable index counts in the scene figure.
    const auto inputs = semantic::interpreter::build_callable_index(project.index, project.names,
                                                                    &profile, definitions, table);
    const auto scene =
        semantic::interpreter::analyze_scene_class(inputs, project.index.classes.at("m.S"));
    const double done = bench::thread_cpu_ms();
    std::printf("%d nested helpers: summaries %.1f ms, scene %.1f ms, %zu fallback(s)\n", helpers,
                summarized - start, done - summarized, scene.inline_fallbacks.size());
  }
  // Both rounds use the same number of functions and differ only in the last one's body, so their
  // times compare directly.
  for (const bool cycle : {false, true}) {
    const Project project = analyze(profile, function_chain(functions, cycle));
    const auto definitions =
        semantic::dependency::callable_definitions(project.sources, project.index);
    const double start = bench::thread_cpu_ms();
    const semantic::summaries::SummaryTable table =
        semantic::summaries::compute_summaries(project.sources, project.index, project.names,
                                               &profile, definitions, std::nullopt, {}, false);
    std::printf("%d functions as %s: summaries %.1f ms (%zu)\n", functions,
                cycle ? "one recursive group" : "a call chain", bench::thread_cpu_ms() - start,
                table.summaries.size());
  }
  return 0;
}
