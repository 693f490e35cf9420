// Runs the stages of `vesk check` over a project directory one after another, as the check run
// does, and prints each stage's wall time and the resident and peak memory after it: discovery
// and the pre-read on their own, setup (configuration, discovery, pre-read), loading, the per-file
// front-end findings, the project index with name resolution, then the checks of every
// implemented rule (also those off by default) on the check run's path: the semantic pass with
// the checks that run scene by scene, then the cost facts and the other checks.
// `--front-end` stops after the index, `--no-index` before it.
// With `--generated` the project is a synthetic one (bench/scene_project.hpp) written into a
// temporary directory, with `--gallery` Manim's documentation gallery (tools/gallery.hpp, the
// examples in the docstrings under MANIM_PACKAGE_DIR); PROJECT_DIR is then left out.
//   bench_check_stages PROJECT_DIR [--threads N] [--front-end] [--no-index] [--repeat N]
//   bench_check_stages --generated [--scenes N] [--statements N] [--threads N] ...
//   bench_check_stages --gallery MANIM_PACKAGE_DIR [--threads N] ...
// The peak after the index is the front end's own: nothing later has run yet in the first run.
// On a busy machine the wall times of the parallel stages measure the other processes; compare
// the cpu columns, or run the bench at real-time priority (`chrt -f 1`, as root).
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "analysis/discovery.hpp"
#include "analysis/load_project.hpp"
#include "analysis/project_analysis.hpp"
#include "application/check_analysis.hpp"
#include "config/loader.hpp"
#include "frontend/features.hpp"
#include "frontend/index/build.hpp"
#include "reporting/suppressions.hpp"
#include "rules/registry.hpp"
#include "rules/selection.hpp"
#include "../tools/gallery.hpp"
#include "scene_project.hpp"
#include "source/source_file.hpp"
#include "util/pool.hpp"
#include "util/prefault.hpp"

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

