#pragma once

// A scene's membership during one play or wait, rebuilt from what the scene run recorded (its
// snapshots, its event log and its play records), and the objects a play animates. The Cairo
// display list (`display_list.hpp`) is computed from these.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "semantic/heap/values.hpp"
#include "semantic/interpreter/state.hpp"
#include "util/enum_names.hpp"

namespace vesk::semantic::heap {

// Why a render order is not exactly known: the first obstacle met.
struct RenderOrderReason {
  enum class Code : std::uint8_t {
    SceneConstructorUnknown,
    NoSceneState,
    RootOrderInexact,
    ForegroundOrderInexact,
    ForegroundOnSomePaths,
    ChildOrderInexact,
    ZIndexInexact,
    LoopAllocatedMember,
    MemberWithoutFacts,
    FamilyCycle,
    CleanupRemovals,
  };

  Code code = Code::NoSceneState;
  std::optional<ObjectId> object;  // the object concerned, for the codes that name one

  std::string_view display_text() const;

  bool operator==(const RenderOrderReason&) const = default;
};
// The texts users see for each reason.
VESK_ENUM_NAMES(RenderOrderReason::Code, "scene constructor state is unknown",
                "no scene state is recorded at this play",
                "the scene root-list order is not exactly known",
                "the foreground capture order is not exactly known",
                "a member is foreground on some paths only",
                "a parent's submobject order is not exactly known",
                "a family member's z_index is not exactly known",
                "a member stands for several loop-allocated objects",
                "a reachable member has no recorded facts",
                "the recorded family graph contains a cycle",
                "play cleanup removals obscure the during-play order")

// What the display list needs of one object of a scene's family.
struct MemberFacts {
  Num z_index;
  std::vector<ObjectId> children;  // in submobject order when `children_order` is Yes
  TriState children_order = TriState::Yes;
  TriState updaters = TriState::No;
  TriState foreground = TriState::No;

  bool operator==(const MemberFacts&) const = default;
};

struct SceneMembership {
  struct Known {
    std::vector<ObjectId> members;  // root members in add order, each once
    std::vector<ObjectId> foreground_members;
    // Every object reachable from the members through `children`, the members included.
    std::map<ObjectId, MemberFacts> family;
    TriState members_order = TriState::Yes;
    TriState foreground_order = TriState::Yes;

    bool operator==(const Known&) const = default;
  };

  std::variant<Known, RenderOrderReason> value;

  const Known* known() const { return std::get_if<Known>(&value); }
  const RenderOrderReason* reason() const { return std::get_if<RenderOrderReason>(&value); }

  bool operator==(const SceneMembership&) const = default;
};

// The objects one play animates.
struct MovingObjects {
  std::vector<std::pair<ObjectId, TriState>> objects;  // target, Yes or Maybe; repeats kept
  // Some animation of unknown targets may move anything.
  bool untargeted = false;
  TriState all_moving = TriState::No;

  bool operator==(const MovingObjects&) const = default;
};

// The membership in force while `play` (one of `scene`'s records) runs.
SceneMembership membership_at_play(const interpreter::SceneAnalysis& scene,
                                   const interpreter::PlayRecord& play);

// The same for many plays of one scene: what the plays share is found once, so that asking about
// every play in record order costs about one pass over the scene's events (plus the families).
// Any order gives the same results, only slower.
class PlayMemberships {
 public:
  explicit PlayMemberships(const interpreter::SceneAnalysis& scene);
  ~PlayMemberships();
  PlayMemberships(PlayMemberships&&) noexcept;
  PlayMemberships(const PlayMemberships&) = delete;
  PlayMemberships& operator=(const PlayMemberships&) = delete;
  PlayMemberships& operator=(PlayMemberships&&) = delete;

  const interpreter::SceneAnalysis& scene() const;
  SceneMembership at(const interpreter::PlayRecord& play);

  // The same membership, held here until the next call. Asked for in record order, a play's is
  // derived from the last known one when the events between them only removed members whose
  // families nothing else reaches and appended members whose families are new; every other
  // member keeps its family facts. A play whose membership is not known leaves the last known
  // one in force for the plays after it.
  struct Change {
    std::vector<std::size_t> removed;  // positions in the previous `members`, ascending
    std::vector<ObjectId> dropped;     // the family objects gone with them
    std::size_t appended_from = 0;     // the appended members' first position
  };
  struct Current {
    const SceneMembership& membership;
    std::optional<Change> change;  // from the last known membership
  };
  Current current(const interpreter::PlayRecord& play);

  // The heap recorded after the statement that holds the call, the latest one when it ran more
  // than once.
  const interpreter::StateSnapshot* snapshot(const interpreter::PlayRecord& play) const;

 private:
  struct Index;
  std::unique_ptr<Index> index_;
};

// What `play` animates; `all_moving` says whether the camera may redraw everything.
MovingObjects moving_objects_of_play(const interpreter::SceneAnalysis& scene,
                                     const interpreter::PlayRecord& play, TriState all_moving);
// The same with the play's snapshot already found (`PlayMemberships::snapshot`).
MovingObjects moving_objects_of_play(const interpreter::StateSnapshot* snapshot,
                                     const interpreter::PlayRecord& play, TriState all_moving);

// Whether a play argument may animate objects that its record does not name: a value of unknown
// nature, or an animation with possible targets, may.
TriState untargeted_fact(const interpreter::PlayAnimation& animation);

}  // namespace vesk::semantic::heap
