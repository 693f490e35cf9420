// Times the whole `vesk check --format json` of the projects of bench/growth_project.hpp at a
// size and at twice that size, each run in a child process of its own, and prints wall time,
// CPU time over all threads, peak resident memory and the ratios of each run to the one before:
// near 2 where the cost grows linearly, 4 where it grows with the square.
//   bench_growth_shapes [--scale F] [--threads N] [--doublings D] [--repeat R] [--only TEXT]
//                       [--binary PATH]
//   (sizes multiplied by F, default 1; N worker threads, default one a core; D doublings of
//   each size, default 1; of R runs at each size the one of median CPU time counts, default 1;
//   only the shapes whose name begins with TEXT; PATH: run that `vesk` executable instead of
//   this build, to pair the figures with another build's; with N it is held to N processors)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "check_child.hpp"
#include "growth_project.hpp"

namespace {

using vesk::bench::check_in_child;
using vesk::bench::GrowthShape;
using vesk::bench::Run;

}  // namespace

int main(int argc, char** argv) {
  double scale = 1;
  std::size_t threads = 0;
  int doublings = 1;
  int repeat = 1;
  std::string only;
  std::string binary;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc) {
      scale = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = static_cast<std::size_t>(std::atol(argv[++i]));
    } else if (std::strcmp(argv[i], "--doublings") == 0 && i + 1 < argc) {
      doublings = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
      only = argv[++i];
    } else if (std::strcmp(argv[i], "--binary") == 0 && i + 1 < argc) {
      binary = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: bench_growth_shapes [--scale F] [--threads N] [--doublings D] "
                   "[--repeat R] [--only TEXT] [--binary PATH]\n");
      return 2;
    }
  }
  struct Case {
    GrowthShape shape;
    int size;
    std::vector<std::string> extra;
    std::string_view label = {};  // after the shape's name, for a second run of one shape
  };
  // At the default floor MLP219, whose findings on the updater shape list n²/2 plays between
  // them, builds none. The scenes of many files run without the cache, as a first run would.
  // MLP215 reports each dot shown one after another as a moving member of every later play:
  // n²/2 related locations, so that shape grows with the square in its report alone (callgrind,
  // with it: 256, 863, 3,156, 11,972 million instructions at 200, 400, 800, 1,600 dots, about
  // 9,000 a related location at every size). Without MLP215 ("updaters shown, no MLP215") it
  // grows about twice a doubling: 65, 125, 254, 539 million. What is left above twice is the
  // interpreter's set of objects its family walks reached, copied whole at every add.
  // With the updater bound at module level ("updaters shown, module U") no wait finds a certain
  // time-based updater early, so each wait looks only at the objects changed since the last:
  // 229, 458, 938 million at 800, 1,600, 3,200 dots, where a look at every object gave 308,
  // 786, 2,269 million.
  // A dot given one more updater before each of its waits, under MLC111 alone ("updater, wait,
  // MLC111"; callgrind, million instructions at 1,000, 2,000, 4,000, 8,000 updaters): 85, 164,
  // 322, 646. They were 233, 755, 2,684, 10,090 while the rule's walk united the dot's whole
  // updater set into what it carried while shown at every snapshot, and each wait classified
  // all of the dot's updaters where the first decides; 8e5db9c: 94, 210, 531, 1,533.
  // The same dot with each updater taken off and given again after its wait ("updater
  // re-added, MLC111"), and a group shown empty that is given one dot with an updater before
  // each wait ("group of updaters, MLC111"), callgrind, million instructions: 173, 340, 686,
  // 1,381 at 1,000 to 8,000 updaters, and 371, 761, 1,554, 3,210 at 2,000 to 16,000 dots; peak
  // 38, 51, 76, 128 MB and 51, 82, 140, 263 MB. While each removal and each member given to
  // the group copied the object's whole set, both grew with the square: 14.1 s and 3,073 MB at
  // 8,000 updaters, 27.3 s and 3,656 MB at 16,000 dots.
  const Case cases[] = {{GrowthShape::StarChain, 500, {}},
                        {GrowthShape::StarCycle, 250, {}},
                        {GrowthShape::ClassChain, 3000, {}},
                        {GrowthShape::ClassChainSuper, 1500, {}},
                        {GrowthShape::NestedGroups, 5000, {}},
                        {GrowthShape::UpdaterWaits, 2000, {}},
                        {GrowthShape::UpdaterWaits, 1000, {"--no-cache", "--select", "MLC111"},
                         ", MLC111"},
                        {GrowthShape::UpdaterReadded, 1000, {"--no-cache", "--select", "MLC111"},
                         ", MLC111"},
                        {GrowthShape::GroupUpdaters, 2000, {"--no-cache", "--select", "MLC111"},
                         ", MLC111"},
                        {GrowthShape::UpdaterFiles, 4000, {"--no-cache"}},
                        {GrowthShape::UpdaterCommon, 4000, {"--no-cache"}},
                        {GrowthShape::UpdatersShown, 200, {"--no-cache"}},
                        {GrowthShape::UpdatersShown,
                         200,
                         {"--no-cache", "--ignore", "MLP215"},
                         ", no MLP215"},
                        {GrowthShape::UpdatersShownTop,
                         200,
                         {"--no-cache", "--ignore", "MLP215"},
                         ", no MLP215"},
                        {GrowthShape::UpdatersListed, 800, {"--no-cache"}},
                        {GrowthShape::UpdatersNextTo, 800, {"--no-cache"}},
                        {GrowthShape::UpdatersFadedIn, 200, {"--no-cache"}},
                        {GrowthShape::HelperChain, 1000, {"--no-cache"}},
                        // Every rule at the lowest floor, so MLP219 looks at each updater
                        // (callgrind, one thread, million instructions): dots shown with a
                        // module-level updater 456, 935, 1,926 at 1,600, 3,200, 6,400 (1,613
                        // and 5,623 at 1,600 and 3,200 while MLP219 walked the later plays of
                        // every registration); kept next to an anchor 488, 999, 2,057 (MLC112
                        // also looked at each updater at each wait); foreground dots 130, 257,
                        // 521, 1,063 at 400 to 3,200 (315, 1,026, 3,728, 14,398 while each
                        // play's membership was built whole); images 120, 237, 476, 968 (155,
                        // 376, 1,029, 3,180 while each play looked at every image).
                        {GrowthShape::UpdatersShownTop,
                         1600,
                         {"--no-cache", "--min-confidence", "low"},
                         ", all low"},
                        {GrowthShape::UpdatersShownNextTo,
                         1600,
                         {"--no-cache", "--min-confidence", "low"},
                         ", all low"},
                        {GrowthShape::ForegroundPlayed, 400, {"--no-cache", "--min-confidence", "low"}},
                        {GrowthShape::ImagesPlayed, 400, {"--no-cache", "--min-confidence", "low"}}};
  const auto root = std::filesystem::temp_directory_path() /
                    ("vesk-growth-" + std::to_string(static_cast<long>(getpid())));
  std::printf("%-28s %6s %10s %10s %9s %5s\n", "shape", "size", "wall ms", "cpu ms", "peak MB",
              "exit");
  for (const Case& c : cases) {
    const std::string name = std::string(vesk::bench::growth_shape_name(c.shape)) +
                             std::string(c.label);
    if (!name.starts_with(only)) continue;
    Run before;
    for (int k = 0; k <= doublings; ++k) {
      const int size = static_cast<int>(c.size * scale) << k;
      const auto dir = root / (std::to_string(static_cast<int>(c.shape)) + "-" + std::to_string(size));
      vesk::bench::write_growth_project(dir, c.shape, size);
      std::vector<Run> runs;
      for (int r = 0; r < repeat; ++r) {
        // Every repeat is a first run: a cache left by the one before would make it a hit.
        std::filesystem::remove_all(dir / ".vesk-cache");
        runs.push_back(check_in_child(dir, threads, c.extra, binary));
      }
      std::sort(runs.begin(), runs.end(),
                [](const Run& a, const Run& b) { return a.cpu_ms < b.cpu_ms; });
      const Run run = runs[runs.size() / 2];
      std::printf("%-28s %6d %10.0f %10.0f %9.1f %5d\n", name.c_str(), size, run.wall_ms,
                  run.cpu_ms, run.peak_mb, run.exit_code);
      if (k > 0) {
        std::printf("%-28s %6s %10.2f %10.2f %9.2f\n", "  ratio", "x2",
                    run.wall_ms / before.wall_ms, run.cpu_ms / before.cpu_ms,
                    run.peak_mb / before.peak_mb);
      }
      before = run;
      std::filesystem::remove_all(dir);
    }
  }
  std::filesystem::remove_all(root);
  return 0;
}
