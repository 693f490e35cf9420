#pragma once

// The records every part of the interpreter shares: the abstract state at one program point,
// the position and context of one interpretation run, what the run records, and the kept result
// of one scene class.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "semantic/dependency/definitions.hpp"
#include "semantic/heap/heap.hpp"
#include "semantic/interpreter/mro.hpp"
#include "semantic/interpreter/records.hpp"
#include "semantic/interpreter/value.hpp"
#include "semantic/summaries/table.hpp"
#include "util/persistent.hpp"

namespace vesk::semantic::interpreter {

class CallableIndex;
struct InlineMemo;
struct ChangeJudgements;
struct BodyLoads;

using heap::Heap;
using heap::ObjectSet;
using summaries::KindSet;
using summaries::MutationKind;

template <typename V>
using NameMap = std::map<std::string, V, std::less<>>;
// Names bound to values; copies share what they did not change.
using Bindings = util::PersistentMap<std::string, Value>;
// Parent-child links made on every path, by parent; copies share what they did not change.
using DefiniteChildren = util::PersistentMap<ObjectId, ObjectSet>;
// Grows by the objects each family walk adds, in state after state: shared, not copied.
using ReachedSet = util::PersistentSet<ObjectId>;
// What stores to one attribute of one object other than the scene put there: what the values
// stored were or held, and the object a sure store put there on every path since, if one did.
struct AttributeHeld {
  util::FlatSet<ObjectId> reach;
  std::optional<ObjectId> exact;
  bool operator==(const AttributeHeld&) const = default;
};
// By the attribute's name, then by the owner's canonical identity.
using AttributeStores =
    util::PersistentMap<std::string, util::PersistentMap<ObjectId, AttributeHeld>>;

// What the last family walk of a state saw: the heap and the definite edges it walked, and how
// surely it reached each identity (bit 1 definitely, bit 2 possibly). The next walk redoes only
// what changed since, when all that changed can only have widened the family.
struct FamilyWalkCache {
  ObjectId scene;
  Heap heap;
  DefiniteChildren definite_children;
  util::PersistentMap<ObjectId, std::uint8_t> reached;
  // The state's `family_reached` as the walk left it, and whether it then held exactly the
  // reached identities that had a state: a walk that drops identities relies on that.
  ReachedSet family_reached;
  bool reached_exact = false;
  // Whether no place of the scene's list then held an object whose state says it is no root.
  bool members_rooted = false;
};

// What the interpreter knows at one program point of one function body.
struct AbstractState {
  static constexpr std::uint8_t kNo = 0;
  static constexpr std::uint8_t kYes = 1;
  static constexpr std::uint8_t kMaybe = 2;
  static constexpr std::uint8_t kUnreached = 255;

  Heap heap;
  // Shared between copies like the heap, since every block keeps its own state.
  util::PersistentMap<ObjectId, AnimationState> animations;
  // An animation to the object that replaces its target when it finishes.
  util::PersistentMap<ObjectId, ObjectId> object_links;
  Bindings locals;
  Bindings self_attributes;
  // On any path joined here: a read of such an attribute may be or hold what was stored.
  AttributeStores attribute_stores;
  // Parent-child links made on every path (a link removed again leaves its parent's set).
  DefiniteChildren definite_children;
  // The objects the last family walk reached, on any joined path: only these can hold
  // scene-family flags other than those of an unreached object, so a walk rewrites no others.
  ReachedSet family_reached;
  // Whether the running method called its own name on `super()`: kNo, kYes, kMaybe; kUnreached
  // marks a point no path reaches, whose maps are empty and never read.
  std::uint8_t super_call = kNo;
  // How the last family walk went; no part of what the state says, so neither compared nor
  // joined (a join starts without one).
  util::CowBox<FamilyWalkCache> family_walk = util::CowBox<FamilyWalkCache>::empty();

  static AbstractState unreached() {
    AbstractState s;
    s.super_call = kUnreached;
    return s;
  }
  bool reached() const { return super_call != kUnreached; }

