#pragma once

// The cost facts of one analysis: where per-frame code runs and through which chains of calls,
// which plays and waits run it, how many frames each play renders, how large the objects at a
// site are, and what per-frame code constructs, changes in the scene graph and allocates. Built
// once, scene by scene as the interpreter finishes each (`CostFactsBuilder`) or over the kept
// scenes (`compute_cost_facts`), then only read (by the queries below, the `cost` report and
// the rules), so parallel rule checks share it without locks.
//
// Sites are keyed by site id: the index of a call record in the name resolution's call list.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "config/config.hpp"
#include "semantic/heap/heap.hpp"
#include "semantic/heap/values.hpp"
#include "util/enum_names.hpp"

namespace vesk::source {
struct SourceManager;
}
namespace vesk::frontend::index {
struct ProjectIndex;
}
namespace vesk::frontend {
class ProjectQueries;
}
namespace vesk::semantic::interpreter {
struct SceneAnalysis;
}

namespace vesk::cost {

using semantic::heap::AllocationSite;
using semantic::heap::InvocationContext;
using semantic::heap::Num;
using semantic::heap::ObjectId;

using SiteId = std::uint64_t;

// The frames symbol: a frame count that is not known as a number.
inline constexpr std::string_view kFramesSymbol = "frames";
Num frames_symbol();

// ---- dimensions

enum class Dimension : std::uint8_t {
  LoopIterations,
  Plays,
  Frames,
  Roots,
  Family,
  Points,
  Curves,
  Samples,
  Pixels,
  DistinctResourceKeys,
};
VESK_ENUM_NAMES(Dimension, "loop_iterations", "plays", "frames", "roots", "family", "points",
                "curves", "samples", "pixels", "distinct_resource_keys")

// The ten factors by which the work at a site is multiplied; a factor that does not multiply is
// the exact integer 1.
struct CostDimensions {
  std::array<Num, util::enum_count<Dimension>> values;

  CostDimensions();  // neutral: every factor exactly 1
  const Num& operator[](Dimension d) const { return values[static_cast<std::size_t>(d)]; }
  Num& operator[](Dimension d) { return values[static_cast<std::size_t>(d)]; }
  static CostDimensions join(const CostDimensions& a, const CostDimensions& b);
  // The names of the factors other than the exact integer 1, in dimension order.
  std::vector<std::string_view> multiplying() const;

  bool operator==(const CostDimensions&) const = default;
};

// ---- per-frame callbacks

enum class CallbackKind : std::uint8_t {
  Updater,
  SceneUpdater,
  AlwaysRedraw,
  UpdateFunction,
  StopCondition,
  TracedPointFunc,
  InterpolateOverride,
};
VESK_ENUM_NAMES(CallbackKind, "updater", "scene-updater", "always_redraw", "update-function",
                "stop-condition", "traced-point-func", "interpolate-override")

// One step of a chain of calls: the callback itself, then each function entered.
struct CostPathStep {
  std::string label;
  std::optional<std::string> function;  // absent for a lambda callback
  AllocationSite site;
  bool operator==(const CostPathStep&) const = default;
};

// One chain under which per-frame code reaches a site.
struct CostSiteRecord {
  CostDimensions dimensions;
  std::vector<CostPathStep> path;  // never empty; the first step is the callback
  std::optional<std::string> scope;
  AllocationSite site;  // the call that registers or passes the callback
  CallbackKind kind = CallbackKind::Updater;
  InvocationContext context = InvocationContext::FrameCallback;
  bool operator==(const CostSiteRecord&) const = default;
};

// ---- costs charged at per-frame sites

// Numbered kinds 0 (a mobject construction) and 8 (a TeX compile key), or a named kind.
struct CostEntryKind {
  static constexpr std::uint8_t kConstruction = 0;
  static constexpr std::uint8_t kTexKey = 8;
  std::variant<std::uint8_t, std::string> value = std::uint8_t{0};
  bool operator==(const CostEntryKind&) const = default;
};

inline constexpr std::uint8_t kDistinctKeysQuantity = 10;

struct CostEntry {
  CostDimensions dimensions;
  CostEntryKind kind;
  std::map<std::uint8_t, Num> quantities;
  std::optional<InvocationContext> context;
  bool operator==(const CostEntry&) const = default;
};

struct ConstructionFact {
  CostEntry entry;
  std::string class_name;
  SiteId site = 0;
  bool operator==(const ConstructionFact&) const = default;
};

struct SceneMutationFact {
  std::string method;
  SiteId site = 0;
  bool fresh_argument = false;
  std::uint8_t scene_membership = 0;  // the knowledge profile's scene-membership code
  bool operator==(const SceneMutationFact&) const = default;
};

struct ResourceKeyFact {
  Num distinct_keys;  // always the frames symbol: one new key per rendered frame
  std::string class_name;
  SiteId site = 0;
  bool operator==(const ResourceKeyFact&) const = default;
};

enum class ReceiverCallKind : std::uint8_t { DeepCopy, Rewrite, Realign, Query };
VESK_ENUM_NAMES(ReceiverCallKind, "deep copy", "rewrite", "re-align", "query")

// A method call on an updater lambda's own host, in one scene.
struct ReceiverCallFact {
  Num family_size;
  Num points;
  Num curves;
  std::string method;
  std::string scene;
  ObjectId receiver;
  SiteId site = 0;
  ReceiverCallKind kind = ReceiverCallKind::DeepCopy;
  bool operator==(const ReceiverCallFact&) const = default;
};

// ---- executions

// One play or wait during which a per-frame callback runs.
struct ExecutionEntry {
  Num duration;
  Num repetitions;
  std::string scene;
  std::vector<AllocationSite> context_frames;
  AllocationSite site;
  bool is_wait = false;
  std::uint8_t certainty = 0;  // 0 proven, 1 maybe
  bool counts_keys = true;
  bool operator==(const ExecutionEntry&) const = default;
};

inline constexpr std::uint8_t kProven = 0;
inline constexpr std::uint8_t kMaybe = 1;

// A callback's entries, in order: runs of tables of entries. A scene keeps one table of its
// plays for all the updaters it runs, and each updater holds the stretches of it that run it, so
// many updaters that each run through a long scene do not each hold a copy of its plays. Entries
// stay where their table put them while any list holds it.
class ExecutionEntries {
  struct Run;

