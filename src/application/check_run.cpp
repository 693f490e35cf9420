#include "application/check_run.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "analysis/asset_paths.hpp"
#include "analysis/load_project.hpp"
#include "analysis/project_analysis.hpp"
#include "application/check_analysis.hpp"
#include "application/check_cache.hpp"
#include "application/final_filter.hpp"
#include "application/output_mode.hpp"
#include "application/scene_ranges.hpp"
#include "application/unfound_scenes.hpp"
#include "config/glob.hpp"
#include "frontend/features.hpp"
#include "frontend/index/build.hpp"
#include "frontend/queries.hpp"
#include "reporting/baseline.hpp"
#include "reporting/fixes.hpp"
#include "reporting/report.hpp"
#include "reporting/suppressions.hpp"
#include "rules/selection.hpp"
#include "source/read.hpp"
#include "source/source_file.hpp"
#include "util/file_write.hpp"
#include "util/paths.hpp"
#include "util/pool.hpp"
#include "util/prefault.hpp"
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
      state.suppressions.insert_or_assign(std::string(state.project.sources.files[id].file_key()),
                                          std::move(found.suppressions));
    }
  }
}

std::vector<reporting::baseline::SourceTokens> baseline_sources(
    const source::SourceManager& sources) {
  std::vector<reporting::baseline::SourceTokens> out;
  out.reserve(sources.files.size());
  for (const auto& file : sources.files) {
    out.push_back({file.display_path, file.text, file.line_starts, file.tokens, file.byte_path});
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

// Whether `path` lies below `root` where the run looks for Manim configuration files: every
// folder on the way is searched.
bool in_walked_folders(const std::filesystem::path& root, const std::filesystem::path& path) {
  const std::filesystem::path relative = path.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") return false;
  for (auto it = relative.begin(); it != relative.end() && std::next(it) != relative.end(); ++it) {
    if (!analysis::searched_for_config_files(it->string())) return false;
  }
  return true;
}

// What the run, the next one or Manim itself reads under the name `name`, if anything.
std::optional<std::string_view> read_by_name(const std::filesystem::path& name,
                                             const std::filesystem::path& root,
                                             const std::filesystem::path& resolved) {
  const std::filesystem::path extension = name.extension();
  if (extension == ".py" || extension == ".pyi" || extension == ".pyw") {
    return "a Python source file";
  }
  if (name == "pyproject.toml") return "a project's pyproject.toml";
  if (name == "manim.cfg") return "a Manim configuration file";
  // Every `.cfg` file below the root is read for the assets folder it may set.
  if (extension == ".cfg" && in_walked_folders(root, resolved)) {
    return "a configuration file this run reads";
  }
  return std::nullopt;
}

// `--write-baseline` read as a flag takes the next word for its path: a file the run reads (one
// of its sources, any Python file, any project's configuration) would be replaced by the
// baseline, so such a path is refused before anything is analysed or written. A missing one is
// refused by its name, since the next run would read what was created there.
Result<Unit, AppError> refuse_baseline_over_input(const analysis::LoadedProject& project,
                                                  const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  auto refuse = [&](std::string_view what) {
    return make_err(AppError::message(fmt::format(
        "refusing to write the baseline over {}: it is {}", util::display_path_text(path), what)));
  };
  const std::pair<fs::path, std::string_view> configuration[] = {
      {project.root / "pyproject.toml", "the project's pyproject.toml"},
      {project.root / "manim.cfg", "the project's manim.cfg"},
  };
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(project.root, ec);
  const fs::path where = fs::weakly_canonical(fs::absolute(path, ec), ec);
  const auto by_name = [&]() -> std::optional<std::string_view> {
    for (const fs::path& name : {path.filename(), ec ? fs::path() : where.filename()}) {
      if (auto what = read_by_name(name, root, where)) return what;
    }
    return std::nullopt;
  };
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) {
    // A missing file is no input, but a configuration file created there would be read as one.
    for (const auto& [file, what] : configuration) {
      std::error_code file_ec;
      if (!ec && where == fs::weakly_canonical(file, file_ec) && !file_ec) return refuse(what);
    }
    if (auto what = by_name()) return refuse(*what);
    return Unit{};
  }
  auto same_file = [&](const fs::path& other) {
    struct stat st {};
    return ::stat(other.c_str(), &st) == 0 && st.st_dev == target.st_dev &&
           st.st_ino == target.st_ino;
  };
  for (const auto& [file, what] : configuration) {
    if (same_file(file)) return refuse(what);
  }
  // A FIFO or a device is refused before the analysis, as `--baseline` refuses to read one;
  // this process's own standard output or error, or the null device, is written through,
  // replacing nothing.
  if (!S_ISREG(target.st_mode)) {
    if (const std::error_code refused = util::replaceable(target)) {
      return make_err(AppError::io(path, refused));
    }
    return Unit{};
  }
  for (const auto& input : project.pre_read) {
    if (same_file(input.path)) return refuse("a source file of this run");
  }
  if (auto what = by_name()) return refuse(*what);
  return Unit{};
}

Result<Unit, AppError> write_baseline_file(const CheckState& state,
                                           const std::filesystem::path& path) {
  const auto sources = baseline_sources(state.project.sources);
  const std::string text =
      reporting::baseline::write_baseline(state.diagnostics, sources, state.scene_ranges);
  // Never half written: a temporary file beside it replaces it once complete.
  auto written = util::replace_file(path, text);
  if (!written.ok()) {
    const util::ReplaceError& failed = written.error();
    if (failed.standard_stream && failed.error == std::errc::broken_pipe) {
      return make_err(AppError(AppError::OutputClosed{}));
    }
    return make_err(AppError::io(path, failed.error));
  }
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

reporting::ReportContext report_context(const config::Config& config, std::size_t file_count,
                                        ColorMode color, reporting::OutputFormat format) {
  return reporting::ReportContext{std::string(util::tool_version()),
                                  ".",
                                  profile_names(config),
                                  config.project_root,
                                  file_count,
                                  output_is_plain(color, format),
                                  false};
}

// A class that may be a scene the analysis did not see passes whatever it holds: the run says
// so.
UnfoundSceneHint scenes_unfound_hint(const source::SourceManager& sources,
                                     const config::Config& config,
                                     const frontend::index::ProjectIndex& index,
                                     const frontend::names::NameResolution& names,
                                     const knowledge::KnowledgeProfile& profile) {
  const frontend::ProjectQueries queries(index, names, &profile);
  return unfound_scene_hint(sources, config.source_roots, queries, {}, std::nullopt,
                            UnfoundSceneAdvice::Check);
}

}  // namespace

Result<CheckRun, AppError> run_check(const CheckArgs& args) {
  // Inputs, root, configuration, knowledge profile, manim-version, discovery.
  auto located = analysis::locate_project(args.paths, config_overrides(args));
  if (!located.ok()) return make_err(AppError::load(located.error()));
  // The project and the cache outlive the run until its store, which follows the report. The
  // cache refers to the project, so both stay at one place.
  struct Kept {
    explicit Kept(analysis::LoadedProject project) : state{std::move(project), {}, {}, {}, {}, {}} {}
    CheckState state;
    std::optional<CheckCache> cache;
  };
  auto kept = std::make_shared<Kept>(std::move(located).value());
  CheckState& state = kept->state;
  if (args.write_baseline) {
    auto allowed = refuse_baseline_over_input(state.project, *args.write_baseline);
    if (!allowed.ok()) return make_err(std::move(allowed).error());
  }
  const config::Config& config = state.project.config;
  const knowledge::KnowledgeProfile& profile = state.project.profile;
  const source::SourceManager& sources = state.project.sources;
  const reporting::OutputFormat format = resolve_output_format(args.format);

  // A stored result of the whole project is the report, without loading anything. Only when
  // there is none are the files read ahead for loading.
  CheckCache& cache = kept->cache.emplace(state.project, cache_allowed(args, state.project));
  // The cache stores the list as analysed: a run that uses it applies no baseline. The warnings
  // so far go with the report; the store's follow it.
  auto leave_store = [&kept](CheckRun& run) {
    run.warnings = kept->cache->take_warnings();
    run.store = [kept](const std::vector<rules::Diagnostic>& diagnostics) mutable {
      kept->cache->store(diagnostics);
      std::vector<std::string> warnings = kept->cache->close();
      util::release(std::move(kept));
      return warnings;
    };
  };
  std::optional<std::string> hint;
  auto stored_result = [&](std::vector<rules::Diagnostic>& diagnostics) {
    CheckRun run;
    run.hint = hint;
    run.report = reporting::write_diagnostics(
        format, diagnostics,
        report_context(config, state.project.pre_read.size(), args.color, format));
    run.exit_code = reaches_fail_level(diagnostics, config.fail_level) ? 1 : 0;
    run.diagnostics = std::move(diagnostics);
    leave_store(run);
    return run;
  };
  CheckCache::Hit stored = cache.lookup_unread();
  if (!stored) {
    analysis::read_ahead(state.project);
    stored = cache.lookup_read();
  }
  if (stored) return stored_result(*stored);

  // Loading, in parallel, records in input order. The cache's keys read the pre-read bytes.
  analysis::load_sources(state.project, /*keep_pre_read=*/cache.in_use());

  collect_front_end_diagnostics(state);

  state.enabled_rules = rules::enabled_rules(config.select, config.ignore);

  // The project index and name resolution, built in every run.
  auto [names, index] =
      frontend::index::build_index_and_names(sources, config.source_roots, profile.name_index());

  // Read from the index, so a hint does not depend on which components the cache reused. A
  // whole-project hit builds no index and says none; the project is stored with the paths the
  // hint looked at, so that one appearing or going makes the next run build it again.
  UnfoundSceneHint unfound = scenes_unfound_hint(sources, config, index, names, profile);
  hint = std::move(unfound.text);
  cache.depend_on(unfound.looked_at);

  stored = cache.finish_lookup();
  if (stored) return stored_result(*stored);
  // With the cache, only the components without a valid stored result are analysed.
  auto reuse = cache.reuse_components(index, names);
  state.files_to_analyze = std::move(reuse.files_to_analyze);
  const std::set<std::string> analyzed = analysis::analyzed_paths(sources, state.files_to_analyze);
  if (cache.in_use()) keep_analyzed_diagnostics(state.diagnostics, analyzed);

  // The run's one analysis: rules, coverage, the cache store and the baseline all read it.
  analysis::ProjectAnalysis analysis;
  analysis.index = std::move(index);
  analysis.names = std::move(names);
  CheckAnalysis checks(analysis, sources, config, profile, state.enabled_rules,
                       state.files_to_analyze, args.analysis_summary);
  checks.use_configured_assets_dirs(cache.configured_assets_dirs());
  checks.record_asset_lookups(cache.asset_record());
  cache.analysed(checks.analyse(std::move(reuse.reused_summaries), cache.in_use()));
  CheckAnalysis::Checked checked = checks.check();
  CheckRun run;
  run.coverage = std::move(checked.coverage);
  run.hint = std::move(hint);
  if (!state.files_to_analyze.empty()) {
    collect_rule_diagnostics(state.diagnostics, std::move(checked.results), cache.in_use(),
                             analyzed);
  }

  auto filtered = apply_final_filter(state.diagnostics, state.suppressions, config);
  if (!filtered.ok()) return make_err(std::move(filtered).error());
  cache.complete(state.diagnostics);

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
    run.fix_summary = reporting::fixes::summarize(reporting::fixes::apply_fixes(
        sources, state.diagnostics, args.unsafe_fixes, config.target_python));
  }

  run.report = reporting::write_diagnostics(
      format, state.diagnostics, report_context(config, sources.files.size(), args.color, format));
  run.exit_code = reaches_fail_level(state.diagnostics, config.fail_level) ? 1 : 0;
  run.diagnostics = std::move(state.diagnostics);
  // The largest structures of the run, freed now or left to the end of the process.
  util::release(std::move(analysis));
  leave_store(run);
  run.warnings.insert(run.warnings.end(), checked.warnings.begin(), checked.warnings.end());
  return run;
}

}  // namespace vesk::application
