// The analysis cache of `vesk check`: the same project checked without the cache, then cold
// (nothing stored), warm (unchanged: the stored whole-project result) and after one edited file
// (the other components reused), each timed in this process (wall and CPU over all threads)
// and, with --binary, warm again as a whole process of the real executable.
//   bench_check_cache --generated [--packages N] [--files N] [--statements N]
//                                          independent packages, one scene a file of N statements
//   bench_check_cache --gallery MANIM_PACKAGE_DIR                Manim's documentation gallery
//   bench_check_cache --project DIR                              a copy of DIR
//   ... [--binary PATH/vesk] [--repeat N] [--keep]   (--keep: the project stays, and is named)
// Projects are written or copied into a temporary directory: the cache writes under the root.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../tools/gallery.hpp"
#include "application/check_run.hpp"
#include "scene_project.hpp"

namespace fs = std::filesystem;

// Times one project directory through a fixed sequence of checks and prints a row for each. main
// fills a TempDir from the chosen source, settles which file will be edited, then calls run with
// and without the cache. The steps share state through that directory: each cached run starts from
// what the earlier ones left on disk, so their order is part of the measurement. Timing carries
// the figures from run, best_of and run_binary to print and to the closing ratios.
extern char** environ;

namespace {

// RUSAGE_SELF sums user and system time over all threads of the process, so a difference of two
// readings can exceed the wall time when workers run in parallel.
double process_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Seconds and microseconds both become milliseconds: 1 s and 250000 us give 1250.
  const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// RUSAGE_CHILDREN counts a child only once it has been waited for, so the closing reading must
// come after waitpid.
double children_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Owns the project directory for the whole of main. keep is set after construction and is read
// only by the destructor.
struct TempDir {
  fs::path root;
  bool keep = false;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vesk-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer, and root can be taken
    // from pattern only afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    root = pattern;
  }
  ~TempDir() {
    if (keep) return;
    std::error_code ignored;
    // The error_code overload reports failure without throwing, which a destructor must not do.
    fs::remove_all(root, ignored);
  }
};

// Packages of files that import only their own package: one cache component each.
void write_packages(const fs::path& root, int packages, int files_per_package, int statements) {
  vesk::bench::detail::write_file(root / "pyproject.toml", "[tool.vesk]\n");
  for (int p = 0; p < packages; ++p) {
    const std::string package = "pkg" + std::to_string(p);
    fs::create_directories(root / package);
    vesk::bench::detail::write_file(root / package / "__init__.py", "");
    vesk::bench::detail::write_file(root / package / "helpers.py", vesk::bench::detail::kHelpers);
    // Two of the package's files are already written, __init__.py and helpers.py, so 10 files give
    // part0 to part7.
    for (int f = 0; f + 2 < files_per_package; ++f) {
      std::string text = "from manim import *\n\nfrom " + package + " import helpers\nfrom " +
                         package + ".helpers import BaseScene\n";
      // Numbers are unique over the whole project because f stays below files_per_package: with 10
      // files, package 0 has Scene0 to Scene7 and package 1 starts at Scene10. The number also
      // varies the body of each scene.
      const int scene = p * files_per_package + f;
      text += "\n\nclass Scene" + std::to_string(scene) + "(BaseScene):\n    def construct(self):\n";
      text += vesk::bench::detail::Body(static_cast<std::uint64_t>(scene) + 1, statements).write();
      vesk::bench::detail::write_file(root / package / ("part" + std::to_string(f) + ".py"), text);
    }
  }
}

// One printed row; the CPU figure covers all threads, the wall figure is elapsed time.
struct Timing {
  double wall_ms = 0;
  double cpu_ms = 0;
  std::size_t findings = 0;
};

Timing run(const fs::path& root, bool no_cache) {
  vesk::application::CheckArgs args;
  args.paths = {root};
  args.format = vesk::reporting::OutputFormat::Concise;
  args.no_cache = no_cache;
  const double cpu = process_cpu_ms();
  const auto start = std::chrono::steady_clock::now();
  auto result = vesk::application::run_check(args);
  // Finishing the check falls inside the timed span, so its work counts towards the figures;
  // printing the warnings comes after the wall clock has stopped.
  if (result.ok()) vesk::application::finish_check(result.value());
  const auto end = std::chrono::steady_clock::now();
  if (!result.ok()) {
    std::fprintf(stderr, "check failed\n");
    std::exit(1);
  }
  for (const auto& warning : result.value().warnings) std::fprintf(stderr, "warning: %s\n", warning.c_str());
  return {std::chrono::duration<double, std::milli>(end - start).count(), process_cpu_ms() - cpu,
          result.value().diagnostics.size()};
}