 public:
  using Table = std::shared_ptr<const std::vector<ExecutionEntry>>;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ExecutionEntry;
    using difference_type = std::ptrdiff_t;
    using pointer = const ExecutionEntry*;
    using reference = const ExecutionEntry&;

    const_iterator() = default;
    reference operator*() const { return (*run_->table)[at_]; }
    pointer operator->() const { return &**this; }
    const_iterator& operator++() {
      if (++at_ == run_->end) {
        ++run_;
        at_ = run_ == last_ ? 0 : run_->begin;
      }
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++*this;
      return was;
    }
    bool operator==(const const_iterator& other) const {
      return run_ == other.run_ && at_ == other.at_;
    }

   private:
    friend class ExecutionEntries;
    const_iterator(const ExecutionEntries::Run* run, const ExecutionEntries::Run* last)
        : run_(run), last_(last), at_(run == last ? 0 : run->begin) {}
    const ExecutionEntries::Run* run_ = nullptr;
    const ExecutionEntries::Run* last_ = nullptr;
    std::uint32_t at_ = 0;
  };

  ExecutionEntries() = default;
  explicit ExecutionEntries(std::vector<ExecutionEntry> entries);

  // Entries `begin` to `end` of `table` after the last; a stretch that continues the last one
  // extends it.
  void append(const Table& table, std::uint32_t begin, std::uint32_t end);
  void append(const ExecutionEntries& other);
  void push_back(ExecutionEntry entry);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const_iterator begin() const { return {runs_.data(), runs_.data() + runs_.size()}; }
  const_iterator end() const { return {runs_.data() + runs_.size(), runs_.data() + runs_.size()}; }

  // Entry by entry, however the runs fall.
  friend bool operator==(const ExecutionEntries& a, const ExecutionEntries& b);

 private:
  struct Run {
    Table table;
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
  };
  std::vector<Run> runs_;
  std::size_t size_ = 0;
};

struct ExecutionRecord {
  ExecutionEntries entries;
  AllocationSite site;  // the callback itself
  bool resolved = false;
  CallbackKind kind = CallbackKind::Updater;
  bool operator==(const ExecutionRecord&) const = default;
};

using CallbackKey = std::pair<CallbackKind, AllocationSite>;

// ---- recorded-call and size facts of one scene

using Position = std::uint64_t;

struct ObjectSizeFacts {
  std::optional<Position> family_until;
  std::optional<Position> geometry_until;
  Num family;
  Num points;
  Num curves;
  bool operator==(const ObjectSizeFacts&) const = default;
};

