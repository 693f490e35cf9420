#include "application/check_run.hpp"

#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "analysis/load_project.hpp"
#include "analysis/project_analysis.hpp"
#include "application/final_filter.hpp"
#include "application/output_mode.hpp"
#include "application/required_capabilities.hpp"
#include "application/scene_ranges.hpp"
#include "config/glob.hpp"
#include "frontend/features.hpp"
#include "frontend/index/build.hpp"
#include "reporting/baseline.hpp"
#include "reporting/fixes.hpp"
#include "reporting/report.hpp"
#include "reporting/suppressions.hpp"
#include "rules/context.hpp"
#include "rules/selection.hpp"
#include "source/read.hpp"
#include "source/source_file.hpp"
#include "util/file_write.hpp"
#include "util/paths.hpp"
#include "util/pool.hpp"
#include "util/unicode.hpp"
#include "util/version.hpp"

namespace vesk::application {

namespace {

// Everything the run owns between its steps.
struct CheckState {
  analysis::LoadedProject project;
  std::vector<rules::Diagnostic> diagnostics;
  SuppressionTables suppressions;
  rules::RuleList enabled_rules;
  std::set<source::FileId> files_to_analyze;
  semantic::summaries::SummaryTable reused_summaries;  // filled only by cache hits
  reporting::baseline::SceneTable scene_ranges;
};

// Per file in FileId order: the MLC000 of a file that cannot be analysed (with the async note
// for old targets), the MLC000 findings of syntax newer than target-python, the MLC001 findings
// of bad suppression comments. Files are examined on the worker pool; their findings are
// appended in FileId order.
void collect_front_end_diagnostics(CheckState& state) {
  const std::string_view target_python = state.project.config.target_python;
  struct FileFindings {
    std::vector<rules::Diagnostic> diagnostics;
    reporting::suppressions::SuppressionTable suppressions;
  };
  auto per_file =
      util::parallel_map(state.project.sources.files, [&](const source::SourceFile& file) {
        FileFindings found;
        if (file.load_error) {
          found.diagnostics.push_back(*file.load_error);
          frontend::features::add_async_keyword_note(file, target_python, found.diagnostics.back());
        }
        for (auto& gated : frontend::features::gate_syntax(file, target_python)) {
          found.diagnostics.push_back(std::move(gated));
        }
        auto suppressions = reporting::suppressions::parse_suppressions(file);
        for (auto& invalid : suppressions.diagnostics)
          found.diagnostics.push_back(std::move(invalid));
        found.suppressions = std::move(suppressions.table);
        return found;
      });
  for (std::size_t id = 0; id < per_file.size(); ++id) {
    auto& found = per_file[id];
    state.diagnostics.insert(state.diagnostics.end(),
                             std::make_move_iterator(found.diagnostics.begin()),
                             std::make_move_iterator(found.diagnostics.end()));
    if (!found.suppressions.empty()) {
      state.suppressions.insert_or_assign(state.project.sources.files[id].display_path,
                                          std::move(found.suppressions));
    }
  }
}

std::vector<reporting::baseline::SourceTokens> baseline_sources(
    const source::SourceManager& sources) {
  std::vector<reporting::baseline::SourceTokens> out;
  out.reserve(sources.files.size());
  for (const auto& file : sources.files) {
    out.push_back({file.display_path, file.text, file.line_starts, file.tokens});
  }
  return out;
}

// A baseline is read as sources are: a regular file only, never blocking, within a size
// far above any real baseline (about 200 bytes an entry), as UTF-8 text.
constexpr std::uint64_t kMaxBaselineBytes = 64 * 1024 * 1024;

Result<std::string, AppError> read_baseline_text(const std::filesystem::path& path) {
  auto io_error = [&](std::string_view reason) {
    return AppError::message(
        fmt::format("io error on {}: {}", util::display_path_text(path), reason));
  };
  auto bytes = source::read_regular_file_within(path, kMaxBaselineBytes);
  if (!bytes.ok()) {
    switch (bytes.error().kind) {
      case source::ReadFailure::Kind::NotRegular: return make_err(io_error("not a regular file"));
      case source::ReadFailure::Kind::TooLarge: break;
      case source::ReadFailure::Kind::System:
        return make_err(
            AppError::io(path, std::error_code(bytes.error().os_error, std::generic_category())));
    }
  }
  if (!bytes.ok() || bytes.value().size() > kMaxBaselineBytes) {
    return make_err(io_error(fmt::format("larger than {} bytes", kMaxBaselineBytes)));
  }
  if (!util::is_valid_utf8(bytes.value())) {
    return make_err(AppError::io(path, std::make_error_code(std::errc::illegal_byte_sequence)));
  }
  return std::move(bytes).value();
}

Result<Unit, AppError> write_baseline_file(const CheckState& state,
                                           const std::filesystem::path& path) {
  const auto sources = baseline_sources(state.project.sources);
  const std::string text =
      reporting::baseline::write_baseline(state.diagnostics, sources, state.scene_ranges);
  // Never half written: a temporary file beside it replaces it once complete.
  auto written = util::replace_file(path, text);
  if (!written.ok()) return make_err(AppError::io(path, written.error()));
  return Unit{};
}

Result<Unit, AppError> apply_baseline_file(CheckState& state, const std::filesystem::path& path) {
  auto text = read_baseline_text(path);
  if (!text.ok()) return make_err(std::move(text).error());
  auto baseline = reporting::baseline::read_baseline(text.value());
  if (!baseline.ok()) {
    return make_err(AppError::message(
        reporting::baseline::cannot_use_error(util::display_path_text(path), baseline.error())));
  }
  const auto sources = baseline_sources(state.project.sources);
  state.diagnostics = reporting::baseline::apply_baseline(
      baseline.value(), std::move(state.diagnostics), sources, state.scene_ranges);
  return Unit{};
}

std::vector<std::string> profile_names(const config::Config& config) {
  std::vector<std::string> names;
  names.reserve(config.active_profiles.size());
  for (const auto& profile : config.active_profiles) names.push_back(profile.name);
  return names;
}

// The options that configuration loading reads.
config::ConfigOverrides config_overrides(const CheckArgs& args) {
  config::ConfigOverrides overrides;
  overrides.profile = args.profile;
  overrides.renderer = args.renderer;
  overrides.fps = args.fps;
  if (args.resolution) {
    overrides.resolution = std::pair(args.resolution->width, args.resolution->height);
  }
  overrides.select = args.select;
  overrides.ignore = args.ignore;
  overrides.fail_level = args.fail_level;
  overrides.min_confidence = args.min_confidence;
  return overrides;
}

}  // namespace

Result<CheckRun, AppError> run_check(const CheckArgs& args) {
  // Inputs, root, configuration, knowledge profile, manim-version, discovery, pre-read.
  auto prepared = analysis::prepare_project(args.paths, config_overrides(args));
  if (!prepared.ok()) return make_err(AppError::load(prepared.error()));
  CheckState state{std::move(prepared).value(), {}, {}, {}, {}, {}, {}};
  const config::Config& config = state.project.config;
  const knowledge::KnowledgeProfile& profile = state.project.profile;
  const source::SourceManager& sources = state.project.sources;

  // The whole-project cache lookup belongs here, for runs that write nothing and whose files
  // could all be read up front. There is no cache yet: nothing is reused and nothing stored.
  const bool cache_in_use = false;

  // Loading, in parallel, records in input order. The component keys of the cache read the
  // pre-read bytes again.
  analysis::load_sources(state.project, /*keep_pre_read=*/cache_in_use);

  collect_front_end_diagnostics(state);

  state.enabled_rules = rules::enabled_rules(config.select, config.ignore);
  const RequiredAnalyses required =
      required_analyses(required_capabilities_of(state.enabled_rules));

  // The project index and name resolution, built in every run.
  auto [names, index] =
      frontend::index::build_index_and_names(sources, config.source_roots, profile.name_index());

  for (source::FileId id = 0; id < sources.files.size(); ++id) {
    state.files_to_analyze.insert(id);
  }
  // The cache's component pass narrows the files to analyse here.
  const std::set<std::string> analyzed = analyzed_paths(sources, state.files_to_analyze);
  if (cache_in_use) keep_analyzed_diagnostics(state.diagnostics, analyzed);

  // The run's one analysis: rules, coverage, the cache store and the baseline all read it.
  const bool any_analyzed = !state.files_to_analyze.empty();
  const ProjectAnalysis analysis = complete_analysis(
      sources, config.active_profiles, profile,
      any_analyzed && (required.needs_semantics || args.analysis_summary),
      any_analyzed && required.needs_cost_facts, std::move(index), std::move(names),
      state.files_to_analyze, std::move(state.reused_summaries));

  CheckRun run;
  if (args.analysis_summary) {
    run.coverage =
        reporting::coverage::collect_coverage(sources, config.target_python, profile, analysis);
  }
  if (any_analyzed) {
    const rules::RuleContext context{sources, config, &profile, analysis};
    collect_rule_diagnostics(state.diagnostics,
                             rules::run_rule_checks(state.enabled_rules, context), cache_in_use,
                             analyzed);
  }

  auto filtered = apply_final_filter(state.diagnostics, state.suppressions, config);
  if (!filtered.ok()) return make_err(std::move(filtered).error());
  // With the cache: the analysed components are stored, the reused components' diagnostics
  // appended and the list sorted again, then the whole project is stored.

  // Scene classes place findings for the baseline.
  if (args.write_baseline || args.baseline) {
    state.scene_ranges = scene_ranges_by_path(analysis.index, sources);
  }
  // The baseline is written from the list as analysed, before any baseline filters it.
  if (args.write_baseline) {
    auto written = write_baseline_file(state, *args.write_baseline);
    if (!written.ok()) return make_err(std::move(written).error());
  }
  if (args.baseline) {
    auto applied = apply_baseline_file(state, *args.baseline);
    if (!applied.ok()) return make_err(std::move(applied).error());
  }

  // Fixes change files only: the list, the report and the exit code stay as analysed.
  if (args.fix) {
    auto fixed = reporting::fixes::apply_fixes(sources, state.diagnostics, args.unsafe_fixes,
                                               config.target_python);
    if (!fixed.ok()) return make_err(AppError::fix_write(fixed.error().path, fixed.error().error));
    run.fix_summary = reporting::fixes::summarize(fixed.value());
  }

  const OutputFormat format = resolve_output_format(args.format);
  const reporting::ReportContext report_context{std::string(util::tool_version()),
                                                ".",
                                                profile_names(config),
                                                config.project_root,
                                                sources.files.size(),
                                                output_is_plain(args.color, format),
                                                false};
  run.report = reporting::write_diagnostics(format, state.diagnostics, report_context);
  run.exit_code = reaches_fail_level(state.diagnostics, config.fail_level) ? 1 : 0;
  run.diagnostics = std::move(state.diagnostics);
  return run;
}

}  // namespace vesk::application