  friend bool operator==(const AbstractState& a, const AbstractState& b) {
    return a.heap == b.heap && a.animations == b.animations && a.object_links == b.object_links &&
           a.locals == b.locals && a.self_attributes == b.self_attributes &&
           a.attribute_stores == b.attribute_stores &&
           a.definite_children == b.definite_children && a.family_reached == b.family_reached &&
           a.super_call == b.super_call;
  }
};

// How often and how surely the code being run executes.
struct ExecutionPosition {
  std::optional<std::int64_t> repetitions = 1;  // absent when unknown
  std::uint32_t loop_depth = 0;
  std::uint32_t branch_depth = 0;
  bool in_definite_loop = false;
  bool in_comprehension = false;
  bool operator==(const ExecutionPosition&) const = default;
};

// ---- recorded effects

struct RecordedEffect {
  struct Alloc {
    KindSet kind;
    ObjectId object;
    bool operator==(const Alloc&) const = default;
  };
  struct SceneAdd {
    std::vector<ObjectId> objects;
    bool moved_existing = false;
    bool reorders_existing = false;
    bool foreground = false;
    bool operator==(const SceneAdd&) const = default;
  };
  struct SceneRemove {
    std::vector<ObjectId> objects;
    bool operator==(const SceneRemove&) const = default;
  };
  struct AddChild {
    ObjectId parent;
    ObjectId child;
    bool operator==(const AddChild&) const = default;
  };
  struct RemoveChild {
    ObjectId parent;
    ObjectId child;
    bool operator==(const RemoveChild&) const = default;
  };
  struct RegisterUpdater {
    std::optional<ObjectId> target;
    UpdaterFact updater;
    bool scene_level = false;
    bool operator==(const RegisterUpdater&) const = default;
  };
  struct RemoveUpdater {
    std::optional<ObjectId> target;
    CallbackRef callback;
    bool scene_level = false;
    bool operator==(const RemoveUpdater&) const = default;
  };
  struct ClearUpdaters {
    ObjectId target;
    bool operator==(const ClearUpdaters&) const = default;
  };
  struct Mutate {
    ObjectId object;
    MutationKind kind = MutationKind::Unknown;
    bool operator==(const Mutate&) const = default;
  };
  struct GenerateTarget {
    ObjectId source;
    ObjectId target;
    bool operator==(const GenerateTarget&) const = default;
  };
  struct SaveState {
    ObjectId target;
    bool operator==(const SaveState&) const = default;
  };
  struct CreateAnimation {
    ObjectId animation;
    AnimationState state;
    std::vector<ObjectId> targets;
    std::optional<ObjectId> replacement_target;
    bool requires_target = false;
    bool requires_saved_state = false;
    bool operator==(const CreateAnimation&) const = default;
  };
  struct PlayBegin {
    Num duration;
    std::vector<ObjectId> animations;
    std::uint64_t play = 0;
    bool operator==(const PlayBegin&) const = default;
  };
  struct Suspend {
    ObjectId object;
    bool operator==(const Suspend&) const = default;
  };
  struct Resume {
    ObjectId object;
    bool operator==(const Resume&) const = default;
  };
  struct PlayCleanup {
    std::vector<CleanupEntry> entries;
    std::uint64_t play = 0;
    bool operator==(const PlayCleanup&) const = default;
  };
  struct SetSelfAttr {
    std::string name;
    std::optional<ObjectId> value;
    TriState literal = TriState::Maybe;
    bool operator==(const SetSelfAttr&) const = default;
  };
  struct UnknownMutation {
    std::vector<ObjectId> objects;
    bool includes_scene = false;
    bool operator==(const UnknownMutation&) const = default;
  };
  struct FixedRemoval {
    bool operator==(const FixedRemoval&) const = default;
  };

