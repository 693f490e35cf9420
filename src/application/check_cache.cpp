#include "application/check_cache.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "analysis/asset_lookups.hpp"
#include "analysis/asset_paths.hpp"
#include "application/final_filter.hpp"
#include "cache/assets.hpp"
#include "cache/stamps.hpp"
#include "diagnostics/diagnostic_json.hpp"
#include "frontend/index/build.hpp"
#include "semantic/dependency/build.hpp"
#include "source/display_path.hpp"
#include "source/read.hpp"
#include "util/invariant.hpp"
#include "util/overloaded.hpp"
#include "util/paths.hpp"

namespace vesk::application {

namespace {

using semantic::summaries::MethodSummary;
using semantic::summaries::SummaryEffect;
using semantic::summaries::SummaryValue;

struct SiteCheck {
  const std::set<source::FileId>& members;
  bool ok = true;

  void site(const semantic::heap::AllocationSite& s) { ok = ok && members.contains(s.file); }
  void value(const SummaryValue& v) {
    if (v.kind() == SummaryValue::Kind::Fresh) site(v.site());
  }
  void values(const std::vector<SummaryValue>& vs) {
    for (const auto& v : vs) value(v);
  }
  void callback(const semantic::summaries::CallbackRef& c) {
    if (c.kind() == semantic::summaries::CallbackRef::Kind::Lambda) site(c.site());
  }
  void effect(const SummaryEffect& e) {
    std::visit(util::Overloaded{
                   [&](const SummaryEffect::Alloc& a) { site(a.site); },
                   [&](const SummaryEffect::SceneAdd& a) { values(a.objects); },
                   [&](const SummaryEffect::SceneRemove& a) { values(a.objects); },
                   [&](const SummaryEffect::AddChild& a) {
                     value(a.parent);
                     value(a.child);
                   },
                   [&](const SummaryEffect::RemoveChild& a) {
                     value(a.parent);
                     value(a.child);
                   },
                   [&](const SummaryEffect::RegisterUpdater& a) {
                     value(a.target);
                     callback(a.updater.callback);
                   },
                   [&](const SummaryEffect::RemoveUpdater& a) {
                     value(a.target);
                     callback(a.callback);
                   },
                   [&](const SummaryEffect::ClearUpdaters& a) { value(a.target); },
                   [&](const SummaryEffect::Mutate& a) { value(a.target); },
                   [&](const SummaryEffect::GenerateTarget& a) { value(a.target); },
                   [&](const SummaryEffect::SaveState& a) { value(a.target); },
                   [&](const SummaryEffect::CreateAnimation& a) {
                     site(a.site);
                     values(a.targets);
                     if (a.replacement_target) value(*a.replacement_target);
                   },
                   [&](const SummaryEffect::SetSelfAttr& a) { value(a.value); },
                   [&](const SummaryEffect::UnknownMutation& a) { values(a.values); },
               },
               e.value);
  }
  void summary(const MethodSummary& s) {
    ok = ok && s.file.has_value() && members.contains(*s.file);
    for (const auto& event : s.events) {
      site(event.site);
      effect(event.effect);
    }
    for (const auto& play : s.plays) {
      site(play.site);
      for (const auto& animation : play.animation_sites) site(animation);
    }
    if (s.returns.kind() == semantic::summaries::ReturnValue::Kind::Fresh) site(s.returns.site());
  }
};

}  // namespace

std::vector<cache::FileEntry> component_key_inputs(std::span<const source::SourceInput> inputs) {
  std::vector<cache::FileEntry> out;
  out.reserve(inputs.size());
  for (const auto& input : inputs) {
    if (input.bytes) out.push_back({&input.path, *input.bytes});
  }
  return out;
}

std::vector<cache::FileEntry> component_key_inputs(std::span<const source::SourceInput> inputs,
                                                   const std::set<source::FileId>& members) {
  std::vector<cache::FileEntry> out;
  out.reserve(members.size());
  for (const source::FileId id : members) {
    const auto& input = inputs[id];
    if (input.bytes) out.push_back({&input.path, *input.bytes});
  }
  return out;
}

std::vector<ComponentSelection> select_by_component(
    std::span<const rules::Diagnostic> diagnostics,
    const semantic::summaries::SummaryTable& summaries,
    std::span<const cache::components::CacheComponent* const> components) {
  std::vector<ComponentSelection> out(components.size());
  std::unordered_map<std::string_view, std::size_t> by_path;
  std::unordered_map<source::FileId, std::size_t> by_file;
  for (std::size_t i = 0; i < components.size(); ++i) {
    for (const auto& path : components[i]->display_paths) by_path.emplace(path, i);
    for (const source::FileId file : components[i]->files) by_file.emplace(file, i);
  }
  for (const auto& diagnostic : diagnostics) {
    const auto found = by_path.find(diagnostic.path);
    if (found != by_path.end()) out[found->second].diagnostics.push_back(diagnostic);
  }
  // Names come in key order, so each table grows at its end.
  for (const auto& [name, summary] : summaries.summaries) {
    if (!summary.file) continue;
    const auto found = by_file.find(*summary.file);
    if (found == by_file.end()) continue;
    auto& table = out[found->second].summaries.summaries;
    table.emplace_hint(table.end(), name, summary);
  }
  return out;
}

bool diagnostics_within(std::span<const rules::Diagnostic> diagnostics,
                        std::span<const std::string> display_paths) {
  return std::all_of(diagnostics.begin(), diagnostics.end(), [&](const rules::Diagnostic& d) {
    return std::binary_search(display_paths.begin(), display_paths.end(), d.path);
  });
}

bool summaries_within(const semantic::summaries::SummaryTable& summaries,
                      const std::set<source::FileId>& members) {
  SiteCheck check{members};
  for (const auto& [name, summary] : summaries.summaries) {
    check.summary(summary);
    if (!check.ok) return false;
  }
  return true;
}

namespace {

constexpr std::string_view kForeignFacts =
    "an incremental entry contained facts owned by another component";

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

// The cache is used only when the files could all be read up front.
bool all_pre_read(const analysis::LoadedProject& project) {
  return std::all_of(project.pre_read.begin(), project.pre_read.end(),
                     [](const source::SourceInput& input) { return input.bytes.has_value(); });
}

// Whether the run finds no database: it then creates one, and no lookup can hit unless another
// run stores meanwhile.
bool database_absent(const std::filesystem::path& root) {
  struct stat info {};
  return ::lstat(cache::AnalysisCache::database_path(root).c_str(), &info) != 0 && errno == ENOENT;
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

using Restamp = Result<std::vector<cache::DependencyStamp>, cache::CacheError>;

// The stamps of `paths` as `cache::stamp_dependencies` gives them (by `reads`, when given; the
// folders listed with `names`), those of `shared` (the configuration files' set, whose links are
// followed) taken from `shared_stamps` (the caller's stamps of that set, made once for every set
// that holds it, with the same names).
Restamp stamp_sharing(const cache::DependencyPathSet& paths, const cache::DependencyPathSet& shared,
                      const Restamp& shared_stamps, const cache::StampScope& scope,
                      const cache::ListedNames& names, const cache::FileReads* reads = nullptr) {
  // Both sets are in the same order: walked side by side, a deep path is compared with its
  // neighbours only, not looked up from the top of a set.
  // Where each path stands in `shared`, its end for one that is not there.
  cache::DependencyPathSet own;
  std::vector<cache::DependencyPathSet::const_iterator> in_shared;
  in_shared.reserve(paths.size());
  auto shared_path = shared.begin();
  for (const auto& path : paths) {
    const bool found = util::seek_path(shared_path, shared.end(), path);
    in_shared.push_back(found ? shared_path : shared.end());
    if (!found) own.insert(own.end(), path);
  }
  // A failure is reported as stamping the whole set reports it: the first in path order.
  if (own.size() == paths.size() || !shared_stamps.ok()) {
    return cache::stamp_dependencies(paths, scope, &shared, reads, &names);
  }
  auto stamped = cache::stamp_dependencies(own, scope, nullptr, reads, &names);
  if (!stamped.ok()) return stamped;
  std::vector<cache::DependencyStamp> out;
  out.reserve(paths.size());
  auto next_own = stamped.value().begin();
  shared_path = shared.begin();
  auto next_shared = shared_stamps.value().begin();
  for (const auto& found : in_shared) {
    if (found == shared.end()) {
      out.push_back(*next_own++);
      continue;
    }
    for (; shared_path != found; ++shared_path) ++next_shared;
    out.push_back(*next_shared);
  }
  return out;
}

}  // namespace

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

namespace {

std::function<void(CacheMoment)>& moment_hook() {
  static std::function<void(CacheMoment)> hook;
  return hook;
}

}  // namespace

void set_cache_moment_hook(std::function<void(CacheMoment)> hook) {
  moment_hook() = std::move(hook);
}

void CheckCache::reached(CacheMoment moment) const {
  if (const auto& hook = moment_hook()) hook(moment);
}

CheckCache::CheckCache(const analysis::LoadedProject& project, bool allowed)
    : project_(project), allowed_(allowed), fresh_(allowed && database_absent(project.root)) {}

CheckCache::~CheckCache() { tasks_.wait(); }

void CheckCache::advance(Phase from, Phase to) {
  VESK_ASSERT(std::this_thread::get_id() == owner_, "the check cache used from another thread");
  VESK_ASSERT(phase_ == from, "a step of the check cache out of order");
  phase_ = to;
}

void CheckCache::start(std::function<void()> task) {
  running_ = true;
  tasks_.run(std::move(task));
}

void CheckCache::join() {
  tasks_.wait();
  running_ = false;
}

cache::AnalysisCache& CheckCache::db() {
  VESK_ASSERT(std::this_thread::get_id() == owner_,
              "the analysis cache's database used off the run's thread");
  return cache_;
}

// Findings read back from the cache name their files by display path only; a file whose name
// is not UTF-8 gets its byte path back (display paths are distinct when the cache is used).
void CheckCache::restore_byte_paths(std::vector<rules::Diagnostic>& diagnostics) const {
  std::map<std::string, std::string, std::less<>> byte_paths;
  for (const auto& input : project_.pre_read) {
    std::string shown = source::display_path(project_.root, input.path);
    std::string bytes = source::byte_display_path(project_.root, input.path);
    if (bytes != shown) byte_paths.emplace(std::move(shown), std::move(bytes));
  }
  if (byte_paths.empty()) return;
  for (auto& diagnostic : diagnostics) {
    const auto found = byte_paths.find(diagnostic.path);
    if (found != byte_paths.end()) diagnostic.byte_path = found->second;
  }
}

// The stored result under `key`, trusted only when it speaks of the project's own files.
CheckCache::Hit CheckCache::project_hit(const cache::CacheKey& key) {
  auto hit = db().lookup_project(key);
  if (!hit) return std::nullopt;
  std::vector<std::string> input_names = input_display_paths(project_);
  std::sort(input_names.begin(), input_names.end());
  if (!diagnostics_within(*hit, input_names)) {
    db().discard_project(key, "an analysis entry contained facts of files outside the project");
    return std::nullopt;
  }
  restore_byte_paths(*hit);
  hit_ = true;
  return hit;
}

// The warm path, before the pre-read: the whole-project key of the files as they are read one
// at a time through one buffer, keeping no bytes, and its lookup. Nothing when a file cannot be
// read (the pre-read then decides about the cache) or on a miss: the pre-read and lookup_read
// follow, which key the bytes they read again, so a file that changes meanwhile is never stored
// under the key of its old bytes. A new database is not looked up: no lookup of it can hit.
CheckCache::Hit CheckCache::lookup_unread() {
  advance(Phase::Created, Phase::LookedUpUnread);
  if (!allowed_ || fresh_) return std::nullopt;
  const std::vector<std::string> input_names = input_key_names(project_);
  auto keys = cache::RunKeys::make(project_.root, project_.config, project_.profile, input_names);
  if (!keys.ok()) return std::nullopt;
  auto hasher = keys.value().project_hasher(input_names.size());
  source::ReadBuffer buffer;
  for (std::size_t i = 0; i < input_names.size(); ++i) {
    auto bytes = source::read_regular_file_into(project_.pre_read[i].path, buffer);
    if (!bytes) return std::nullopt;
    hasher.file_entry(input_names[i], *bytes);
  }
  keys_.emplace(std::move(keys).value());
  db() = cache::AnalysisCache::open(project_.root);
  return project_hit(hasher.finish());
}

// Opens the cache (unless the warm path did), builds the whole-project key from the pre-read
// bytes and looks it up. A hit is the run's result.
CheckCache::Hit CheckCache::lookup_read() {
  advance(Phase::LookedUpUnread, Phase::LookedUpRead);
  if (!allowed_ || !all_pre_read(project_)) return std::nullopt;
  if (fresh_) {
    start_fresh_lookup();
    return std::nullopt;
  }
  // Unless the warm path opened the cache and made the keys.
  if (!keys_) {
    db() = cache::AnalysisCache::open(project_.root);
    auto keys = cache::RunKeys::make(project_.root, project_.config, project_.profile,
                                     input_key_names(project_));
    if (!keys.ok()) {
      db().disable(
          fmt::format("analysis cache key could not be built: {}", keys.error().display()));
      return std::nullopt;
    }
    keys_.emplace(std::move(keys).value());
  }
  use_pre_read();
  project_key_ = keys_->project_key(component_key_inputs(project_.pre_read));
  return project_hit(project_key_);
}

// lookup_read for a database that did not exist: hashing every file runs in the background
// while the files are loaded, indexed and resolved, and the lookup waits for finish_lookup. The
// database is made by the store, after the report.
void CheckCache::start_fresh_lookup() {
  db() = cache::AnalysisCache::open(project_.root);
  auto keys = cache::RunKeys::make(project_.root, project_.config, project_.profile,
                                   input_key_names(project_));
  if (!keys.ok()) {
    db().disable(fmt::format("analysis cache key could not be built: {}", keys.error().display()));
    return;
  }
  keys_.emplace(std::move(keys).value());
  use_pre_read();
  start([this] { keyed_.emplace(keys_->project_key(component_key_inputs(project_.pre_read))); });
}

// From here on the keys read the pre-read bytes: the loading must keep them (in_use), and
// check_pre_read_kept finds out when it did not.
void CheckCache::use_pre_read() {
  in_use_ = true;
  keyed_inputs_ = project_.pre_read.data();
  keyed_count_ = project_.pre_read.size();
}

void CheckCache::check_pre_read_kept() const {
  if (!in_use_) return;
  VESK_ASSERT(project_.pre_read.data() == keyed_inputs_ &&
                  project_.pre_read.size() == keyed_count_ && all_pre_read(project_),
              "the loading released the pre-read bytes the cache keys");
}

CheckCache::Hit CheckCache::finish_lookup() {
  advance(Phase::LookedUpRead, Phase::LookedUp);
  if (!running_) return std::nullopt;
  join();
  check_pre_read_kept();
  project_key_ = *keyed_;
  return project_hit(project_key_);
}

// Splits the project into components and reuses every stored component result that is still
// valid; the files of the others are left to analyse.
CheckCache::Reuse CheckCache::reuse_components(const frontend::index::ProjectIndex& index,
                                               const frontend::names::NameResolution& names) {
  advance(Phase::LookedUp, Phase::ComponentsReused);
  const analysis::LoadedProject& project = project_;
  const std::size_t file_count = project.sources.files.size();
  Reuse out;
  if (!in_use_) {
    for (source::FileId id = 0; id < file_count; ++id) out.files_to_analyze.insert(id);
    return out;
  }
  check_pre_read_kept();
  cache::components::UnionFind sets(file_count);
  // The file edges are walked beside the asset sets of the literal paths, each on the pool apart
  // (each adds its paths whatever the others add).
  const cache::StampScope& scope = *db().scope();
  const util::ConfinedRoot& root = scope.root();
  std::vector<analysis::AssetPathArgument> asset_paths;
  std::vector<std::pair<cache::DependencyPathSet, cache::FileReads>> argument_assets;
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
        if (asset_paths.empty()) return;
        configured_ = std::make_shared<const analysis::ConfiguredAssetsDirs>(
            analysis::configured_assets_dirs(project.sources));
        const analysis::ConfiguredAssetsDirs& configured = *configured_;
        configuration_ = cache::configuration_dependencies(root, configured);
        listed_ = cache::listed_names(asset_paths);
        reads_ = cache::configuration_reads(root, configured, &listed_);
        argument_assets = util::parallel_map(
            std::span<const analysis::AssetPathArgument>(asset_paths),
            [&](const analysis::AssetPathArgument& argument) {
              cache::FileReads missing;
              auto paths = cache::asset_dependencies(root, project.sources,
                                                     project.config.active_profiles,
                                                     std::span(&argument, 1), configured, &missing);
              return std::pair(std::move(paths), std::move(missing));
            });
        // Found missing by the derivation, found otherwise by the search for configuration
        // files: two views, which no stamp agrees with.
        for (const auto& [paths, missing] : argument_assets) {
          for (const auto& [path, read] : missing) {
            auto [at, fresh] = reads_.try_emplace(path, read);
            if (!fresh && at->second.found != cache::FileRead::Found::Absent) {
              at->second = {cache::FileRead::Found::Bytes, {}};
            }
          }
        }
        record_ = std::make_shared<analysis::AssetLookups>();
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
    bool literals = false;
  };
  const cache::RunKeys& keys = *keys_;
  const Restamp configuration_stamps =
      cache::stamp_dependencies(configuration_, scope, &configuration_, &reads_, &listed_);
  // A setting the search could not read is not known: nothing that rests on it is stored.
  const bool unread = configured_ && configured_->unread;
  auto prepared =
      util::parallel_map(components, [&](const cache::components::CacheComponent& component) {
        Prepared out{keys.component_key(component_key_inputs(project.pre_read, component.files)),
                     {},
                     std::nullopt,
                     false};
        bool& literals = out.literals;
        for (const source::FileId file : component.files) {
          const auto found = arguments_by_file.find(file);
          if (found == arguments_by_file.end()) continue;
          literals = true;
          for (const std::size_t i : found->second) {
            const cache::DependencyPathSet& paths = argument_assets[i].first;
            out.assets.insert(paths.begin(), paths.end());
          }
        }
        if (literals) out.assets.insert(configuration_.begin(), configuration_.end());
        out.stamps.emplace(stamp_sharing(out.assets, configuration_, configuration_stamps, scope,
                                         listed_, &reads_));
        return out;
      });
  // An empty store is looked up once, not once a component.
  const bool any_stored = db().holds_components();
  for (std::size_t i = 0; i < components.size(); ++i) {
    Component record{std::move(components[i]), prepared[i].key, std::move(prepared[i].assets),
                     std::nullopt, false};
    project_assets_.insert(record.assets.begin(), record.assets.end());
    std::optional<cache::ComponentHit> hit;
    if (any_stored) {
      const Restamp& now = *prepared[i].stamps;
      hit = db().lookup_component(*record.key, now.ok() ? &now.value() : nullptr);
    }
    if (hit && (!diagnostics_within(hit->diagnostics, record.component.display_paths) ||
                !summaries_within(hit->summaries, record.component.files))) {
      db().discard_component(*record.key, kForeignFacts);
      hit.reset();
    }
    if (hit) {
      reused_diagnostics_.insert(reused_diagnostics_.end(),
                                 std::make_move_iterator(hit->diagnostics.begin()),
                                 std::make_move_iterator(hit->diagnostics.end()));
      for (auto& [name, summary] : hit->summaries.summaries) {
        out.reused_summaries.insert(std::move(summary));
      }
      record.hit = true;
    } else {
      out.files_to_analyze.insert(record.component.files.begin(), record.component.files.end());
      Restamp& stamps = *prepared[i].stamps;
      if (unread && prepared[i].literals) {
        // Analysed, not stored.
      } else if (stamps.ok()) {
        record.stamps = std::move(stamps).value();
      } else {
        db().disable(fmt::format(
            "incremental cache entry was not stored because dependencies could not be "
            "stamped: {}",
            stamps.error().display()));
      }
    }
    components_.push_back(std::move(record));
  }
  return out;
}

void CheckCache::analysed(semantic::summaries::SummaryTable summaries) {
  advance(Phase::ComponentsReused, Phase::Analysed);
  if (!in_use_ || !db().enabled()) return;
  if (!configured_ || !configured_->unread) {
    project_stamps_ = db().stamp_or_disable(project_assets_, &configuration_, &reads_, &listed_);
  }
  if (!db().enabled()) return;
  reached(CacheMoment::StampedBeforeChecks);
  // The table goes with the task and is freed there, so that the cost facts and the rules reuse
  // its memory.
  start([this, owned = std::move(summaries)]() mutable {
    prepared_.emplace(prepare_store(owned));
    owned = {};
  });
}

CheckCache::PreparedStore CheckCache::prepare_store(
    const semantic::summaries::SummaryTable& summaries) const {
  PreparedStore out;
  for (const auto& record : components_) {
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

void CheckCache::complete(std::vector<rules::Diagnostic>& diagnostics) {
  advance(Phase::Analysed, Phase::Completed);
  if (!in_use_) return;
  restore_byte_paths(reused_diagnostics_);
  diagnostics.insert(diagnostics.end(), std::make_move_iterator(reused_diagnostics_.begin()),
                     std::make_move_iterator(reused_diagnostics_.end()));
  reused_diagnostics_.clear();
  sort_diagnostics(diagnostics);
}

// With the cache: the analysed components are stored (the whole project's assets stamped again
// meanwhile), then the whole project, in one write with what the lookups left. A component's
// findings are taken from the final list: the reused ones name only the reused components'
// files. After a hit only what the lookups left is written.
void CheckCache::store(const std::vector<rules::Diagnostic>& diagnostics) {
  if (hit_) {
    advance(phase_, Phase::Stored);
    db().store({}, nullptr);
    return;
  }
  advance(Phase::Completed, Phase::Stored);
  if (!in_use_) return;
  if (db().enabled()) reached(CacheMoment::BeforeStampsAgain);
  join();
  std::optional<PreparedStore> prepared = std::exchange(prepared_, std::nullopt);
  // What the checks found at the asset paths of the files analysed is stamped with the rest: the
  // stamps must say so. The other files' findings are reused, and their stamps held.
  if (record_ && db().enabled()) {
    std::vector<bool> analysed(project_.sources.files.size(), false);
    for (const Component& record : components_) {
      if (record.hit) continue;
      for (const source::FileId file : record.component.files) analysed[file] = true;
    }
    const std::vector<analysis::AssetLookup> lookups = record_->lookups();
    views_ = cache::asset_views(db().scope()->root(), lookups, analysed, &listed_);
  }
  // The stamping reads only the asset paths and the scope, which nothing changes any more; its
  // outcome counts only if the cache is still on once it is joined.
  if (project_stamps_ && db().enabled()) {
    if (!views_.all.empty()) project_beyond_ = cache::view_beyond(project_assets_, views_.all);
    start([this, &scope = *db().scope()] {
      restamped_.emplace(
          cache::stamp_dependencies(project_assets_, scope, &configuration_, nullptr, &listed_));
      if (!views_.all.empty()) {
        restamped_beyond_.emplace(
            cache::stamp_dependencies(project_beyond_, scope, nullptr, nullptr, &listed_));
      }
    });
  }
  std::vector<cache::ComponentRow> rows;
  if (prepared) rows = component_rows(diagnostics, std::move(*prepared));
  join();
  const std::optional<cache::ProjectRow> project = project_row(diagnostics);
  db().store(rows, project ? &*project : nullptr);
}

// Every analysed component whose assets stamp as they did before the analysis; an asset that
// changed or cannot be stamped switches the cache off instead.
std::vector<cache::ComponentRow> CheckCache::component_rows(
    std::span<const rules::Diagnostic> diagnostics, PreparedStore prepared) {
  const auto& analysed = prepared.analysed;
  if (analysed.empty() || !db().enabled()) return {};
  std::vector<const cache::components::CacheComponent*> members;
  members.reserve(analysed.size());
  for (const auto* record : analysed) members.push_back(&record->component);
  auto selections = select_by_component(diagnostics, {}, members);
  // Stamped again on the pool; the outcomes are taken in order.
  std::vector<std::size_t> indexes(analysed.size());
  for (std::size_t i = 0; i < indexes.size(); ++i) indexes[i] = i;
  const cache::StampScope& scope = *db().scope();
  const Restamp configuration_stamps =
      cache::stamp_dependencies(configuration_, scope, &configuration_, nullptr, &listed_);
  // Each component's paths with those its checks looked at.
  // A component of one file with look-ups takes that file's view as it is.
  static const cache::AssetView kNone;
  std::vector<const cache::AssetView*> views(analysed.size(), &kNone);
  std::vector<cache::AssetView> merged(analysed.size());
  std::vector<cache::DependencyPathSet> beyond(analysed.size());
  if (!views_.by_file.empty()) {
    for (std::size_t i = 0; i < analysed.size(); ++i) {
      for (const source::FileId file : analysed[i]->component.files) {
        const auto found = views_.by_file.find(file);
        if (found == views_.by_file.end()) continue;
        if (views[i] == &kNone) {
          views[i] = &found->second;
          continue;
        }
        if (views[i] != &merged[i]) merged[i] = *views[i];
        cache::add_view(merged[i], found->second);
        views[i] = &merged[i];
      }
      if (!views[i]->empty()) beyond[i] = cache::view_beyond(analysed[i]->assets, *views[i]);
    }
  }
  // The set's stamps, and those of the checks' paths beyond it.
  auto restamped =
      util::parallel_map(indexes, [&](std::size_t i) -> std::optional<std::pair<Restamp, Restamp>> {
        if (prepared.storable[i] == 0) return std::nullopt;
        return std::pair(stamp_sharing(analysed[i]->assets, configuration_, configuration_stamps,
                                       scope, listed_),
                         cache::stamp_dependencies(beyond[i], scope, nullptr, nullptr, &listed_));
      });
  std::vector<cache::ComponentRow> rows;
  for (std::size_t i = 0; i < analysed.size(); ++i) {
    const Component& record = *analysed[i];
    if (prepared.storable[i] == 0) continue;
    auto again = std::move(restamped[i]->first);
    if (again.ok() && !restamped[i]->second.ok()) again = std::move(restamped[i]->second);
    if (!again.ok()) {
      db().disable(fmt::format(
          "incremental cache entry was not stored because dependencies could not be stamped: {}",
          again.error().display()));
      return {};
    }
    const bool held = views[i]->empty()
                          ? cache::same_stamps(again.value(), *record.stamps)
                          : cache::stamps_hold(record.assets, again.value(), *record.stamps,
                                               beyond[i], restamped[i]->second.value(),
                                               *views[i]);
    if (!held) {
      db().disable(
          "incremental cache entry was not stored because an asset dependency changed during "
          "analysis");
      return {};
    }
    if (!prepared.kept[i]) continue;
    // The paths the checks looked at beyond the set are covered by the set's, as they stamp
    // now: the entry keeps the set's stamps alone.
    rows.push_back({*record.key, rules::diagnostics_to_compact_json(selections[i].diagnostics),
                    std::move(prepared.summaries_json[i]),
                    cache::manifest_to_json({std::move(again).value(), listed_})});
  }
  return rows;
}

std::optional<cache::ProjectRow> CheckCache::project_row(
    const std::vector<rules::Diagnostic>& diagnostics) {
  VESK_ASSERT(!running_, "the project's assets read before their stamping was joined");
  std::optional<Restamp> restamped = std::exchange(restamped_, std::nullopt);
  std::optional<Restamp> beyond = std::exchange(restamped_beyond_, std::nullopt);
  if (!restamped || !db().enabled()) return std::nullopt;
  auto again = std::move(*restamped);
  if (again.ok() && beyond && !beyond->ok()) again = std::move(*beyond);
  if (!again.ok()) {
    db().disable(fmt::format(
        "analysis cache entry was not stored because dependencies could not be stamped: {}",
        again.error().display()));
    return std::nullopt;
  }
  const bool held = !beyond ? cache::same_stamps(again.value(), *project_stamps_)
                            : cache::stamps_hold(project_assets_, again.value(), *project_stamps_,
                                                 project_beyond_, beyond->value(), views_.all);
  if (!held) {
    db().disable(
        "analysis cache entry was not stored because an asset dependency changed during "
        "analysis");
    return std::nullopt;
  }
  return cache::AnalysisCache::project_row(project_key_, diagnostics,
                                           {std::move(again).value(), listed_});
}

std::vector<std::string> CheckCache::take_warnings() {
  VESK_ASSERT(phase_ != Phase::Closed, "the check cache's warnings taken once it was closed");
  return db().take_warnings();
}

std::vector<std::string> CheckCache::close() {
  VESK_ASSERT(phase_ != Phase::Closed, "the check cache closed twice");
  advance(phase_, Phase::Closed);
  join();
  return db().take_warnings();
}

}  // namespace vesk::application
