// What the cost facts add to a whole check: runs the check run's path over each project
// directory given (load, index and names, the semantic pass, the rules enabled by default) once
// without the cost facts and the rules that read them and once with them, and prints the
// process CPU time of each run and their ratio. CPU time, not wall time: the figure stays
// meaningful on a busy machine.
//   bench_cost_facts PROJECT_DIR... [--repeat N]
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "analysis/load_project.hpp"
#include "analysis/project_analysis.hpp"
#include "application/check_analysis.hpp"
#include "rules/selection.hpp"

namespace {

double process_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// One check run's analysis and rule checks, on the check run's path; returns the findings
// count. Without the cost facts, the rules that read them are left out.
std::size_t check(const std::filesystem::path& dir, bool with_cost_facts) {
  auto project = vesk::analysis::load_project({dir}, vesk::config::ConfigOverrides{});
  if (!project.ok()) {
    std::fprintf(stderr, "cannot load %s\n", dir.c_str());
    std::exit(1);
  }
  auto& loaded = project.value();
  auto rules = vesk::rules::enabled_rules(loaded.config.select, loaded.config.ignore);
  if (!with_cost_facts) {
    std::erase_if(rules, [](const auto& rule) {
      const auto& capabilities = rule->metadata().required_capabilities;
      return std::any_of(capabilities.begin(), capabilities.end(),
                         vesk::analysis::capability_needs_cost_facts);
    });
  }
  vesk::analysis::ProjectAnalysis analysis =
      vesk::analysis::index_project(loaded.sources, loaded.config, loaded.profile);
  std::set<vesk::source::FileId> files;
  for (vesk::source::FileId id = 0; id < loaded.sources.files.size(); ++id) files.insert(id);
  vesk::application::CheckAnalysis checks(analysis, loaded.sources, loaded.config,
                                          loaded.profile, rules, files,
                                          /*analysis_summary=*/false);
  (void)checks.analyse({}, /*keep_summaries=*/false);
  std::size_t findings = 0;
  for (const auto& found : checks.check().results) findings += found.size();
  return findings;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> dirs;
  int repeat = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::atoi(argv[++i]);
    } else {
      dirs.emplace_back(argv[i]);
    }
  }
  if (dirs.empty()) {
    std::fprintf(stderr, "usage: bench_cost_facts PROJECT_DIR... [--repeat N]\n");
    return 2;
  }
  double without = 0;
  double with = 0;
  for (int r = 0; r < repeat; ++r) {
    for (const bool cost : {false, true}) {
      for (const auto& dir : dirs) {
        const double start = process_cpu_ms();
        check(dir, cost);
        (cost ? with : without) += process_cpu_ms() - start;
      }
    }
  }
  std::printf("check without cost facts: %.1f ms cpu\ncheck with cost facts:    %.1f ms cpu\n"
              "ratio: %.3f\n",
              without / repeat, with / repeat, without > 0 ? with / without : 0.0);
  return 0;
}
