// Builds the project index and the name resolution of every .py file under a directory
// (site-packages skipped) on one thread, as the analysis does, and prints the time of each.
//   bench_index_names DIR [REPEATS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/build.hpp"
#include "knowledge/registry.hpp"
#include "source/source_file.hpp"
#include "util/pool.hpp"

namespace {

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [REPEATS]\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  vesk::util::init_worker_pool(0);
  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(argv[1])) {
    if (entry.path().extension() != ".py") continue;
    if (entry.path().string().find("site-packages") != std::string::npos) continue;
    paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<vesk::source::SourceInput> inputs;
  for (const auto& p : paths) inputs.push_back({p, std::nullopt});
  vesk::source::SourceManager sources;
  sources.root = argv[1];
  sources.load_all(inputs);

  const auto profile = vesk::knowledge::resolve_knowledge_profile("upstream_0_20");
  const auto names = profile.value().name_index();
  const std::vector<std::string> roots{"."};

  double best_index = 1e300, best_names = 1e300;
  std::size_t modules = 0, classes = 0, calls = 0;
  for (int i = 0; i < repeats; ++i) {
    auto start = std::chrono::steady_clock::now();
    const auto index = vesk::frontend::index::build_project_index(sources, roots, names);
    best_index = std::min(best_index, ms_since(start));
    start = std::chrono::steady_clock::now();
    const auto resolution = vesk::frontend::names::resolve_project_names(sources, index, names);
    best_names = std::min(best_names, ms_since(start));
    if (i == 0) {
      start = std::chrono::steady_clock::now();
      const auto uses = vesk::frontend::names::collect_call_uses(sources);
      const double uses_ms = ms_since(start);
      start = std::chrono::steady_clock::now();
      const auto tables = vesk::frontend::names::collect_module_names(sources);
      std::printf("of the names: call uses %.1f ms (%zu), module names %.1f ms\n", uses_ms, uses.size(),
                  ms_since(start));
    }
    modules = index.modules.size();
    classes = index.classes.size();
    calls = resolution.call_sites.size();
  }
  std::printf("%zu files, %zu modules, %zu classes, %zu call sites; best of %d: index %.1f ms, names %.1f ms, "
              "total %.1f ms\n",
              sources.files.size(), modules, classes, calls, repeats, best_index, best_names,
              best_index + best_names);
  return 0;
}
