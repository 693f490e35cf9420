#pragma once

// The check run's use of the analysis cache (`CheckCache`), and its selections: key material,
// a component's diagnostics and summaries, and the test that a stored entry names only files
// of its own component.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "analysis/asset_lookups.hpp"
#include "analysis/asset_paths.hpp"
#include "analysis/load_project.hpp"
#include "application/command.hpp"
#include "cache/analysis_cache.hpp"
#include "cache/assets.hpp"
#include "cache/components.hpp"
#include "cache/keys.hpp"
#include "diagnostics/diagnostic.hpp"
#include "semantic/summaries/table.hpp"
#include "source/source_file.hpp"
#include "util/pool.hpp"

namespace vesk::frontend::index {
struct ProjectIndex;
}
namespace vesk::frontend::names {
struct NameResolution;
}

namespace vesk::application {

// Whether the run may read and write the cache: it writes nothing, and no two of its files
// share a display path (a stored finding names its file by display path alone).
bool cache_allowed(const CheckArgs& args, const analysis::LoadedProject& project);

// The moments of a run's use of the cache where a change to the project's files meets the run
// between two of its looks at them: a run racing an editor meets them only by chance, and a
// test acts there through `set_cache_moment_hook` instead.
enum class CacheMoment : std::uint8_t {
  // The stamps before the analysis are made; the checks have looked at no asset path yet.
  StampedBeforeChecks,
  // The checks have looked and the report is made; nothing is stamped again yet.
  BeforeStampsAgain,
};

// For tests only: `hook` is called on the run's thread at each moment a run reaches while the
// cache is on, until it is replaced; an empty one, as the program leaves it, calls nothing. Set
// it while no run is on.
void set_cache_moment_hook(std::function<void(CacheMoment)> hook);

// One check run's use of the analysis cache. Its steps come in this order, each called once on
// the thread that made the object (a step out of order, or from another thread, is an internal
// failure):
//
//   lookup_unread     before the pre-read: the whole project looked up under the key of the
//                     files hashed as they are read, one at a time
//   lookup_read       after the pre-read: looked up under the key of the pre-read bytes; for a
//                     database that does not exist yet, the key is made in the background
//                     instead
//   finish_lookup     once the files are loaded, indexed and resolved: the background key
//   reuse_components  the components, and which of their stored results still hold
//   analysed          the analysis is complete: its summaries prepared for the store in the
//                     background while the rules run
//   complete          the final list: the reused components' findings added, as reported
//   store             once the report is out, the one write of the run: what the lookups left
//                     (a hit's touch, stale rows) and, after a miss, the components and the
//                     whole project; right after a hit, or after complete
//   close             the warnings; allowed after any step
//
// Nothing is written to the database before store: a store that fills the disk must not take
// the report's room. Background work runs on the worker pool's task group, on its own inputs
// (the pre-read bytes, the summaries handed over, the asset paths and the stamping scope), never
// on the database: disabling the cache and every other database call stay on the run's thread,
// and a background result is read only after its task is joined. With a pool of one thread the
// tasks run when they are joined.
class CheckCache {
 public:
  using Hit = std::optional<std::vector<rules::Diagnostic>>;

  // `project` must outlive the cache; its pre-read bytes must stay while in_use().
  CheckCache(const analysis::LoadedProject& project, bool allowed);
  ~CheckCache();
  CheckCache(const CheckCache&) = delete;
  CheckCache& operator=(const CheckCache&) = delete;

  Hit lookup_unread();
  Hit lookup_read();
  // The whole-project key was built from the pre-read bytes: loading must keep them, the
  // component keys read them again. Stays set when the cache turns off.
  bool in_use() const { return in_use_; }
  Hit finish_lookup();

  struct Reuse {
    std::set<source::FileId> files_to_analyze;            // every file without the cache
    semantic::summaries::SummaryTable reused_summaries;  // of the components found
  };
  Reuse reuse_components(const frontend::index::ProjectIndex& index,
                         const frontend::names::NameResolution& names);
  // The assets folders the configuration files and the sources set, as the component pass read
  // them (for every check to use, so that a file is read once); none when it did not.
  std::shared_ptr<const analysis::ConfiguredAssetsDirs> configured_assets_dirs() const {
    return configured_;
  }
  // Where the checks record what they find at the asset paths, for the store to hold the stamps
  // to; none when nothing is stored by them.
  std::shared_ptr<analysis::AssetLookups> asset_record() const { return record_; }
  // Takes the analysis' summaries: nothing but the store reads them once the scenes are
  // interpreted, and they are freed as soon as the store has their text.
  void analysed(semantic::summaries::SummaryTable summaries);
  // Paths the run's standard error rests on beside the files (a hint looked for them): the whole
  // project is stored with their stamps. Before analysed.
  template <typename Paths>
  void depend_on(const Paths& paths) {
    project_assets_.insert(paths.begin(), paths.end());
  }
  // Appends the reused components' findings to `diagnostics` and sorts it again.
  void complete(std::vector<rules::Diagnostic>& diagnostics);
  // Stores what was analysed and the whole project's final list (after a hit, only what the
  // lookups left).
  void store(const std::vector<rules::Diagnostic>& diagnostics);
  // The warnings so far, taken out; close gives those that follow.
  std::vector<std::string> take_warnings();
  std::vector<std::string> close();

