#include "application/check_run.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "analysis/asset_paths.hpp"
#include "analysis/load_project.hpp"
#include "analysis/project_analysis.hpp"
#include "application/check_cache.hpp"
#include "application/final_filter.hpp"
#include "application/output_mode.hpp"
#include "application/required_capabilities.hpp"
#include "application/scene_ranges.hpp"
#include "cache/analysis_cache.hpp"
#include "cache/assets.hpp"
#include "cache/components.hpp"
#include "cache/stamps.hpp"
#include "diagnostics/diagnostic_json.hpp"
#include "config/glob.hpp"
#include "frontend/features.hpp"
#include "frontend/index/build.hpp"
#include "reporting/baseline.hpp"
#include "reporting/fixes.hpp"
#include "reporting/report.hpp"
#include "reporting/suppressions.hpp"
#include "rules/context.hpp"
#include "rules/selection.hpp"
#include "semantic/dependency/build.hpp"
#include "source/display_path.hpp"
#include "source/read.hpp"
#include "source/source_file.hpp"
#include "util/file_write.hpp"
#include "util/invariant.hpp"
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

// `--write-baseline` read as a flag takes the next word for its path: a file the run reads (one
// of its sources, any Python file, the project's configuration) would be replaced by the
// baseline, so such a path is refused before anything is analysed or written.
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
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) {
    // A missing file is no input, but a configuration file created there would be read as one.
    std::error_code ec;
    const fs::path where = fs::weakly_canonical(fs::absolute(path, ec), ec);
    for (const auto& [file, what] : configuration) {
      if (!ec && where == fs::weakly_canonical(file, ec) && !ec) return refuse(what);
    }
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
  if (!S_ISREG(target.st_mode)) return Unit{};
  for (const auto& input : project.pre_read) {
    if (same_file(input.path)) return refuse("a source file of this run");
  }
  std::error_code ec;
  const fs::path resolved = fs::canonical(path, ec);
  for (const fs::path& name : {path.filename(), ec ? fs::path() : resolved.filename()}) {
    if (name.extension() == ".py") return refuse("a Python source file");
  }
  return Unit{};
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


constexpr std::string_view kForeignFacts =
    "an incremental entry contained facts owned by another component";

// The run's use of the analysis cache: the whole-project key, and per component its key, its
// asset stamps and whether its stored result was reused.
struct CacheUse {
  cache::AnalysisCache cache;
  bool opened = false;
  bool in_use = false;  // the whole-project key was built; stays set when the cache turns off
  std::optional<cache::RunKeys> keys;
  cache::CacheKey project_key{};
  std::optional<std::vector<cache::DependencyStamp>> project_stamps;
  struct Component {
    cache::components::CacheComponent component;
    std::optional<cache::CacheKey> key;
    cache::DependencyPathSet assets;
    std::optional<std::vector<cache::DependencyStamp>> stamps;
    bool hit = false;
  };
  std::vector<Component> components;
  std::vector<rules::Diagnostic> reused_diagnostics;  // appended after the final filtering
  cache::DependencyPathSet project_assets;
  // A database created by this run: opened meanwhile, and looked up once the files are loaded.
  std::future<cache::AnalysisCache> opening;
  std::future<cache::CacheKey> keying;  // the whole project's key, made meanwhile
  std::optional<std::string> key_failure;
};

// The display paths of the input files, in input order.
std::vector<std::string> input_display_paths(const analysis::LoadedProject& project) {
  std::vector<std::string> out;
  out.reserve(project.pre_read.size());
  for (const auto& input : project.pre_read) {
    out.push_back(source::display_path(project.root, input.path));
  }
  return out;
}

// The names the cache keys the input files by, in input order: their names' own bytes.
std::vector<std::string> input_key_names(const analysis::LoadedProject& project) {
  std::vector<std::string> out;
  out.reserve(project.pre_read.size());
  for (const auto& input : project.pre_read) {
    out.push_back(source::byte_display_path(project.root, input.path));
  }
  return out;
}

// The cache is read and written only by runs that write nothing. A stored finding names its
// file by display path alone, so neither are projects where two files share one (names that are
// not UTF-8 and differ only where they show U+FFFD).
bool cache_allowed(const CheckArgs& args, const analysis::LoadedProject& project) {
  if (args.no_cache || args.baseline || args.write_baseline || args.fix || args.analysis_summary) {
    return false;
  }
  std::vector<std::string> shown = input_display_paths(project);
  std::sort(shown.begin(), shown.end());
  return std::adjacent_find(shown.begin(), shown.end()) == shown.end();
}

// ...and only when the files could all be read up front.
bool cache_wanted(bool allowed, const analysis::LoadedProject& project) {
  if (!allowed) return false;
  return std::all_of(project.pre_read.begin(), project.pre_read.end(),
                     [](const source::SourceInput& input) { return input.bytes.has_value(); });
}

// Findings read back from the cache name their files by display path only; a file whose name
// is not UTF-8 gets its byte path back (display paths are distinct when the cache is used).
void restore_byte_paths(std::vector<rules::Diagnostic>& diagnostics,
                        const analysis::LoadedProject& project) {
  std::map<std::string, std::string, std::less<>> byte_paths;
  for (const auto& input : project.pre_read) {
    std::string shown = source::display_path(project.root, input.path);
    std::string bytes = source::byte_display_path(project.root, input.path);
    if (bytes != shown) byte_paths.emplace(std::move(shown), std::move(bytes));
  }
  if (byte_paths.empty()) return;
  for (auto& diagnostic : diagnostics) {
    const auto found = byte_paths.find(diagnostic.path);
    if (found != byte_paths.end()) diagnostic.byte_path = found->second;
  }
}

// The stored result under `key`, trusted only when it speaks of the project's own files.
std::optional<std::vector<rules::Diagnostic>> project_hit(CacheUse& use, const cache::CacheKey& key,
                                                          std::vector<std::string> input_names) {
  auto hit = use.cache.lookup_project(key);
  if (!hit) return std::nullopt;
  std::sort(input_names.begin(), input_names.end());
  if (!diagnostics_within(*hit, input_names)) {
    use.cache.discard_project(key,
                              "an analysis entry contained facts of files outside the project");
    return std::nullopt;
  }
  return hit;
}

// The warm path, before the pre-read: the whole-project key of the files as they are read one
// at a time through one buffer, keeping no bytes, and its lookup. Nothing when a file cannot be
// read (the pre-read then decides about the cache) or on a miss: the pre-read and
// whole_project_lookup follow, which key the bytes they read again, so a file that changes
// meanwhile is never stored under the key of its old bytes.
std::optional<std::vector<rules::Diagnostic>> hashed_project_lookup(
    CacheUse& use, const analysis::LoadedProject& project) {
  const std::vector<std::string> input_names = input_key_names(project);
  auto keys = cache::RunKeys::make(project.root, project.config, project.profile, input_names);
  if (!keys.ok()) return std::nullopt;
  auto hasher = keys.value().project_hasher(input_names.size());
  source::ReadBuffer buffer;
  for (std::size_t i = 0; i < input_names.size(); ++i) {
    auto bytes = source::read_regular_file_into(project.pre_read[i].path, buffer);
    if (!bytes) return std::nullopt;
    hasher.file_entry(input_names[i], *bytes);
  }
  use.keys.emplace(std::move(keys).value());
  use.cache = cache::AnalysisCache::open(project.root);
  use.opened = true;
  return project_hit(use, hasher.finish(), input_display_paths(project));
}

// Opens the cache (unless the warm path did), builds the whole-project key from the pre-read
// bytes and looks it up. A hit is the run's result.
std::optional<std::vector<rules::Diagnostic>> whole_project_lookup(
    CacheUse& use, const analysis::LoadedProject& project) {
  if (!use.opened) {
    use.cache = cache::AnalysisCache::open(project.root);
    use.opened = true;
  }
  if (!use.keys) {
    auto keys = cache::RunKeys::make(project.root, project.config, project.profile,
                                     input_key_names(project));
    if (!keys.ok()) {
      use.cache.disable(
          fmt::format("analysis cache key could not be built: {}", keys.error().display()));
      return std::nullopt;
    }
    use.keys.emplace(std::move(keys).value());
  }
  use.in_use = true;
  use.project_key = use.keys->project_key(component_key_inputs(project.pre_read));
  return project_hit(use, use.project_key, input_display_paths(project));
}

// Whether the run finds no database: it then creates one, and no lookup can hit unless another
// run stores meanwhile.
bool database_absent(const std::filesystem::path& root) {
  struct stat info {};
  return ::lstat(cache::AnalysisCache::database_path(root).c_str(), &info) != 0 && errno == ENOENT;
}

// whole_project_lookup for a database that did not exist: creating it (files, schema and their
// syncs) runs on its own thread while the main thread builds the key and loads the files; the
// lookup itself waits for finish_fresh_lookup. The cache's operations keep their order.
void start_fresh_lookup(CacheUse& use, const analysis::LoadedProject& project) {
  use.opening = std::async(std::launch::async, [root = project.root] {
    return cache::AnalysisCache::open(root);
  });
  use.opened = true;
  auto keys = cache::RunKeys::make(project.root, project.config, project.profile,
                                   input_key_names(project));
  if (!keys.ok()) {
    use.key_failure =
        fmt::format("analysis cache key could not be built: {}", keys.error().display());
    return;
  }
  use.keys.emplace(std::move(keys).value());
  use.in_use = true;
  // Hashing every file is one stream: it runs beside the loading, which keeps the bytes it reads.
  use.keying = std::async(std::launch::async, [&use, &project] {
    return use.keys->project_key(component_key_inputs(project.pre_read));
  });
}

std::optional<std::vector<rules::Diagnostic>> finish_fresh_lookup(
    CacheUse& use, const analysis::LoadedProject& project) {
  use.cache = use.opening.get();
  if (use.key_failure) {
    use.cache.disable(std::move(*use.key_failure));
    return std::nullopt;
  }
  use.project_key = use.keying.get();
  return project_hit(use, use.project_key, input_display_paths(project));
}

using Restamp = Result<std::vector<cache::DependencyStamp>, cache::CacheError>;

// Splits the project into components and reuses every stored component result that is still
// valid; the files of the others are left to analyse.
void component_pass(CacheUse& use, CheckState& state, const frontend::index::ProjectIndex& index,
                    const frontend::names::NameResolution& names) {
  const analysis::LoadedProject& project = state.project;
  state.files_to_analyze.clear();
  const std::size_t file_count = project.sources.files.size();
  cache::components::UnionFind sets(file_count);
  // The file edges are walked beside the asset sets of the literal paths, each on the pool apart
  // (each adds its paths whatever the others add).
  const util::ConfinedRoot& root = use.cache.scope()->root();
  std::vector<analysis::AssetPathArgument> asset_paths;
  std::vector<cache::DependencyPathSet> argument_assets;
  util::parallel_invoke(
      [&] {
        semantic::dependency::for_each_file_edge(
            project.sources, project.config.source_roots, index, names,
            [&](source::FileId from, source::FileId to, semantic::dependency::DependencyEdgeKind) {
              VESK_ASSERT(from < file_count && to < file_count, "a file edge outside the sources");
              sets.unite(from, to);
            });
      },
      [&] {
        asset_paths = analysis::asset_path_arguments(project.profile, names.call_sites);
        argument_assets = util::parallel_map(
            std::span<const analysis::AssetPathArgument>(asset_paths),
            [&](const analysis::AssetPathArgument& argument) {
              return cache::asset_dependencies(root, project.sources,
                                               project.config.active_profiles,
                                               std::span(&argument, 1));
            });
      });
  auto components = cache::components::dependency_components(project.sources, sets);
  std::map<source::FileId, std::vector<std::size_t>> arguments_by_file;
  for (std::size_t i = 0; i < asset_paths.size(); ++i) {
    arguments_by_file[asset_paths[i].file].push_back(i);
  }
  // Keys, asset sets and their stamps depend on the files only: on the pool. The whole
  // project's asset set is the union of the components', as every file is in one. Only the
  // stamps of components analysed again are used.
  struct Prepared {
    cache::CacheKey key;
    cache::DependencyPathSet assets;
    std::optional<Restamp> stamps;
  };
  auto prepared =
      util::parallel_map(components, [&](const cache::components::CacheComponent& component) {
        Prepared out{
            use.keys->component_key(component_key_inputs(project.pre_read, component.files)), {},
            std::nullopt};
        for (const source::FileId file : component.files) {
          const auto found = arguments_by_file.find(file);
          if (found == arguments_by_file.end()) continue;
          for (const std::size_t i : found->second) {
            out.assets.insert(argument_assets[i].begin(), argument_assets[i].end());
          }
        }
        out.stamps.emplace(cache::stamp_dependencies(out.assets, *use.cache.scope()));
        return out;
      });
  // An empty store is looked up once, not once a component.
  const bool any_stored = use.cache.holds_components();
  for (std::size_t i = 0; i < components.size(); ++i) {
    CacheUse::Component record{std::move(components[i]), prepared[i].key,
                               std::move(prepared[i].assets), std::nullopt, false};
    use.project_assets.insert(record.assets.begin(), record.assets.end());
    std::optional<cache::ComponentHit> hit;
    if (any_stored) hit = use.cache.lookup_component(*record.key);
    if (hit && (!diagnostics_within(hit->diagnostics, record.component.display_paths) ||
                !summaries_within(hit->summaries, record.component.files))) {
      use.cache.discard_component(*record.key, kForeignFacts);
      hit.reset();
    }
    if (hit) {
      use.reused_diagnostics.insert(use.reused_diagnostics.end(),
                                    std::make_move_iterator(hit->diagnostics.begin()),
                                    std::make_move_iterator(hit->diagnostics.end()));
      for (auto& [name, summary] : hit->summaries.summaries) {
        state.reused_summaries.insert(std::move(summary));
      }
      record.hit = true;
    } else {
      state.files_to_analyze.insert(record.component.files.begin(), record.component.files.end());
      Restamp& stamps = *prepared[i].stamps;
      if (stamps.ok()) {
        record.stamps = std::move(stamps).value();
      } else {
        use.cache.disable(fmt::format(
            "incremental cache entry was not stored because dependencies could not be "
            "stamped: {}",
            stamps.error().display()));
      }
    }
    use.components.push_back(std::move(record));
  }
  use.cache.touch_component();
}

// Summaries restate what their callees do, so a long chain of helpers gives summaries whose
// events grow with the square of its length: stored, they cost far more to write and read than
// the analysis they save. Such a component is left out; a later run analyses it again. Whole
// real projects stay two orders of magnitude below.
constexpr std::size_t kMaxStoredSummaryEvents = 200'000;

std::size_t summary_events(const semantic::summaries::SummaryTable& table) {
  std::size_t total = 0;
  for (const auto& [name, summary] : table.summaries) {
    total += summary.events.size() + summary.plays.size();
  }
  return total;
}

// What storing the analysed components takes from the analysis alone, made while the rules
// run: which may be stored, and the text of their summaries, most of what is written.
struct PreparedStore {
  std::vector<const CacheUse::Component*> analysed;
  std::vector<unsigned char> storable;
  std::vector<bool> kept;  // written by the store, as its eviction keeps them
  std::vector<std::string> summaries_json;  // of the kept ones
};

PreparedStore prepare_store(const CacheUse& use,
                            const semantic::summaries::SummaryTable& summaries) {
  PreparedStore out;
  for (const auto& record : use.components) {
    if (!record.hit && record.key && record.stamps) out.analysed.push_back(&record);
  }
  if (out.analysed.empty()) return out;
  std::vector<const cache::components::CacheComponent*> members;
  members.reserve(out.analysed.size());
  for (const auto* record : out.analysed) members.push_back(&record->component);
  auto selections = select_by_component({}, summaries, members);
  // The checks walk every event a summary restates. A text past the store's limit is dropped
  // again, which only a store of more components than the cache keeps meets.
  std::vector<std::size_t> indexes(out.analysed.size());
  for (std::size_t i = 0; i < indexes.size(); ++i) indexes[i] = i;
  auto texts = util::parallel_map(indexes, [&](std::size_t i) -> std::optional<std::string> {
    const auto& own = selections[i].summaries;
    if (summary_events(own) > kMaxStoredSummaryEvents) return std::nullopt;
    // Components join every file whose facts they read: a summary naming another component's
    // file would make a later reuse stale.
    VESK_ASSERT(summaries_within(own, out.analysed[i]->component.files),
                "a component's summaries name a file outside the component");
    return own.serialize();
  });
  std::vector<cache::CacheKey> keys;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    out.storable.push_back(texts[i] ? 1 : 0);
    if (texts[i]) keys.push_back(*out.analysed[i]->key);
  }
  const std::vector<bool> kept_keys = cache::AnalysisCache::kept_in_store(keys);
  out.kept.assign(texts.size(), false);
  out.summaries_json.resize(texts.size());
  for (std::size_t i = 0, k = 0; i < texts.size(); ++i) {
    if (!texts[i]) continue;
    out.kept[i] = kept_keys[k++];
    if (out.kept[i]) out.summaries_json[i] = std::move(*texts[i]);
  }
  return out;
}