// User and system CPU time of the whole process, all threads, in milliseconds.
double process_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Wall time, CPU time over all threads (on a busy machine the wall time of a parallel stage
// says more about the other processes than about the stage) and memory of one stage.
struct Stage {
  const char* name;
  double* ms_out = nullptr;
  double* peak_out = nullptr;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  double cpu_start = process_cpu_ms();
  ~Stage() {
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double peak = peak_mb();
    if (ms_out != nullptr) *ms_out = ms;
    if (peak_out != nullptr) *peak_out = peak;
    std::printf("  %-10s %8.1f ms   cpu %8.1f ms   resident %7.1f MB   peak %7.1f MB\n", name, ms,
                process_cpu_ms() - cpu_start, resident_mb(), peak);
  }
};

// A directory of its own under the system's temporary directory, removed at the end.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vesk-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    path = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

int main(int argc, char** argv) {
  vesk::util::retain_freed_pages();  // as the vesk executable does
  vesk::util::allocate_in_huge_pages();
  std::size_t threads = 0;
  bool with_index = true;
  bool front_end_only = false;
  bool generated = false;
  vesk::bench::SceneProjectShape shape;
  int repeat = 1;
  std::optional<std::filesystem::path> project;
  std::optional<std::filesystem::path> gallery;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
      threads = std::size_t(std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--no-index") == 0)
      with_index = false;
    else if (std::strcmp(argv[i], "--front-end") == 0)
      front_end_only = true;
    else if (std::strcmp(argv[i], "--generated") == 0)
      generated = true;
    else if (std::strcmp(argv[i], "--gallery") == 0 && i + 1 < argc)
      gallery = argv[++i];
    else if (std::strcmp(argv[i], "--scenes") == 0 && i + 1 < argc)
      shape.scenes = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--statements") == 0 && i + 1 < argc)
      shape.statements = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
      repeat = std::max(1, std::atoi(argv[++i]));
    else if (argv[i][0] != '-' && !project)
      project = argv[i];
  }
  if (int(generated) + int(gallery.has_value()) + int(project.has_value()) != 1) {
    std::fprintf(stderr,
                 "usage: %s (PROJECT_DIR | --generated [--scenes N] [--statements N] | "
                 "--gallery MANIM_PACKAGE_DIR) "
                 "[--threads N] [--front-end] [--no-index] [--repeat N]\n",
                 argv[0]);
    return 2;
  }
  std::optional<TempDir> temp;
  if (generated) {
    temp.emplace();
    vesk::bench::write_scene_project(temp->path, shape);
    project = temp->path;
    std::printf("generated project: %d scene classes of %d statements\n", shape.scenes,
                shape.statements);
  } else if (gallery) {
    temp.emplace();
    auto modules = vesk::tools::extract_gallery(*gallery);
    if (modules.ok()) {
      if (auto written = vesk::tools::write_gallery(modules.value(), temp->path); !written.ok())
        modules = vesk::make_err(std::move(written).error());
    }
    if (!modules.ok()) {
      std::fprintf(stderr, "gallery: %s\n", modules.error().c_str());
      return 1;
    }
    project = temp->path;
    std::printf("gallery project: %zu examples\n", modules.value().size());
  }
  vesk::util::init_worker_pool(threads);
  const bool whole_check = with_index && !front_end_only;

  for (int run = 0; run < repeat; ++run) {
    const auto total_start = std::chrono::steady_clock::now();
    std::printf("run %d\n", run + 1);
    const std::vector<std::filesystem::path> paths{*project};
    std::optional<vesk::analysis::LoadedProject> setup;
    {
      // Discovery and the pre-read alone, then the whole setup again for the later stages.
      auto inputs = vesk::config::loader::resolve_inputs(paths);
      auto root = vesk::config::loader::find_project_root(inputs.value());
      std::vector<std::filesystem::path> files;
      {
        Stage stage{"discovery"};
        files = vesk::analysis::discover_python_files(inputs.value(), root.value(), {}).value();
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
    double load_ms = 0, front_ms = 0, index_ms = 0, semantic_ms = 0, rules_ms = 0;
    double front_peak = 0, check_peak = 0;
    {
      Stage stage{"load", &load_ms, &front_peak};
      vesk::analysis::load_sources(*setup, /*keep_pre_read=*/false);
    }
    const vesk::source::SourceManager& sources = setup->sources;
    std::size_t findings = 0;
    {
      Stage stage{"front-end", &front_ms, &front_peak};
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
    std::optional<vesk::analysis::ProjectAnalysis> analysis;
    std::size_t scenes = 0, rule_findings = 0;
    if (with_index) {
      std::optional<Stage> stage;
      stage.emplace("index", &index_ms, &front_peak);
      auto [names, index] = vesk::frontend::index::build_index_and_names(
          sources, setup->config.source_roots, setup->profile.name_index());
      stage.reset();
      if (whole_check) {
        std::vector<std::string> every_implemented;
        for (const auto& [id, metadata] : vesk::rules::rule_registry())
          if (metadata->status == vesk::rules::RuleStatus::Implemented)
            every_implemented.emplace_back(id);
        const auto rules = vesk::rules::enabled_rules(every_implemented, {});
        std::set<vesk::source::FileId> files;
        for (vesk::source::FileId id = 0; id < sources.files.size(); ++id) files.insert(id);
        analysis.emplace();
        analysis->index = std::move(index);
        analysis->names = std::move(names);
        scenes = analysis->index.scene_classes.size();
        vesk::application::CheckAnalysis checks(*analysis, sources, setup->config, setup->profile,
                                                rules, files, /*analysis_summary=*/false);
        {
          Stage semantic{"semantic", &semantic_ms};
          (void)checks.analyse({}, /*keep_summaries=*/false);
        }
        {
          Stage rest{"rules", &rules_ms, &check_peak};
          for (const auto& found : checks.check().results) rule_findings += found.size();
        }
      }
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
    // The figure the front end's memory is held to: its peak over the bytes it read.
    if (with_index && run == 0 && source_bytes > 0) {
      std::printf("  front-end peak %.1f MB, %.1fx the %.1f MB of source read\n", front_peak,
                  front_peak * 1e6 / double(source_bytes), double(source_bytes) / 1e6);
    }
    if (whole_check) {
      const double front_total = load_ms + front_ms + index_ms;
      std::printf(
          "  front end (load, findings, index) %.1f ms; semantic pass with the scene-by-scene "
          "checks %.1f ms (%.2fx the front end) over %zu scene classes; the other rules %.1f "
          "ms, %zu findings\n",
          front_total, semantic_ms, front_total > 0 ? semantic_ms / front_total : 0.0, scenes,
          rules_ms, rule_findings);
      if (run == 0) {
        std::printf("  peak memory: front end %.1f MB, whole check %.1f MB (%.2fx)\n", front_peak,
                    check_peak, front_peak > 0 ? check_peak / front_peak : 0.0);
      }
    }
  }
  return 0;
}