  std::variant<Alloc, SceneAdd, SceneRemove, AddChild, RemoveChild, RegisterUpdater, RemoveUpdater,
               ClearUpdaters, Mutate, GenerateTarget, SaveState, CreateAnimation, PlayBegin,
               Suspend, Resume, PlayCleanup, SetSelfAttr, UnknownMutation, FixedRemoval>
      value = FixedRemoval{};
  bool operator==(const RecordedEffect&) const = default;
};

struct RecordedEvent {
  RecordedEffect effect;
  AllocationSite site;  // the call or statement
  bool in_loop = false;
  bool in_definite_loop = false;
  Presence certainty = Presence::Present;
  bool operator==(const RecordedEvent&) const = default;
};

// The names that hold an object in a snapshot. Consecutive snapshots share what did not change.
using BoundObjects = util::PersistentMap<std::string, ObjectId>;

// A copy of the heap taken during recording. Copies share what they did not change.
struct StateSnapshot {
  Heap heap;
  AllocationSite site;           // the statement after which it was taken, or the empty range at
                                 // the start of the function's definition
  AllocationSite function_site;  // the definition of the function being run
  BoundObjects bound_objects;
  bool operator==(const StateSnapshot&) const = default;
};

// The heap in force before a statement, over every path that reaches it.
struct StatementState {
  AllocationSite site;  // the statement
  Heap heap;
  bool operator==(const StatementState&) const = default;
};

struct ReturnRecord {
  Value value;
  bool bare = false;  // a `return` without a value
  bool operator==(const ReturnRecord&) const = default;
};

// What one run appends to while recording is on; every list in the order things happened.
struct RunRecording {
  std::vector<RecordedEvent> events;
  std::vector<StateSnapshot> snapshots;
  std::vector<PlayRecord> plays;
  std::vector<UpdaterRegistration> updaters;
  std::vector<UpdaterRemoval> updater_removals;
  std::vector<PreparationCheck> preparation_checks;
  std::vector<SceneRemovalRecord> scene_removals;
  std::vector<SceneReplaceRecord> scene_replaces;
  std::vector<FixedMembershipFact> fixed_membership;
  std::vector<ReturnRecord> returns;
  std::vector<InlineFallback> inline_fallbacks;
  BuilderMap builders;
  BuilderSiteMap builder_sites;
  // The builders that a later `.animate` access on the same receiver can still supersede: not
  // played for certain, nor superseded Maybe already. Each access visits only these.
  std::map<ObjectId, std::set<BuilderKey>> open_builders;
  util::FlatSet<std::uint64_t> summarized_plays;
  // Writes to `builders` in place, which leave its size as it was: a run that made none and grew
  // no list recorded nothing (`inlining`'s replay of a local def's run).
  std::uint64_t builder_updates = 0;
  bool reaches_end = false;
  // Recorded with the snapshots: the heap before each statement.
  std::vector<StatementState> statement_states;
  // The bound names of each function's last snapshot, by definition site, with the bindings
  // they were read from.
  struct LastBoundObjects {
    BoundObjects names;
    Bindings locals;
    Bindings self_attributes;
    bool canonical = false;  // read from a heap that merged no identities
  };
  std::map<AllocationSite, LastBoundObjects> last_bound_objects;
  // Helper bodies run inline and summary events replayed so far, against the scene's budget.
  std::uint64_t inline_work = 0;
  // A summary's run only: callees' events recorded by reference rather than replayed one by
  // one, each to stand before `events[at]` (after every event when `at` is their count): the
  // first `count` of `events`, which goes on with the callee's `rest`. Those that `repeat` the
  // event recorded just before them stand as it was recorded, at their own sites; the others
  // stand as they are.
  struct SharedEvents {
    std::size_t at = 0;
    summaries::SummaryEventList events;
    std::size_t count = 0;
    summaries::SummaryEventList rest;
    bool repeat = false;
  };
  std::vector<SharedEvents> shared_events;
};

// A test's hold on the shortcuts a certain removal and the family walk after it, or after the
// family only grew, take where they give what the full computations give (`heap_ops`),
// and on a wait's look at only the objects changed since the last wait (`WaitScan`): with `on`
// false the full ones run, and the counts say how often each shortcut was taken. A run without
// one takes every shortcut it can.
struct FamilyShortcuts {
  bool on = true;
  std::uint64_t removals_in_place = 0;
  std::uint64_t narrowing_walks = 0;
  std::uint64_t widening_walks = 0;  // walks from the last one after the family only grew
  std::uint64_t moved_member_walks = 0;  // those of them after members moved to the end
  std::uint64_t wait_rescans = 0;
  // A local def's run replayed from an equal entry rather than run again (`inlining`); with
  // `replays_on` false each call runs.
  bool replays_on = true;
  std::uint64_t local_replays = 0;
  // The objects a heap must hold before a wait looks only at what changed; a run without a hold
  // uses `WaitScan::kFrom`.
  std::size_t wait_scan_from = 0;
};

// What the last default wait saw of the heap's objects: the objects as they stood, and how many
// of them make the wait dynamic for certain, or may. A later wait classifies again only the
// objects that changed since, so a scene of many waits does not walk every object at each.
// Holding the objects makes every later write to one of them copy it, which costs more than
// walking a small heap: below `kFrom` objects a wait walks them all and holds nothing.
struct WaitScan {
  static constexpr std::size_t kFrom = 256;
  bool valid = false;
  heap::Heap::Objects objects;
  std::size_t definite = 0;
  std::size_t possible = 0;
};

// The mutable context of one interpretation run.
struct InterpreterContext {
  ExecutionPosition position;
  ExecutionPosition base_position;
  std::string module_name;
  ObjectId scene_object;
  mro::MroList mro;
  std::string function_name;
  heap::CallContextId call_context;
  std::vector<InlineFrame> inline_stack;
  // The definition the run begins in, below every inline frame: a lifecycle method, or the
  // function a summary is made of.
  const dependency::CallableDefinition* outermost_definition = nullptr;
  std::optional<std::string> current_class;
  const CallableIndex* inputs = nullptr;
  // Null: the summaries are the index's table.
  summaries::SummarySource* summary_source = nullptr;
  // In a run of a shadowed class statement, its own methods: a lookup along the MRO finds them
  // under the class's qualified name, where the project's table has the later class's.
  const dependency::ShadowedClassMethods* own_class = nullptr;
  RunRecording* recording = nullptr;
  source::FileId current_file = 0;
  util::FlatSet<std::string> profile_bases;
  std::uint64_t play_counter = 0;
  AllocationSite definition_site;
  // The running function's activation among the run's helper runs (0 for the lifecycle method):
  // a local def or lambda is run in place only by the activation that made it.
  std::uint64_t activation = 0;
  std::uint64_t activations = 0;
  bool recording_on = true;
  bool snapshots_on = true;
  // The heap before the innermost statement being run, while snapshots are on.
  const Heap* statement_heap = nullptr;
  bool inlining_on = true;
  // The run is of a function for its summary, whose unmodelled mutations take no updater off
  // where they are replayed: what such a call may take off is recorded apart, as a clear that may
  // run.
  bool summarizing = false;
  std::optional<Presence> certainty_override;
  // The names the running function declared `global` so far.
  std::vector<std::string> declared_globals;
  // What the run stored where a global of a module of the project reaches it
  // (`TRACKED.append(m)`, `STATE[k] = m`, `global g; g = m`), on any path so far: what a global
  // may hold when read. It only grows, and a fixed point whose pass grew it runs every block
  // again; kept for the run rather than on each state, which it would cost a copy each.
  util::FlatSet<ObjectId> module_held;
  // Inlined runs that recorded nothing, replayed instead of run again; shared by copies.
  std::shared_ptr<InlineMemo> inline_memo;
  // What the run has judged its bodies may change (`exec::may_change`), made on first use by a
  // question that takes the context as it reads it; shared by copies.
  mutable std::shared_ptr<ChangeJudgements> change_judgements;
  // The names each body the run asked about loads anywhere, made on first use; shared by copies.
  mutable std::shared_ptr<BodyLoads> body_loads;
  // The last evaluation of each loop iterable (and match subject or guard), by its file and
  // start: an object, else an opaque value reaching what it may hold. A for loop's target runs
  // over what an element of it may be or hold (`exec::element_reach`).
  std::map<std::pair<source::FileId, std::uint32_t>, Value> iterables;
  // How many times `iterables` was written.
  std::uint64_t iterable_writes = 0;
  // Null but in a test that compares the family shortcuts with the full computations.
  FamilyShortcuts* family_shortcuts = nullptr;
  WaitScan wait_scan;
};

// ---- scene results

enum class SceneKind : std::uint8_t { Scene, MovingCamera, ThreeD, Unknown };
VESK_ENUM_NAMES(SceneKind, "Scene", "MovingCamera", "ThreeD", "Unknown")

// One entry of a scene's event log: a recorded effect in the vocabulary the rules read.
struct SceneEffect {
  // The variants that keep a recorded effect whole.
  using Alloc = RecordedEffect::Alloc;
  using AddChild = RecordedEffect::AddChild;
  using Suspend = RecordedEffect::Suspend;
  using Resume = RecordedEffect::Resume;
  using Mutate = RecordedEffect::Mutate;
  using PlayBegin = RecordedEffect::PlayBegin;
  using PlayCleanup = RecordedEffect::PlayCleanup;