// Stores every analysed component whose assets stamp as they did before the analysis, all in
// one transaction; an asset that changed or cannot be stamped switches the cache off instead.
void store_components(CacheUse& use, std::span<const rules::Diagnostic> diagnostics,
                      PreparedStore prepared) {
  const auto& analysed = prepared.analysed;
  if (analysed.empty() || !use.cache.enabled()) return;
  std::vector<const cache::components::CacheComponent*> members;
  members.reserve(analysed.size());
  for (const auto* record : analysed) members.push_back(&record->component);
  auto selections = select_by_component(diagnostics, {}, members);
  // Stamped again on the pool; the outcomes are taken in order.
  std::vector<std::size_t> indexes(analysed.size());
  for (std::size_t i = 0; i < indexes.size(); ++i) indexes[i] = i;
  auto restamped = util::parallel_map(indexes, [&](std::size_t i) -> std::optional<Restamp> {
    if (prepared.storable[i] == 0) return std::nullopt;
    return cache::stamp_dependencies(analysed[i]->assets, *use.cache.scope());
  });
  std::vector<cache::ComponentRow> rows;
  for (std::size_t i = 0; i < analysed.size(); ++i) {
    const CacheUse::Component& record = *analysed[i];
    if (!use.cache.enabled()) return;
    if (prepared.storable[i] == 0) continue;
    auto again = std::move(*restamped[i]);
    if (!again.ok()) {
      use.cache.disable(fmt::format(
          "incremental cache entry was not stored because dependencies could not be stamped: {}",
          again.error().display()));
      return;
    }
    if (!cache::same_stamps(again.value(), *record.stamps)) {
      use.cache.disable(
          "incremental cache entry was not stored because an asset dependency changed during "
          "analysis");
      return;
    }
    if (!prepared.kept[i]) continue;
    rows.push_back({*record.key, rules::diagnostics_to_compact_json(selections[i].diagnostics),
                    std::move(prepared.summaries_json[i]),
                    cache::manifest_to_json({std::move(again).value()})});
  }
  use.cache.store_component_rows(rows);
}

