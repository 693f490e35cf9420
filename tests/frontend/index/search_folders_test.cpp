// Which renders load each module, on random import graphs of two folders, against a walk of
// each render on its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "frontend/index/search_folders.hpp"
#include "support/index.hpp"

namespace {

using namespace vesk;

// Compares the answers of module_runs on generated projects with a slow prediction worked out from
// the plan alone. random_modules draws the plan, the test writes it out as Python files and
// analyses them, and walk follows the imports of one entry at a time. A module's position in the
// vector doubles as its file id, so plan and files have to stay in the same order. The predicted
// loads then tell for each module which renders reach it, from which folders, and which modules
// share a render with it.
struct Module {
  std::string folder;  // "" or "sub"
  int number = 0;      // the file is `m{number}.py` in its folder
  bool construct = false;
  std::vector<int> imports;  // `import m{k}`
};

// The seed fixes the result for a given standard library, so a failing trace can be run again. The
// list may be shorter than count, and an import may name a number no module has, or the module
// itself.
std::vector<Module> random_modules(std::mt19937& random) {
  std::uniform_int_distribution<int> sizes(2, 9);
  const int count = sizes(random);
  std::bernoulli_distribution in_sub(0.3), construct(0.3), edge(0.25);
  std::vector<Module> modules;
  std::set<std::pair<std::string, int>> taken;
  for (int k = 0; k < count; ++k) {
    // A few numbers twice, once in each folder, so that a render of `sub` finds its own first.
    std::uniform_int_distribution<int> numbers(0, count - 1);
    Module module{in_sub(random) ? "sub" : "", numbers(random), construct(random), {}};
    // Two entries for one path would be the same file, so a repeat is dropped. The first draw
    // cannot be a repeat, so at least one module remains.
    if (!taken.insert({module.folder, module.number}).second) continue;
    modules.push_back(module);
  }
  for (Module& module : modules) {
    for (int k = 0; k < count; ++k) {
      if (edge(random)) module.imports.push_back(k);
    }
  }
  return modules;
}

// The modules one render loads: from a render of `sub`, `import mK` finds `sub/mK.py` first.
std::set<std::size_t> walk(const std::vector<Module>& modules, std::size_t entry) {
  const auto find = [&](const std::string& folder, int number) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < modules.size(); ++i) {
      if (modules[i].folder == folder && modules[i].number == number) return i;
    }
    return std::nullopt;
  };
  // The folder searched first is that of the entry, not of the module doing the import. When
  // sub/m1.py is rendered and loads m2.py from the root, an import m3 in there still tries
  // sub/m3.py before m3.py.
  const std::string& folder = modules[entry].folder;
  std::set<std::size_t> seen{entry};
  std::vector<std::size_t> stack{entry};
  while (!stack.empty()) {
    const std::size_t i = stack.back();
    stack.pop_back();
    for (const int number : modules[i].imports) {
      std::optional<std::size_t> found;
      if (!folder.empty()) found = find(folder, number);
      if (!found) found = find("", number);
      // Marking a module when it is pushed keeps import cycles from looping. An import without a
      // file is passed over.
      if (found && seen.insert(*found).second) stack.push_back(*found);
    }
  }
  return seen;
}

TEST(ModuleRuns, RandomImportGraphsAgreeWithEachRenderWalkedAlone) {
  for (unsigned seed = 0; seed < 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const std::vector<Module> modules = random_modules(random);
    vesk::testing::Files files;
    for (const Module& module : modules) {
      std::string text;
      for (const int k : module.imports) text += "import m" + std::to_string(k) + "\n";
      if (module.construct) text += "class S:\n    def construct(self):\n        pass\n";
      files.emplace_back((module.folder.empty() ? "" : module.folder + "/") + "m" +
                             std::to_string(module.number) + ".py",
                         text);
    }
    const auto project = vesk::testing::analyze(files);
    const auto renders = frontend::index::module_runs(project.sources, project.index);

    // Rendered: what no import names or what defines `construct`, then in file order each
    // module no render loads yet.
    std::vector<bool> imported(modules.size(), false);
    // An import names a number without a folder, so import m1 marks both m1.py and sub/m1.py as
    // imported.
    for (const Module& module : modules) {
      for (std::size_t i = 0; i < modules.size(); ++i) {
        if (std::count(module.imports.begin(), module.imports.end(), modules[i].number) > 0)
          imported[i] = true;
      }
    }
    std::map<std::size_t, std::set<std::size_t>> loads;  // by render
    std::set<std::size_t> loaded;
    const auto render = [&](std::size_t entry) {
      loads[entry] = walk(modules, entry);
      loaded.insert(loads[entry].begin(), loads[entry].end());
    };
    for (std::size_t i = 0; i < modules.size(); ++i) {
      if (!imported[i] || modules[i].construct) render(i);
    }
    // Needs the first pass finished, and extends loaded as it goes: if m0 and m1 import each other
    // and are both left over, m0 becomes a render, loads m1, and m1 gets none of its own.
    for (std::size_t i = 0; i < modules.size(); ++i) {
      if (!loaded.contains(i)) render(i);
    }

    for (std::size_t i = 0; i < modules.size(); ++i) {
      std::vector<source::FileId> expected;
      std::set<std::string> folders;
      // The map is ordered by entry, so the expected renders come by rising file id.
      for (const auto& [entry, reached] : loads) {
        if (!reached.contains(i)) continue;
        expected.push_back(static_cast<source::FileId>(entry));
        folders.insert(modules[entry].folder);
      }
      const auto runs = renders.runs_of(static_cast<source::FileId>(i));
      EXPECT_EQ(std::vector<source::FileId>(runs.begin(), runs.end()), expected) << "file " << i;
      const auto written = renders.folders_of(static_cast<source::FileId>(i));
      // Where the module's own folder is the sole one, folders_of reports nothing. A root module
      // reached just from sub keeps {sub}, and one reached from both keeps both.
      if (folders == std::set<std::string>{modules[i].folder}) folders.clear();
      EXPECT_EQ(std::vector<std::string>(written.begin(), written.end()),
                std::vector<std::string>(folders.begin(), folders.end()))
          << "file " << i;
      for (std::size_t j = 0; j < modules.size(); ++j) {
        const bool shared = std::any_of(loads.begin(), loads.end(), [&](const auto& run) {
          return run.second.contains(i) && run.second.contains(j);
        });
        EXPECT_EQ(
            renders.share_a_run(static_cast<source::FileId>(i), static_cast<source::FileId>(j)),
            shared)
            << "files " << i << ", " << j;
      }
    }
  }
}

}  // namespace
