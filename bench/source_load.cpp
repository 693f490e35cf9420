// Loads every .py file under a directory (site-packages skipped) through SourceManager::load_all
// and prints the time, the token count and the peak resident memory.
//   bench_source_load DIR [THREADS]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "source/source_file.hpp"
#include "util/pool.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [THREADS]\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  vesk::util::init_worker_pool(argc > 2 ? std::size_t(std::atoi(argv[2])) : 0);
  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(argv[1])) {
    if (entry.path().extension() != ".py") continue;
    // The search covers the whole path, DIR included, so a DIR that itself lies under
    // site-packages yields no files.
    if (entry.path().string().find("site-packages") != std::string::npos) continue;
    paths.push_back(entry.path());
  }
  // Puts the inputs in an order that does not depend on how the file system lists them.
  std::sort(paths.begin(), paths.end());
  std::vector<vesk::source::SourceInput> inputs;
  for (const auto& p : paths) inputs.push_back({p, std::nullopt});

  vesk::source::SourceManager manager;
  manager.root = argv[1];
  // Only load_all is timed; the directory walk, the sorting and the start of the pool are already
  // done.
  const auto start = std::chrono::steady_clock::now();
  manager.load_all(inputs);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

  std::size_t bytes = 0, tokens = 0, failed = 0;
  for (const auto& f : manager.files) {
    bytes += f.text.size();
    tokens += f.tokens.size();
    // A file that failed to load still counts in the number of files, and its text and tokens in
    // the sums.
    failed += f.load_error ? 1 : 0;
  }
  rusage usage{};
  // Linux gives ru_maxrss in KiB, hence the division by 1024 for MiB. It is the peak of the whole
  // process so far, not of the load alone.
  getrusage(RUSAGE_SELF, &usage);
  std::printf(
      "%zu files, %zu text bytes, %zu tokens, %zu unanalyzable, %.1f ms, peak RSS %.1f MiB\n",
      manager.files.size(), bytes, tokens, failed, ms, double(usage.ru_maxrss) / 1024.0);
  return 0;
}
