#pragma once

// The abstract state of one animation object: its class, the mobjects it animates, what it does
// to them in the scene and to their updaters, how long it runs and which channels it writes and
// reads. Kept per animation object by the interpreter and carried by plays and summaries.

#include <cstdint>
#include <optional>

#include "semantic/heap/values.hpp"
#include "semantic/summaries/facts.hpp"
#include "util/enum_names.hpp"
#include "util/flat_set.hpp"

namespace vesk::semantic::summaries {

using heap::Num;
using heap::ObjectId;

// An observable aspect of a mobject; sets of channels iterate in this order.
enum class Channel : std::uint8_t { Points, Style, Opacity, Membership, CameraState };
VESK_ENUM_NAMES(Channel, "Points", "Style", "Opacity", "Membership", "CameraState")

// What an animation does with the updaters of its live targets while it runs.
enum class SuspendBehavior : std::uint8_t { SuspendsLiveTargets, LeavesUpdatersRunning, Unknown };
VESK_ENUM_NAMES(SuspendBehavior, "SuspendsLiveTargets", "LeavesUpdatersRunning", "Unknown")

struct AnimationState {
  KindSet kind;
  util::FlatSet<ObjectId> targets;
  TriState introducer = TriState::No;   // adds its targets when the play begins
  TriState remover = TriState::No;      // removes them when the play cleans up
  TriState replacement = TriState::No;  // the clean-up swaps the source for the target mobject
  SuspendBehavior suspend = SuspendBehavior::Unknown;
  Num run_time;
  std::optional<std::uint64_t> play_group;
  TriState topology_change = TriState::No;
  util::FlatSet<Channel> write_channels;
  util::FlatSet<Channel> read_channels;
  // Objects the animation may animate besides its targets: what its opaque arguments may reach.
  // They are the run's own identities, so a summary never carries them (not encoded).
  util::FlatSet<ObjectId> possible_targets;
  // Targets whose updaters the animation itself surely leaves running where `suspend` says
  // otherwise of the rest: a composition's that only members leaving them running animate, and
  // the group a `Succession` is given. Run identities too, not encoded.
  util::FlatSet<ObjectId> running_targets;
  // The clean-up puts in the source's place a value the analysis does not follow
  // (`ReplacementTransform(a, Brace(b))`): what it may be. Run identities, not encoded.
  std::optional<util::FlatSet<ObjectId>> untracked_replacement;

  // Whether the animation surely leaves the target's updaters running.
  bool leaves_running(const ObjectId& target) const {
    return suspend == SuspendBehavior::LeavesUpdatersRunning || running_targets.contains(target);
  }

  // Field by field: unions for the sets (the running targets: those both leave running; an
  // untracked replacement on either side), Maybe (Unknown for `suspend`) where the sides
  // disagree, a play group only when both carry the same one. Total and symmetric.
  static AnimationState join(const AnimationState& a, const AnimationState& b);

  bool operator==(const AnimationState&) const = default;
};

void encode(json::Writer& w, const AnimationState& v);
bool decode(json::Reader& r, AnimationState& out);

}  // namespace vesk::semantic::summaries
