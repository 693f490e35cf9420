#pragma once

// What a scene run records besides its events and snapshots: plays and waits, inline
// fallbacks, updater registrations and removals, preparation checks, scene removals, fixed
// memberships and `.animate` builders. The call models fill them; the scene analysis keeps them
// for the rules, the cost model and the projections.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "semantic/heap/heap.hpp"
#include "semantic/heap/values.hpp"
#include "semantic/interpreter/value.hpp"
#include "semantic/summaries/animation.hpp"
#include "semantic/summaries/effects.hpp"
#include "semantic/summaries/facts.hpp"
#include "semantic/summaries/table.hpp"
#include "util/enum_names.hpp"
#include "util/flat_set.hpp"

namespace vesk::semantic::dependency {
struct CallableDefinition;
}

namespace vesk::semantic::interpreter {

using heap::AllocationSite;
using heap::Num;
using heap::ObjectId;
using heap::Presence;
using heap::TriState;
using summaries::AnimationState;
using summaries::CallbackRef;
using summaries::Channel;
using summaries::PlayKind;
using summaries::UpdaterFact;

// ---- helper inlining

enum class FallbackReason : std::uint8_t { Recursion, DepthCap, UnavailableDefinition };
VESK_ENUM_NAMES(FallbackReason, "recursive-summary", "inline-depth-cap", "unavailable-definition")

// One helper being inlined: its qualified name and the call that reached it.
struct InlineFrame {
  std::string callee;
  AllocationSite site;
  // What the helper's return statements may give, as far as the run has come.
  std::vector<ObjectId> returned;
  // The one object every return statement gave so far; `returned_other` once one gave anything
  // else or the body may end without a return.
  std::optional<ObjectId> returned_object;
  bool returned_other = false;
  // The one def or lambda every return statement gave so far; `returned_no_closure` once one gave
  // anything else, a `yield` ran or the body may end without a return.
  std::optional<Value> returned_closure;
  bool returned_no_closure = false;
  // The tuple or list of one length every return statement gave so far, position by position;
  // `returned_no_sequence` once one gave anything else, a `yield` ran or the body may end
  // without a return.
  std::optional<Value> returned_sequence;
  bool returned_no_sequence = false;
  // The call, in the body of the frame below, and the definition whose body runs: what the
  // helper's `**` parameter holds is read from both.
  const python::Call* call = nullptr;
  const dependency::CallableDefinition* definition = nullptr;
  // For the run in place of a def or lambda of the calling run: the def or lambda, the run's own
  // activation, and the calling run's, whose locals the run's own lie over.
  const LocalBody* local = nullptr;
  std::uint64_t activation = 0;
  AllocationSite maker_site;
  std::uint64_t maker_activation = 0;
  bool operator==(const InlineFrame&) const = default;
};

// A helper call evaluated through its summary instead of inlined. Ordered by site, callee,
// reason: the order of the project's fallback log.
struct InlineFallback {
  std::string callee;
  AllocationSite site;
  FallbackReason reason = FallbackReason::Recursion;
  bool operator==(const InlineFallback&) const = default;
  friend auto operator<=>(const InlineFallback& a, const InlineFallback& b) {
    if (const auto c = a.site <=> b.site; c != 0) return c;
    if (const auto c = a.callee <=> b.callee; c != 0) return c;
    return a.reason <=> b.reason;
  }
};

// ---- plays and waits

// One clean-up effect of a play.
struct CleanupEntry {
  struct Remove {
    std::vector<ObjectId> objects;
    bool operator==(const Remove&) const = default;
  };
  struct Replace {
    ObjectId source;
    ObjectId replacement;
    bool operator==(const Replace&) const = default;
  };
  struct ResumeUpdaters {
    std::vector<ObjectId> objects;
    bool operator==(const ResumeUpdaters&) const = default;
  };
  struct End {
    bool operator==(const End&) const = default;
  };
  // A replacement the analysis does not follow took the source's place, or may have: the
  // members as they stood just before, which the list after cannot give back.
  struct ReplaceUntracked {
    std::vector<ObjectId> members_before;
    TriState order_before = TriState::Maybe;
    bool operator==(const ReplaceUntracked&) const = default;
  };
  std::variant<Remove, Replace, ResumeUpdaters, End, ReplaceUntracked> value = End{};
  bool operator==(const CleanupEntry&) const = default;
};

// One animation argument of a play.
struct PlayAnimation {
  std::optional<AnimationState> state;
  std::optional<ObjectId> animation;
  std::optional<ObjectId> replacement_target;
  AllocationSite site;  // the argument expression
  bool from_builder = false;
  TriState is_animation = TriState::Maybe;
  TriState channels_exact = TriState::Maybe;
  bool operator==(const PlayAnimation&) const = default;
};

// One modelled `Scene.play` or `Scene.wait` call.
struct PlayRecord {
  AllocationSite site;
  std::uint64_t ordinal = 0;  // the run's play counter when the call was modelled
  PlayKind kind = PlayKind::Play;
  // The play's `run_time`, else the longest of its animations' wherever they were built; a
  // wait's duration. Literal numbers count as written, zero and negatives too.
  Num recorded_duration;
  Num repetitions = Num::exact_int(1);  // how many times the loops around it may run it
  std::vector<PlayAnimation> animations;
  std::vector<AllocationSite> helper_call_path;  // the inlined helpers' call sites, outermost first
  bool has_stop_condition = false;
  // A stop condition may be given where the call shows none: a `**` mapping may pass one.
  bool may_stop = false;
  bool star_args = false;
  // What the splats pass, as far as the analysis knows: each animation one names, one of unknown
  // class over the other objects it may reach, and one without state for a splat that names
  // nothing. Empty for a play replayed from a summary, which does not know them.
  std::vector<PlayAnimation> starred;
  TriState dynamic = TriState::No;
  // A play of one `Wait` alone (or of one of a project class that descends from it), which Manim
  // plays as a wait: whether that wait renders every frame, its `frozen_frame` read as for a wait
  // (`cost::renders_every_frame` reads it).
  std::optional<TriState> lone_wait_renders;
  std::optional<bool> frozen_frame;
  TriState always_update_mobjects = TriState::Maybe;
  Presence certainty = Presence::Present;
  // How many of the scene's events were recorded before the call: where a wait, which records
  // no event of its own, stands among them.
  std::uint64_t events_before = 0;
  // The heap before the call's statement in this run, over every path of the run: a helper
  // inlined at several calls has one play record per call, each with its own state.
  std::optional<heap::Heap> heap_before;
  bool operator==(const PlayRecord&) const = default;
};

// ---- heap operations

// A modelled `Scene.remove` with the objects passed to it, in order.
struct SceneRemovalRecord {
  AllocationSite site;
  std::vector<ObjectId> objects;
  // Each object's parents at the removal, beside `objects`; kept for a definite removal only,
  // the only one asked about them (an animation that may remove every member removes maybe).
  std::vector<heap::ObjectSet> parents;
  Presence definite = Presence::Present;
  // Of those, the parents that surely hold the object: linked on every path, never possibly.
  std::vector<heap::ObjectSet> holding;
  bool operator==(const SceneRemovalRecord&) const = default;
};

// One modelled `Scene.replace` call. `old_in_family` is No only when the old mobject is one
// known object outside the scene family as the call starts and no object of unknown class may
// be inside it (such an object may be the old one, or hold it).
struct SceneReplaceRecord {
  AllocationSite site;
  TriState old_in_family = TriState::Maybe;
  bool operator==(const SceneReplaceRecord&) const = default;
};

// A position of another object that an updater body reads while moving its target.
struct ReadDependency {
  std::string source;    // a plain name, or "self." and an attribute
  std::string accessor;  // the method called on it
  AllocationSite site;
  TriState certainty = TriState::Maybe;
  Channel channel = Channel::Points;
  bool operator==(const ReadDependency&) const = default;
};

// What an updater callback's body does, scanned after the scene runs. The default is the
// record of a callback that cannot be resolved.
struct CallbackFacts {
  std::vector<ReadDependency> read_dependencies;
  util::FlatSet<Channel> write_channels;
  TriState uses_dt = TriState::Maybe;
  TriState reads_frame_varying = TriState::Maybe;
  // Reads state that changes with no updater run: a random source, the clock, the scene's time,
  // an iterator. A value tracker changes only through calls, and every play ends by running the
  // updaters, so its reads are not counted here.
  TriState reads_unsynced = TriState::Maybe;
  // The names `n` of the `n.get_value()` reads that name an outer variable.
  std::vector<std::string> tracker_names;
  TriState mutates_target = TriState::Maybe;
  TriState writes_known = TriState::Maybe;
  TriState pure_reads_only = TriState::Maybe;
  TriState calls_unknown = TriState::Maybe;
  // Yes when every write to the target scales its step by `dt` (`m.rotate(w * dt)`), so a call
  // with `dt=0` leaves the target as it is.
  TriState still_at_zero_dt = TriState::Maybe;
  // Yes when the body surely moves the target by a fixed step (`m.shift(v)`, `m.rotate(a)`,
  // `m.scale(f)` with no `dt` in them), so every call changes it, one with `dt=0` too.
  TriState steps_at_zero_dt = TriState::Maybe;
  // Yes when the body names a way to take updaters off a mobject or suspend them
  // (`m.clear_updaters()`), its own included: after its first run the updater may no longer be
  // attached. No when it names none; Maybe for a body that was not found, judged as one that
  // keeps its updater.
  TriState changes_updaters = TriState::Maybe;
  bool operator==(const CallbackFacts&) const = default;
};

// One registered updater.
struct UpdaterRegistration {
  CallbackFacts facts;             // filled in by the project pass after the run
  std::optional<ObjectId> target;  // absent for a scene-level updater
  UpdaterFact updater;
  AllocationSite site;
  Presence certainty = Presence::Present;
  bool operator==(const UpdaterRegistration&) const = default;
};

struct UpdaterRemoval {
  std::optional<ObjectId> target;  // absent at scene level
  CallbackRef callback;
  AllocationSite site;
  TriState removed = TriState::Maybe;
  Presence certainty = Presence::Present;
  bool operator==(const UpdaterRemoval&) const = default;
};

// ---- animations

enum class PreparationKind : std::uint8_t { GenerateTarget, SaveState };
VESK_ENUM_NAMES(PreparationKind, "GenerateTarget", "SaveState")

// An animation constructed on an object that has to be prepared first.
struct PreparationCheck {
  std::optional<ObjectId> target;
  AllocationSite site;
  PreparationKind kind = PreparationKind::GenerateTarget;
  TriState prepared = TriState::Maybe;
  bool operator==(const PreparationCheck&) const = default;
};

// ---- fixed-in-frame and fixed-orientation calls

enum class FixedKind : std::uint8_t { InFrame, Orientation };
VESK_ENUM_NAMES(FixedKind, "InFrame", "Orientation")

struct FixedMembershipFact {
  ObjectId object;
  AllocationSite site;
  FixedKind kind = FixedKind::InFrame;
  bool removed = false;
  bool renderer_divergent = false;
  Presence certainty = Presence::Present;
  bool operator==(const FixedMembershipFact&) const = default;
};

// ---- `.animate` builders

struct BuilderRecord {
  std::optional<std::uint64_t> played_version;
  std::vector<std::string> methods;
  std::vector<AllocationSite> method_sites;
  std::optional<ObjectId> receiver;
  AllocationSite site;
  util::FlatSet<Channel> channels;
  std::uint64_t created_version = 0;
  TriState channels_known = TriState::Yes;
  TriState played = TriState::No;
  TriState superseded = TriState::No;

  // Whether the receiver is at the play the version it was at creation: Maybe where a version
  // is unknown (no one version at the play, or changed by a loop).
  TriState unchanged_until_played() const {
    return played_version ? heap::same_version(*played_version, created_version)
                          : TriState::Maybe;
  }
  bool operator==(const BuilderRecord&) const = default;
};

// A builder's site and the call sites of the helpers it was made in, outermost first.
struct BuilderKey {
  AllocationSite site;
  std::vector<AllocationSite> context;
  auto operator<=>(const BuilderKey&) const = default;
};

using BuilderMap = std::map<BuilderKey, BuilderRecord>;
using BuilderSiteMap = std::map<AllocationSite, BuilderRecord>;

}  // namespace vesk::semantic::interpreter
