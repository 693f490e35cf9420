// Any input, as the text of the one module of a small project: the whole check with every rule
// selected, on the check run's own path (loading, front-end findings, index and names, the
// semantic pass with the checks that run scene by scene, cost facts, every rule, coverage and
// the reports) never crashes, hangs or leaks. The project's directory and configuration are set
// up once per process; each input is loaded from memory.
#include <pthread.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "analysis/load_project.hpp"
#include "analysis/project_analysis.hpp"
#include "application/check_analysis.hpp"
#include "frontend/features.hpp"
#include "reporting/coverage.hpp"
#include "reporting/report.hpp"
#include "reporting/suppressions.hpp"
#include "rules/registry.hpp"
#include "rules/selection.hpp"
#include "rules/supersedes.hpp"
#include "source/source_file.hpp"
#include "util/pool.hpp"

namespace {

namespace fs = std::filesystem;

// The check run's thread has a large stack; the fuzzer's own main thread does not.
constexpr std::size_t kStackBytes = std::size_t{64} * 1024 * 1024;

struct Fixture {
  fs::path root;
  fs::path module;
  std::optional<vesk::analysis::LoadedProject> prepared;
  vesk::rules::RuleList rules;
};

Fixture& fixture() {
  static Fixture* instance = [] {
    auto* f = new Fixture;
    std::string pattern = (fs::temp_directory_path() / "vesk-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    f->root = pattern;
    f->module = f->root / "scene.py";
    std::ofstream(f->root / "pyproject.toml") << "[project]\nname = \"fuzz\"\n";
    std::ofstream(f->module) << "\n";
    vesk::util::init_worker_pool(1);
    vesk::config::ConfigOverrides overrides;
    for (const auto& rule : vesk::rules::all_rules())
      overrides.select.emplace_back(rule->metadata().id);
    auto prepared = vesk::analysis::prepare_project({f->root}, overrides);
    if (!prepared.ok() || prepared->pre_read.size() != 1) std::abort();
    f->prepared.emplace(std::move(prepared).value());
    f->rules = vesk::rules::enabled_rules(f->prepared->config.select, f->prepared->config.ignore);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(fixture().root, ignored);
    });
    return f;
  }();
  return *instance;
}

struct Job {
  const std::uint8_t* data;
  std::size_t size;
};

void check_one(const Job& job) {
  namespace app = vesk::application;
  const Fixture& f = fixture();
  vesk::analysis::LoadedProject project{
      f.prepared->inputs, f.prepared->root, f.prepared->config, f.prepared->profile, {}, {}};
  project.sources.root = project.root;
  project.pre_read.push_back(
      {f.module, std::string(reinterpret_cast<const char*>(job.data), job.size)});
  vesk::analysis::load_sources(project, /*keep_pre_read=*/false);
  const auto& sources = project.sources;
  const auto& config = project.config;

  std::vector<vesk::rules::Diagnostic> diagnostics;
  for (const auto& file : sources.files) {
    if (file.load_error) diagnostics.push_back(*file.load_error);
    for (auto& gated : vesk::frontend::features::gate_syntax(file, config.target_python))
      diagnostics.push_back(std::move(gated));
    for (auto& invalid : vesk::reporting::suppressions::parse_suppressions(file).diagnostics)
      diagnostics.push_back(std::move(invalid));
  }

  vesk::analysis::ProjectAnalysis analysis =
      vesk::analysis::index_project(sources, config, project.profile);
  std::set<vesk::source::FileId> files;
  for (vesk::source::FileId id = 0; id < sources.files.size(); ++id) files.insert(id);
  // As `check` runs; every other input as with --analysis-summary, which keeps the scenes and
  // collects the coverage.
  const bool analysis_summary = job.size % 2 == 1;
  app::CheckAnalysis checks(analysis, sources, config, project.profile, f.rules, files,
                            analysis_summary);
  (void)checks.analyse({}, /*keep_summaries=*/false);
  app::CheckAnalysis::Checked checked = checks.check();
  if (checked.coverage) {
    (void)vesk::reporting::coverage::render_coverage_text(*checked.coverage);
    (void)vesk::reporting::coverage::write_coverage_json(*checked.coverage);
  }
  for (auto& found : checked.results)
    for (auto& d : found) diagnostics.push_back(std::move(d));
  diagnostics = vesk::rules::apply_supersedes(std::move(diagnostics));
  const vesk::reporting::ReportContext report{"0", ".", {}, project.root, 1, true, false};
  (void)vesk::reporting::write_diagnostics(vesk::reporting::OutputFormat::Json, diagnostics,
                                           report);
  (void)vesk::reporting::write_diagnostics(vesk::reporting::OutputFormat::Full, diagnostics,
                                           report);
}

void* thread_body(void* raw) {
  check_one(*static_cast<const Job*>(raw));
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)fixture();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Job job{data, size};
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kStackBytes) != 0 ||
      pthread_create(&thread, &attr, thread_body, &job) != 0)
    std::abort();
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  return 0;
}