// A project keeps one of these a scene until the end: sorted lists, and each distinct set of
// sizes once.
struct RecordedCallFacts {
  // An object sized in the scene: its sizes' place in `sizes`, and whether the final heap holds
  // it (those are the objects of its site).
  struct Sized {
    ObjectId id;
    std::uint32_t sizes = 0;
    bool in_heap = false;
    bool operator==(const Sized&) const = default;
  };
  // An event site's first position, and its last outside a play's own suspend, resume and
  // clean-up steps. A scene holds one of these for each site it has events at, until the run
  // ends: 32 bits hold a position, since a scene's events number far fewer.
  struct SitePositions {
    AllocationSite site;
    std::uint32_t first = 0;
    std::uint32_t last_plus_one = 0;  // 0: none
    std::optional<Position> last() const {
      return last_plus_one == 0 ? std::nullopt : std::optional<Position>(last_plus_one - 1);
    }
    bool operator==(const SitePositions&) const = default;
  };
  std::vector<Sized> objects;  // by identity
  std::vector<ObjectSizeFacts> sizes;
  std::vector<SitePositions> positions;                      // by site
  std::vector<std::pair<AllocationSite, ObjectId>> mutated;  // the objects changed at a site
  std::vector<std::pair<ObjectId, ObjectId>> aliases;        // an identity and its canonical one

  const ObjectSizeFacts* sizes_of(const ObjectId& id) const;
  // Appends each site the final heap holds an object of or a mutation changed one at.
  void sites_with_objects(std::vector<AllocationSite>& out) const;
  bool operator==(const RecordedCallFacts&) const = default;
};

// ---- the facts

struct CostFacts {
  std::vector<ConstructionFact> constructions;
  std::vector<SceneMutationFact> scene_graph_mutations;
  std::vector<ResourceKeyFact> dynamic_resource_constructions;
  std::vector<config::RenderProfile> profiles;
  std::vector<ReceiverCallFact> point_queries;
  std::vector<AllocationSite> call_sites;
  std::map<SiteId, std::vector<CostSiteRecord>> site_records;
  std::map<std::string, std::vector<CostSiteRecord>, std::less<>> named_site_records;
  std::map<SiteId, std::vector<CostEntry>> site_entries;
  std::map<SiteId, Num> play_frames;
  std::map<std::string, RecordedCallFacts, std::less<>> named_facts;
  std::map<SiteId, Num> allocation_bytes;
  std::map<CallbackKey, ExecutionRecord> executions;

  bool operator==(const CostFacts&) const = default;
};

struct PlayTables;

// The cost facts of a finished analysis. Pure; never fails. Without a knowledge profile the
// tables built from per-frame sites and the play frames stay empty. `tables` is a test's
// (`PlayTables`, `cost/executions.hpp`).
CostFacts compute_cost_facts(const source::SourceManager& sources,
                             const frontend::ProjectQueries& queries,
                             std::span<const config::RenderProfile> active_profiles,
                             std::span<const semantic::interpreter::SceneAnalysis> scenes,
                             PlayTables* tables = nullptr);

// The same facts, each scene read once as it finishes: `add` makes the small part the facts
// keep of a scene (on the calling thread; calls may run at once, in any order), so the scene
// can be freed right after; `finish`, once every scene is added, joins the parts in scene order.
class CostFactsBuilder {
 public:
  CostFactsBuilder(const source::SourceManager& sources, const frontend::ProjectQueries& queries,
                   std::span<const config::RenderProfile> active_profiles,
                   PlayTables* tables = nullptr);
  ~CostFactsBuilder();
  CostFactsBuilder(const CostFactsBuilder&) = delete;
  CostFactsBuilder& operator=(const CostFactsBuilder&) = delete;

  // `place`: the scene's place in the scene order.
  void add(std::size_t place, const semantic::interpreter::SceneAnalysis& scene);
  CostFacts finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// ---- queries

// The plays and waits that run the per-frame code at a site.
struct ExecutionPlays {
  std::vector<const ExecutionEntry*> proven;
  std::vector<const ExecutionEntry*> maybe;
  bool unresolved = false;
};
ExecutionPlays execution_plays(const CostFacts& facts, SiteId site);

// How many distinct resource keys a per-frame construction at the site can create; absent
// without a proven play, without an active profile, or when nothing bounds it.
std::optional<Num> resource_key_growth(const CostFacts& facts, SiteId site);

struct SiteBounds {
  Num family_size;
  Num points;
  Num curves;
  bool operator==(const SiteBounds&) const = default;
};

// The objects allocated at a site, else those that mutations there touched, in identity order.
std::vector<ObjectId> site_objects(const RecordedCallFacts& record, const AllocationSite& site);
// An object's sizes as they hold at a site (none: at no particular site).
SiteBounds object_sizes_at(const RecordedCallFacts& record, const ObjectId& id,
                           const std::optional<AllocationSite>& site);
// The sizes of the objects a site constructs, joined over every scene.
SiteBounds site_bounds(const CostFacts& facts, SiteId site);

}  // namespace vesk::cost
