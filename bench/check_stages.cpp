// Runs the front-end stages of `vesk check` over a project directory one after another, as the
// check run does, and prints each stage's wall time and the resident memory after it: discovery
// and the pre-read on their own, setup (configuration, discovery, pre-read), loading, the per-file
// front-end findings, and the project index with name resolution. The last stage can be left out to
// see the front end alone.
//   bench_check_stages PROJECT_DIR [--threads N] [--no-index] [--repeat N]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/discovery.hpp"
#include "analysis/load_project.hpp"
#include "config/loader.hpp"
#include "frontend/features.hpp"
#include "frontend/index/build.hpp"
#include "reporting/suppressions.hpp"
#include "source/source_file.hpp"
#include "util/pool.hpp"

namespace {

double resident_mb() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0, resident = 0;
  statm >> size >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1e6;
}

double peak_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) * 1024.0 / 1e6;
}

struct Stage {
  const char* name;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  ~Stage() {
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("  %-10s %8.1f ms   resident %7.1f MB   peak %7.1f MB\n", name, ms, resident_mb(),
                peak_mb());
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROJECT_DIR [--threads N] [--no-index] [--repeat N]\n",
                 argv[0]);
    return 2;
  }
  std::size_t threads = 0;
  bool with_index = true;
  int repeat = 1;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
      threads = std::size_t(std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--no-index") == 0)
      with_index = false;
    else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
      repeat = std::max(1, std::atoi(argv[++i]));
  }
  vesk::util::init_worker_pool(threads);

  for (int run = 0; run < repeat; ++run) {
    const auto total_start = std::chrono::steady_clock::now();
    std::printf("run %d\n", run + 1);
    const std::vector<std::filesystem::path> paths{argv[1]};
    std::optional<vesk::analysis::LoadedProject> setup;
    {
      // Discovery and the pre-read alone, then the whole setup again for the later stages.
      auto inputs = vesk::config::loader::resolve_inputs(paths);
      auto root = vesk::config::loader::find_project_root(inputs.value());
      std::vector<std::filesystem::path> files;
      {
        Stage stage{"discovery"};
        files = vesk::application::discover_python_files(inputs.value(), root.value(), {}).value();
      }
      {
        Stage stage{"pre-read"};
        auto read = vesk::analysis::pre_read_sources(files);
      }
    }
    {
      Stage stage{"setup"};
      auto prepared = vesk::analysis::prepare_project(paths, {});
      if (!prepared.ok()) {
        std::fprintf(stderr, "setup failed\n");
        return 1;
      }
      setup.emplace(std::move(prepared).value());
    }
    std::size_t source_bytes = 0;
    for (const auto& input : setup->pre_read) source_bytes += input.bytes ? input.bytes->size() : 0;
    {
      Stage stage{"load"};
      vesk::analysis::load_sources(*setup, /*keep_pre_read=*/false);
    }
    const vesk::source::SourceManager& sources = setup->sources;
    std::size_t findings = 0;
    {
      Stage stage{"front-end"};
      const std::string_view target = setup->config.target_python;
      auto per_file =
          vesk::util::parallel_map(sources.files, [&](const vesk::source::SourceFile& file) {
            std::size_t count = file.load_error ? 1 : 0;
            count += vesk::frontend::features::gate_syntax(file, target).size();
            count += vesk::reporting::suppressions::parse_suppressions(file).diagnostics.size();
            return count;
          });
      for (std::size_t n : per_file) findings += n;
    }
    if (with_index) {
      Stage stage{"index"};
      auto built = vesk::frontend::index::build_index_and_names(sources, setup->config.source_roots,
                                                                setup->profile.name_index());
      (void)built;
    }
    std::size_t text = 0, tokens = 0, tree = 0, comments = 0;
    for (const auto& file : sources.files) {
      text += file.text.size();
      tokens += file.tokens.size();
      comments += file.comments.size();
      if (file.module) tree += file.module->memory_used();
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - total_start)
            .count();
    std::printf(
        "  total %.1f ms; %zu files, %.1f MB read, %.1f MB text, %zu tokens (%.1f MB), %zu "
        "comments, "
        "trees %.1f MB used, %zu front-end findings\n",
        ms, sources.files.size(), double(source_bytes) / 1e6, double(text) / 1e6, tokens,
        double(tokens * sizeof(vesk::python::Token)) / 1e6, comments, double(tree) / 1e6, findings);
  }
  return 0;
}