// The whole project's assets stamped again, while the components are stored.
std::future<Restamp> restamp_project(const CacheUse& use) {
  if (!use.in_use || !use.project_stamps || !use.cache.enabled()) return {};
  return std::async(std::launch::async, [&use] {
    return cache::stamp_dependencies(use.project_assets, *use.cache.scope());
  });
}

void store_project(CacheUse& use, const std::vector<rules::Diagnostic>& diagnostics,
                   std::future<Restamp> restamped) {
  if (!restamped.valid() || !use.cache.enabled()) return;
  auto again = restamped.get();
  if (!again.ok()) {
    use.cache.disable(fmt::format(
        "analysis cache entry was not stored because dependencies could not be stamped: {}",
        again.error().display()));
    return;
  }
  if (!cache::same_stamps(again.value(), *use.project_stamps)) {
    use.cache.disable(
        "analysis cache entry was not stored because an asset dependency changed during "
        "analysis");
    return;
  }
  use.cache.store_project(use.project_key, diagnostics, {std::move(again).value()});
}

reporting::ReportContext report_context(const config::Config& config, std::size_t file_count,
                                        ColorMode color, OutputFormat format) {
  return reporting::ReportContext{std::string(util::tool_version()),
                                  ".",
                                  profile_names(config),
                                  config.project_root,
                                  file_count,
                                  output_is_plain(color, format),
                                  false};
}

}  // namespace