// The real executable, warm, as a user runs it: the best of `repeat` runs.
Timing run_binary(const fs::path& binary, const fs::path& root, int repeat) {
  // Starts above any real time so that the first run replaces both. The minima are taken
  // separately and may come from different runs. findings stays 0, since the child's output is
  // discarded.
  Timing best{1e18, 1e18, 0};
  for (int i = 0; i < repeat; ++i) {
    std::vector<std::string> args{binary.string(), "check", "--format", "concise", root.string()};
    std::vector<char*> argv;
    // argv points into the strings of args, which must stay alive and unchanged until the spawn;
    // the list ends with a null pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const double cpu = children_cpu_ms();
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      std::perror("posix_spawn");
      std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    best.wall_ms = std::min(best.wall_ms, std::chrono::duration<double, std::milli>(end - start).count());
    best.cpu_ms = std::min(best.cpu_ms, children_cpu_ms() - cpu);
  }
  return best;
}

void print(const char* name, const Timing& t) {
  std::printf("%-22s wall %9.1f ms   cpu %9.1f ms   findings %zu\n", name, t.wall_ms, t.cpu_ms,
              t.findings);
}

// Each repeat runs with the cache allowed, so the result is warm only if an earlier run has stored
// one. Wall and CPU minima are independent; findings is that of the last run.
Timing best_of(int repeat, const fs::path& root) {
  Timing best{1e18, 1e18, 0};
  for (int i = 0; i < repeat; ++i) {
    const Timing t = run(root, false);
    best.wall_ms = std::min(best.wall_ms, t.wall_ms);
    best.cpu_ms = std::min(best.cpu_ms, t.cpu_ms);
    best.findings = t.findings;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  bool generated = false;
  int packages = 100;
  int files = 10;
  int statements = 300;
  int repeat = 5;
  bool keep = false;
  std::optional<fs::path> gallery, project, binary;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Captures i by reference and advances it, so the loop does not read the value again as an
    // option.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--generated") generated = true;
    else if (arg == "--packages") packages = std::stoi(next());
    else if (arg == "--files") files = std::stoi(next());
    else if (arg == "--statements") statements = std::stoi(next());
    else if (arg == "--repeat") repeat = std::stoi(next());
    else if (arg == "--gallery") gallery = next();
    else if (arg == "--project") project = next();
    else if (arg == "--binary") binary = next();
    else if (arg == "--keep") keep = true;
    else {
      std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  TempDir dir;
  dir.keep = keep;
  if (keep) std::printf("project: %s\n", dir.root.c_str());
  fs::path edited;
  // The first source set wins: --generated, then --gallery, then --project.
  if (generated) {
    write_packages(dir.root, packages, files, statements);
    edited = dir.root / "pkg0" / "part0.py";
  } else if (gallery) {
    auto examples = vesk::tools::extract_gallery(*gallery);
    if (!examples.ok() || !vesk::tools::write_gallery(examples.value(), dir.root).ok()) {
      std::fprintf(stderr, "cannot write the gallery\n");
      return 1;
    }
  } else if (project) {
    fs::copy(*project, dir.root, fs::copy_options::recursive);
  } else {
    std::fprintf(stderr, "--generated, --gallery DIR or --project DIR\n");
    return 2;
  }
  if (edited.empty()) {
    std::vector<fs::path> python;
    for (const auto& entry : fs::recursive_directory_iterator(dir.root)) {
      if (entry.path().extension() == ".py") python.push_back(entry.path());
    }
    // Directory iteration has no specified order; sorting makes the edited file the same one each
    // time.
    std::sort(python.begin(), python.end());
    if (python.empty()) return 1;
    edited = python.back();
  }

  print("uncached", run(dir.root, true));
  // Must be the first run with the cache enabled, and is done once, because a repeat would find
  // the stored result.
  const Timing cold = run(dir.root, false);
  print("cold (storing)", cold);
  const Timing warm = best_of(repeat, dir.root);
  print("warm (whole project)", warm);
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // next run. A comment changes the file's bytes but not what its code does.
  std::ofstream(edited, std::ios::app) << "\n# edited\n";
  // Run once for the same reason as the cold run: a second pass would see an unchanged project.
  const Timing edit = run(dir.root, false);
  print("one file edited", edit);
  // The two ratios point opposite ways: cold 800 ms, warm 20 ms and edit 200 ms print 40.0x and
  // 0.25.
  std::printf("cold / warm %.1fx (cpu %.1fx)   one edit / cold %.2f (cpu %.2f)\n",
              cold.wall_ms / warm.wall_ms, cold.cpu_ms / warm.cpu_ms, edit.wall_ms / cold.wall_ms,
              edit.cpu_ms / cold.cpu_ms);
  if (binary) print("warm, the executable", run_binary(*binary, dir.root, repeat));
  return 0;
}
