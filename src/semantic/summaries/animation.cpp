/*
 * Merges two animation states into one that covers both, and writes and reads a state as JSON. The
 * join widens what the two sides disagree on, while the JSON goes through one table of field names
 * and one tuple of members, shared by both directions. The join also covers the three sets of run
 * identities, which that table leaves out.
 */
#include "semantic/summaries/animation.hpp"

namespace vesk::semantic::summaries {

using heap::decode;
using heap::encode;

namespace {

// Keeps a fact only when both sides state the same one: Yes and Yes stay Yes, while Yes and No, or
// Yes and Maybe, give Maybe.
template <class T>
T same_or(const T& a, const T& b, T disagreement) {
  return a == b ? a : disagreement;
}

// The tuple carries no names, so its members stand in the same order as `kFields`; a new field
// goes into both at the same place.
struct StateTraits {
  static constexpr json::FieldSpec kFields[] = {{"kind"},
                                                {"targets"},
                                                {"introducer"},
                                                {"remover"},
                                                {"replacement"},
                                                {"suspend"},
                                                {"run_time"},
                                                {"play_group", json::Presence::Optional},
                                                {"topology_change"},
                                                {"write_channels"},
                                                {"read_channels"}};
  static constexpr json::RecordSpec kSpec{"struct AnimationState", kFields};
  // `auto&` binds to a const state for writing and to a mutable one for reading.
  static auto tie(auto& s) {
    return std::tie(s.kind, s.targets, s.introducer, s.remover, s.replacement, s.suspend,
                    s.run_time, s.play_group, s.topology_change, s.write_channels, s.read_channels);
  }
};

}  // namespace

AnimationState AnimationState::join(const AnimationState& a, const AnimationState& b) {
  AnimationState out;
  out.kind = KindSet::join(a.kind, b.kind);
  out.targets = util::FlatSet<ObjectId>::unite(a.targets, b.targets);
  out.introducer = same_or(a.introducer, b.introducer, TriState::Maybe);
  out.remover = same_or(a.remover, b.remover, TriState::Maybe);
  out.replacement = same_or(a.replacement, b.replacement, TriState::Maybe);
  out.suspend = same_or(a.suspend, b.suspend, SuspendBehavior::Unknown);
  out.run_time = Num::join(a.run_time, b.run_time);
  if (a.play_group && a.play_group == b.play_group) out.play_group = a.play_group;
  out.topology_change = same_or(a.topology_change, b.topology_change, TriState::Maybe);
  out.write_channels = util::FlatSet<Channel>::unite(a.write_channels, b.write_channels);
  out.read_channels = util::FlatSet<Channel>::unite(a.read_channels, b.read_channels);
  out.possible_targets = util::FlatSet<ObjectId>::unite(a.possible_targets, b.possible_targets);
  // An absent set and an empty one differ: the empty one still says that an unfollowed replacement
  // takes place, so the result is present as soon as one side has it.
  if (a.untracked_replacement || b.untracked_replacement) {
    out.untracked_replacement = util::FlatSet<ObjectId>::unite(
        a.untracked_replacement.value_or(util::FlatSet<ObjectId>{}),
        b.untracked_replacement.value_or(util::FlatSet<ObjectId>{}));
  }
  // When both sides leave updaters running, `suspend` alone answers for each target and the list
  // stays empty. Otherwise both sides must agree on a target: if `a` leaves all running and `b`
  // suspends all but x, `suspend` becomes Unknown and x alone is kept.
  if (out.suspend != SuspendBehavior::LeavesUpdatersRunning) {
    std::vector<ObjectId> running;
    for (const ObjectId& target : out.targets) {
      if (a.leaves_running(target) && b.leaves_running(target)) running.push_back(target);
    }
    // Filtering the ordered `targets` keeps their order, as `from_sorted` needs.
    out.running_targets = util::FlatSet<ObjectId>::from_sorted(std::move(running));
  }
  return out;
}

void encode(json::Writer& w, const AnimationState& v) { encode_with<StateTraits>(w, v); }

bool decode(json::Reader& r, AnimationState& out) { return decode_with<StateTraits>(r, out); }

}  // namespace vesk::semantic::summaries