 private:
  enum class Phase {
    Created,
    LookedUpUnread,
    LookedUpRead,
    LookedUp,
    ComponentsReused,
    Analysed,
    Completed,
    Stored,
    Closed
  };
  // Per component: its key, its asset paths and their stamps, whether its stored result was
  // reused.
  struct Component {
    cache::components::CacheComponent component;
    std::optional<cache::CacheKey> key;
    cache::DependencyPathSet assets;
    std::optional<std::vector<cache::DependencyStamp>> stamps;
    bool hit = false;
  };
  // What storing the analysed components takes from the analysis alone, made while the rules
  // run: which may be stored, and the text of their summaries, most of what is written.
  struct PreparedStore {
    std::vector<const Component*> analysed;
    std::vector<unsigned char> storable;
    std::vector<bool> kept;  // written by the store, as its eviction keeps them
    std::vector<std::string> summaries_json;  // of the kept ones
  };
  using Restamp = Result<std::vector<cache::DependencyStamp>, cache::CacheError>;

  void advance(Phase from, Phase to);
  void reached(CacheMoment moment) const;
  // Starts `task` in the background; join() waits for every task started.
  void start(std::function<void()> task);
  void join();
  // The database, never touched while a task runs that could reach it: only from this thread.
  cache::AnalysisCache& db();
  Hit project_hit(const cache::CacheKey& key);
  void use_pre_read();
  void check_pre_read_kept() const;
  void start_fresh_lookup();
  PreparedStore prepare_store(const semantic::summaries::SummaryTable& summaries) const;
  std::vector<cache::ComponentRow> component_rows(std::span<const rules::Diagnostic> diagnostics,
                                                  PreparedStore prepared);
  std::optional<cache::ProjectRow> project_row(const std::vector<rules::Diagnostic>& diagnostics);
  void restore_byte_paths(std::vector<rules::Diagnostic>& diagnostics) const;

  const analysis::LoadedProject& project_;
  const std::thread::id owner_ = std::this_thread::get_id();
  Phase phase_ = Phase::Created;
  const bool allowed_;
  const bool fresh_;  // no database yet: this run creates it
  bool in_use_ = false;
  bool hit_ = false;  // the whole project was found: the run ends with its report
  cache::AnalysisCache cache_;
  std::optional<cache::RunKeys> keys_;
  cache::CacheKey project_key_{};
  // The pre-read list the keys read, as it was when the first key was made.
  const source::SourceInput* keyed_inputs_ = nullptr;
  std::size_t keyed_count_ = 0;
  std::vector<Component> components_;
  std::vector<rules::Diagnostic> reused_diagnostics_;  // appended after the final filtering
  cache::DependencyPathSet project_assets_;
  // What the configuration files that may set an assets folder were read from: in the set of
  // every component that holds a literal asset path, stamped once for all of them, and with a
  // file's last link followed wherever it leads, as the search reads it.
  cache::DependencyPathSet configuration_;
  // The names the asset rules may match for the project's literal paths: every folder's listing
  // is stamped with them, before and after the analysis, and every entry keeps them.
  cache::ListedNames listed_;
  // The settings read from those files, read once for the cache and the checks alike (none
  // without a literal asset path), and what each file's read and each folder's listing found:
  // before the analysis they are stamped by those, so that the stamps describe what the checks
  // used.
  std::shared_ptr<const analysis::ConfiguredAssetsDirs> configured_;
  // What those reads and listings found, and the asset paths whose derivation found them
  // missing (the paths below are not in the set): the stamps before the analysis are made by
  // these. A path the two found otherwise is a read no stamp agrees with.
  cache::FileReads reads_;
  // What the checks found at the asset paths (made with `configured_`), and as the store reads
  // it: every stamp after the analysis must agree, and the paths are stamped with the rest.
  std::shared_ptr<analysis::AssetLookups> record_;
  cache::AssetViews views_;
  cache::DependencyPathSet project_beyond_;  // the checks' paths beyond the whole project's set
  std::optional<std::vector<cache::DependencyStamp>> project_stamps_;

  // Results of background tasks, each written by its task only and read here only after
  // join().
  std::optional<cache::CacheKey> keyed_;
  std::optional<PreparedStore> prepared_;
  std::optional<Restamp> restamped_;
  std::optional<Restamp> restamped_beyond_;  // of `project_beyond_`, with `restamped_`
  bool running_ = false;  // a task was started and not joined yet
  util::TaskGroup tasks_;  // last: destroyed first, joining its tasks
};

// (path, bytes) of every input that was read, in input order.
std::vector<cache::FileEntry> component_key_inputs(std::span<const source::SourceInput> inputs);
// The same for the members of one component, in ascending position.
std::vector<cache::FileEntry> component_key_inputs(std::span<const source::SourceInput> inputs,
                                                   const std::set<source::FileId>& members);

// What one component stores: copies of the diagnostics whose path is one of its display paths,
// in list order, and the summaries of functions defined in its files.
struct ComponentSelection {
  std::vector<rules::Diagnostic> diagnostics;
  semantic::summaries::SummaryTable summaries;
};

// The selection of each component, in the order given, from one walk over each list; the
// components are disjoint.
std::vector<ComponentSelection> select_by_component(
    std::span<const rules::Diagnostic> diagnostics,
    const semantic::summaries::SummaryTable& summaries,
    std::span<const cache::components::CacheComponent* const> components);

// Whether every diagnostic's path is one of `display_paths`.
bool diagnostics_within(std::span<const rules::Diagnostic> diagnostics,
                        std::span<const std::string> display_paths);

// Whether every summary is defined in a member file and every allocation site it names (its
// events and what their effects name, its plays and their animations, a returned object) lies
// in one.
bool summaries_within(const semantic::summaries::SummaryTable& summaries,
                      const std::set<source::FileId>& members);

}  // namespace vesk::application
