// Times the whole `vesk check --no-cache --format json` of one file whose module-level helpers
// form a tree, level by level, each run in a child process of its own: helpers h0 .. h{L-1}
// each call the next three times, each call followed by an updater on the helper's own dot and
// a play fading that dot in, then a wait; the last helper adds and plays its dot; construct
// calls h0. A level triples the inlined calls, the plays and the registrations, so the cost
// should grow about three times a level. Prints CPU time over all threads, peak resident
// memory and the ratio of each level to the one before.
//   bench_helper_trees [--from L] [--to L] [--repeat R] [--write DIR]
//   (levels 5 to 7 by default; of R runs at each level the one of median CPU time counts,
//   default 3; --write DIR only writes DIR/levels-L/s.py for each level, to time any binary)
//
// Callgrind, whole `vesk check --no-cache`, levels 5 / 6 / 7: 136, 398, 1,184 million
// instructions (x2.9, x3.0). The build before stood at 25.3 s of CPU for level 7: its cost
// model proved each registration at every play once a helper's plays came out of their
// entries' order, MLC111's host walk read every call's plays at each snapshot of a helper's
// statement, and each add of a member shown again walked the whole family.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "check_child.hpp"

namespace {

std::string helper_tree(int levels) {
  std::string text = "from manim import *\n\n";
  for (int k = 0; k < levels; ++k) {
    const std::string next = "h" + std::to_string(k + 1);
    text += "def h" + std::to_string(k) + "(s, m):\n";
    for (int call = 0; call < 3; ++call) {
      text += "    " + next +
              "(s, Dot()); m.add_updater(lambda x, dt: x.shift(dt * RIGHT)); "
              "s.play(FadeIn(m), run_time=0.5)\n";
    }
    text += "    s.wait(0.1)\n";
  }
  text += "def h" + std::to_string(levels) + "(s, m):\n";
  text += "    s.add(m); s.play(FadeIn(m), run_time=0.5)\n\n";
  text += "class T(Scene):\n    def construct(self):\n        h0(self, Dot())\n";
  return text;
}

void write_level(const std::filesystem::path& dir, int levels) {
  std::filesystem::create_directories(dir);
  std::ofstream out(dir / "s.py", std::ios::binary);
  out << helper_tree(levels);
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", (dir / "s.py").c_str());
    std::exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int from = 5;
  int to = 7;
  int repeat = 3;
  std::string write;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--from") == 0 && i + 1 < argc) {
      from = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--to") == 0 && i + 1 < argc) {
      to = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--write") == 0 && i + 1 < argc) {
      write = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: bench_helper_trees [--from L] [--to L] [--repeat R] [--write DIR]\n");
      return 2;
    }
  }
  if (!write.empty()) {
    for (int levels = from; levels <= to; ++levels)
      write_level(std::filesystem::path(write) / ("levels-" + std::to_string(levels)), levels);
    return 0;
  }
  const auto root = std::filesystem::temp_directory_path() /
                    ("vesk-helper-trees-" + std::to_string(static_cast<long>(getpid())));
  std::printf("%6s %10s %10s %9s %5s\n", "levels", "cpu ms", "ratio", "peak MB", "exit");
  double before = 0;
  for (int levels = from; levels <= to; ++levels) {
    const auto dir = root / std::to_string(levels);
    write_level(dir, levels);
    std::vector<vesk::bench::Run> runs;
    for (int r = 0; r < repeat; ++r)
      runs.push_back(vesk::bench::check_in_child(dir, 0, {"--no-cache"}));
    std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.cpu_ms < b.cpu_ms; });
    const vesk::bench::Run run = runs[runs.size() / 2];
    if (before > 0) {
      std::printf("%6d %10.0f %10.2f %9.1f %5d\n", levels, run.cpu_ms, run.cpu_ms / before,
                  run.peak_mb, run.exit_code);
    } else {
      std::printf("%6d %10.0f %10s %9.1f %5d\n", levels, run.cpu_ms, "", run.peak_mb,
                  run.exit_code);
    }
    std::fflush(stdout);
    before = run.cpu_ms;
  }
  std::filesystem::remove_all(root);
  return 0;
}