  struct SceneAdd {
    ObjectId scene;
    std::vector<ObjectId> objects;
    bool moved_existing = false;
    bool foreground = false;  // add_foreground_mobject(s)
    // The call moves members already present to the end (bring_to_front), moved or not.
    bool reorders_existing = false;
    bool operator==(const SceneAdd&) const = default;
  };
  struct SceneRemove {
    ObjectId scene;
    std::vector<ObjectId> objects;
    bool operator==(const SceneRemove&) const = default;
  };
  struct RegisterUpdater {
    ObjectId target;
    UpdaterFact updater;
    bool operator==(const RegisterUpdater&) const = default;
  };
  struct CreateAnimation {
    ObjectId animation;
    AnimationState state;
    bool operator==(const CreateAnimation&) const = default;
  };
  struct RendererDivergence {
    std::string message;
    std::uint8_t code = 0;
    bool operator==(const RendererDivergence&) const = default;
  };
  struct UnknownMutation {
    std::vector<ObjectId> objects;
    bool operator==(const UnknownMutation&) const = default;
  };

  std::variant<Alloc, SceneAdd, SceneRemove, AddChild, RegisterUpdater, Suspend, Resume, Mutate,
               CreateAnimation, PlayBegin, PlayCleanup, RendererDivergence, UnknownMutation>
      value = UnknownMutation{};
  bool operator==(const SceneEffect&) const = default;
};

struct SceneEvent {
  SceneEffect effect;
  AllocationSite site;
  Presence certainty = Presence::Present;
  bool operator==(const SceneEvent&) const = default;
};

// Finds the snapshot in force at a place of a scene's run without scanning every snapshot:
// per file, the function bodies the snapshots were taken in, each with its snapshots by the end of
// their statement. Bodies nest or are disjoint, so those holding an offset are the last body
// starting at or before it and that body's enclosing ones; a file whose bodies overlap otherwise
// is scanned.
struct SnapshotIndex {
  struct Taken {
    std::uint32_t end = 0;     // of the statement
    std::size_t latest = 0;    // the last snapshot among those ending here or earlier
    bool operator==(const Taken&) const = default;
  };
  struct Body {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::size_t parent = 0;  // the nearest enclosing body, or kNone
    std::vector<Taken> taken;  // by statement end
    bool operator==(const Body&) const = default;
  };
  struct File {
    source::FileId file = 0;
    bool nested = true;
    std::vector<Body> bodies;  // by start, the longer first
    bool operator==(const File&) const = default;
  };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<File> files;  // by file
  std::size_t snapshots = kNone;  // how many snapshots it indexes; kNone: not built
  bool operator==(const SnapshotIndex&) const = default;
};

// The kept result of interpreting one scene class.
struct SceneAnalysis {
  std::string class_name;
  ObjectId scene_object;
  mro::MroList mro;  // the project classes of the MRO, the class first
  std::vector<SceneEvent> events;
  std::vector<StateSnapshot> snapshots;
  std::vector<PlayRecord> plays;
  std::vector<UpdaterRegistration> updaters;
  std::vector<UpdaterRemoval> updater_removals;
  std::vector<PreparationCheck> preparation_checks;
  std::vector<SceneRemovalRecord> scene_removals;
  std::vector<SceneReplaceRecord> scene_replaces;
  std::vector<FixedMembershipFact> fixed_membership;
  source::FileId file = 0;
  // The class statement this run interpreted.
  AllocationSite definition_site;
  util::FlatSet<std::uint64_t> summarized_plays;
  BuilderSiteMap builder_sites;
  // For each lifecycle method that ran, the super-call marker of its exit state.
  NameMap<std::uint8_t> super_calls;
  Heap final_heap;
  bool mro_incomplete = false;
  // Whether the scene's `play`, `wait`, `add`, `remove`, ... are Manim's own. A base the analysis
  // cannot resolve may define its own, so what the run recorded through them (plays, waits,
  // membership events, even in a helper the scene is passed to) may not be what Manim runs.
  bool scene_methods_known = true;
  SceneKind kind = SceneKind::Unknown;
  std::vector<InlineFallback> inline_fallbacks;  // moved out by the project pass
  // The heap before each statement that ran, by statement site (a statement run more than once,
  // in helpers inlined at several calls, has one entry per run).
  std::vector<StatementState> statement_states;
  SnapshotIndex snapshot_index;

  // Builds `snapshot_index` over the snapshots as they are now.
  void index_snapshots();
  // The last snapshot taken in `file` at or before `offset` by the body that holds `offset`;
  // null when there is none.
  const StateSnapshot* snapshot_in_force(source::FileId file, std::uint32_t offset) const;
  // The heap in force before the statement that holds the byte offset in `file`: the join over
  // every path and every run that reaches it. None when no recorded statement holds the offset.
  std::optional<Heap> state_before(source::FileId file, std::uint32_t offset) const;
  // The heap a play or wait starts from: its own record, else the state before its statement.
  std::optional<Heap> heap_before(const PlayRecord& play) const;

  bool operator==(const SceneAnalysis&) const = default;
};

}  // namespace vesk::semantic::interpreter
