// Builds the project index and the name resolution of every .py file under a directory
// (site-packages skipped) on one thread, and prints the wall-clock and
// thread CPU time of each (the CPU time is the figure to trust on a busy machine), and the
// resident memory that the index and the name resolution hold once built; then the wall-clock
// times of both on the worker pool, as the check run builds them.
//   bench_index_names DIR [REPEATS] [--serial]   (--serial: skip the runs on the pool)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/index/build.hpp"
#include "knowledge/registry.hpp"
#include "measure.hpp"
#include "source/source_file.hpp"
#include "util/pool.hpp"

namespace {

using vesk::bench::resident_mib;
using vesk::bench::thread_cpu_ms;

struct Clock {
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  double cpu = thread_cpu_ms();

  // {wall ms, cpu ms} since construction.
  std::pair<double, double> elapsed() const {
    return {
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count(),
        thread_cpu_ms() - cpu};
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [REPEATS]\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const bool serial_only = argc > 3 && std::string_view(argv[3]) == "--serial";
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

  for (int i = 0; i < repeats; ++i) {
    const double resident_before = resident_mib();
    const Clock index_clock;
    const auto index = vesk::frontend::index::build_project_index(sources, roots, names);
    const auto [index_wall, index_cpu] = index_clock.elapsed();
    const Clock names_clock;
    const auto resolution = vesk::frontend::names::resolve_project_names(sources, index, names);
    const auto [names_wall, names_cpu] = names_clock.elapsed();
    const double resident_added = resident_mib() - resident_before;
    if (serial_only) {
      std::printf(
          "run %d: index %.0f ms (cpu %.0f), names %.0f ms (cpu %.0f), total %.0f ms (cpu %.0f); "
          "resident +%.0f MiB\n",
          i + 1, index_wall, index_cpu, names_wall, names_cpu, index_wall + names_wall,
          index_cpu + names_cpu, resident_added);
      continue;
    }
    const Clock parallel_clock;
    const auto parallel_index =
        vesk::frontend::index::build_project_index(sources, roots, names, true);
    const auto [parallel_index_wall, parallel_index_cpu] = parallel_clock.elapsed();
    const Clock parallel_names_clock;
    const auto parallel =
        vesk::frontend::names::resolve_project_names(sources, parallel_index, names, true);
    const auto [parallel_wall, parallel_cpu] = parallel_names_clock.elapsed();
    const bool same = parallel_index == index && parallel == resolution;
    std::printf(
        "run %d: %zu files, %zu modules, %zu classes, %zu call sites; index %.0f ms (cpu %.0f), "
        "names %.0f ms "
        "(cpu %.0f), total %.0f ms (cpu %.0f); resident +%.0f MiB; on the pool: index %.0f ms, "
        "names %.0f ms%s\n",
        i + 1, sources.files.size(), index.modules.size(), index.classes.size(),
        resolution.call_sites.size(), index_wall, index_cpu, names_wall, names_cpu,
        index_wall + names_wall, index_cpu + names_cpu, resident_added, parallel_index_wall,
        parallel_wall, same ? "" : " (DIFFERS)");
  }
  return 0;
}