Result<CheckRun, AppError> run_check(const CheckArgs& args) {
  // Inputs, root, configuration, knowledge profile, manim-version, discovery.
  auto located = analysis::locate_project(args.paths, config_overrides(args));
  if (!located.ok()) return make_err(AppError::load(located.error()));
  CheckState state{std::move(located).value(), {}, {}, {}, {}, {}, {}};
  if (args.write_baseline) {
    auto allowed = refuse_baseline_over_input(state.project, *args.write_baseline);
    if (!allowed.ok()) return make_err(std::move(allowed).error());
  }
  const config::Config& config = state.project.config;
  const knowledge::KnowledgeProfile& profile = state.project.profile;
  const source::SourceManager& sources = state.project.sources;
  const OutputFormat format = resolve_output_format(args.format);

  // A stored result of the whole project is the report, without loading anything. Only when
  // there is none are the files read ahead for loading.
  CacheUse cache;
  std::optional<std::vector<rules::Diagnostic>> stored;
  const bool allowed = cache_allowed(args, state.project);
  const bool fresh = allowed && database_absent(state.project.root);
  if (allowed && !fresh) stored = hashed_project_lookup(cache, state.project);
  if (!stored) {
    analysis::read_ahead(state.project);
    if (cache_wanted(allowed, state.project)) {
      if (fresh) {
        start_fresh_lookup(cache, state.project);
      } else {
        stored = whole_project_lookup(cache, state.project);
      }
    }
  }
  auto stored_result = [&](std::vector<rules::Diagnostic>& diagnostics) {
    restore_byte_paths(diagnostics, state.project);
    CheckRun run;
    run.report = reporting::write_diagnostics(
        format, diagnostics,
        report_context(config, state.project.pre_read.size(), args.color, format));
    run.exit_code = reaches_fail_level(diagnostics, config.fail_level) ? 1 : 0;
    run.diagnostics = std::move(diagnostics);
    run.warnings = cache.cache.take_warnings();
    return run;
  };
  if (stored) return stored_result(*stored);
  const bool cache_in_use = cache.in_use;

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

  if (cache.opening.valid()) {
    stored = finish_fresh_lookup(cache, state.project);
    if (stored) return stored_result(*stored);
  }
  for (source::FileId id = 0; id < sources.files.size(); ++id) {
    state.files_to_analyze.insert(id);
  }
  // With the cache, only the components without a valid stored result are analysed.
  if (cache_in_use) component_pass(cache, state, index, names);
  const std::set<std::string> analyzed = analyzed_paths(sources, state.files_to_analyze);
  if (cache_in_use) keep_analyzed_diagnostics(state.diagnostics, analyzed);

  // The run's one analysis: rules, coverage, the cache store and the baseline all read it. The
  // cost facts are made beside the rules that do not read them, unless coverage reads them first.
  const bool any_analyzed = !state.files_to_analyze.empty();
  const bool cost_facts = any_analyzed && required.needs_cost_facts;
  const bool cost_facts_first = cost_facts && args.analysis_summary;
  ProjectAnalysis analysis = complete_analysis(
      sources, config.active_profiles, profile,
      any_analyzed && (required.needs_semantics || args.analysis_summary), cost_facts_first,
      std::move(index), std::move(names),
      state.files_to_analyze, std::move(state.reused_summaries));
  if (cache_in_use && cache.cache.enabled()) {
    cache.project_stamps = cache.cache.stamp_or_disable(cache.project_assets);
  }
  // Nothing but the cache store reads the summaries once the scenes are interpreted: they are
  // freed as soon as the store has their text, so that the cost facts and the rules reuse
  // their memory.
  std::future<PreparedStore> preparing;
  if (cache_in_use && cache.cache.enabled()) {
    preparing = std::async(std::launch::async, [&] {
      PreparedStore prepared = prepare_store(cache, analysis.summaries);
      analysis.summaries = {};
      return prepared;
    });
  } else {
    analysis.summaries = {};
  }

  CheckRun run;
  if (args.analysis_summary) {
    run.coverage =
        reporting::coverage::collect_coverage(sources, config.target_python, profile, analysis,
                                              config.source_roots);
  }
  if (any_analyzed) {
    const rules::RuleContext context{sources, config, &profile, analysis};
    const auto add_cost_facts = [&] {
      if (cost_facts && !cost_facts_first) {
        application::add_cost_facts(analysis, sources, config.active_profiles, profile);
      }
    };
    collect_rule_diagnostics(state.diagnostics,
                             rules::run_rule_checks(state.enabled_rules, context, add_cost_facts),
                             cache_in_use, analyzed);
  }

  auto filtered = apply_final_filter(state.diagnostics, state.suppressions, config);
  if (!filtered.ok()) return make_err(std::move(filtered).error());
  // With the cache: the analysed components are stored, the reused components' diagnostics
  // appended and the list sorted again, then the whole project is stored.
  if (cache_in_use) {
    restore_byte_paths(cache.reused_diagnostics, state.project);
    auto project_restamped = restamp_project(cache);
    if (preparing.valid()) store_components(cache, state.diagnostics, preparing.get());
    state.diagnostics.insert(state.diagnostics.end(),
                             std::make_move_iterator(cache.reused_diagnostics.begin()),
                             std::make_move_iterator(cache.reused_diagnostics.end()));
    sort_diagnostics(state.diagnostics);
    store_project(cache, state.diagnostics, std::move(project_restamped));
  }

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
  run.warnings = cache.cache.take_warnings();
  // The largest structures of the run, freed now or left to the end of the process.
  util::release(std::move(analysis));
  util::release(std::move(state.project));
  return run;
}

}  // namespace vesk::application
