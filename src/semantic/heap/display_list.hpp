#pragma once

// Cairo's draw order at a play: every scene member's family flattened in family order, each
// object kept at its last occurrence, then sorted by z-index; and its split at the first
// moving entry, from which on everything is redrawn every frame.

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

#include "semantic/heap/membership.hpp"
#include "semantic/heap/values.hpp"
#include "util/enum_names.hpp"

namespace vesk::semantic::heap {

// Where a display entry comes from.
struct DisplayOrigin {
  struct RootMember {
    bool foreground = false;
    // The position in `members`, or in `foreground_members` for a foreground member.
    std::uint64_t index = 0;
    bool operator==(const RootMember&) const = default;
  };
  struct Descendant {
    ObjectId root;    // the scene member whose family it belongs to
    ObjectId parent;  // its direct parent
    bool operator==(const Descendant&) const = default;
  };

  std::variant<RootMember, Descendant> value;
  bool operator==(const DisplayOrigin&) const = default;
};

struct DisplayEntry {
  Scalar key;       // the exact z-index
  ObjectId object;  // always a singleton
  DisplayOrigin origin;
  bool operator==(const DisplayEntry&) const = default;
};

// The entries in draw order, or why that order is not exactly known.
struct DisplayList {
  std::variant<std::vector<DisplayEntry>, RenderOrderReason> value;

  const std::vector<DisplayEntry>* entries() const {
    return std::get_if<std::vector<DisplayEntry>>(&value);
  }
  const RenderOrderReason* reason() const { return std::get_if<RenderOrderReason>(&value); }

  bool operator==(const DisplayList&) const = default;
};

enum class MovingCause : std::uint8_t { Animated, Foreground, UpdaterBearing };
VESK_ENUM_NAMES(MovingCause, "Animated", "Foreground", "UpdaterBearing")

struct MovingMember {
  ObjectId object;
  std::uint64_t index = 0;  // in the display list
  MovingCause cause = MovingCause::Animated;
  TriState certainty = TriState::Yes;  // Yes or Maybe
  bool operator==(const MovingMember&) const = default;
};

// A display list split into the static prefix and the suffix from the first moving entry on.
// Counts are exact integers, or float intervals when uncertain.
struct DisplaySplit {
  Num suffix_len;                         // the entries after the first moving one
  std::optional<Num> first_moving_index;  // absent when nothing moves
  std::vector<MovingMember> moving_members;
  std::uint64_t display_len = 0;
  TriState all_moving = TriState::No;
  bool operator==(const DisplaySplit&) const = default;
};

DisplayList cairo_display_list(const SceneMembership::Known& membership);

// None when the list is not known or names an object without facts.
std::optional<DisplaySplit> split_display_list(const DisplayList& list,
                                               const SceneMembership::Known& membership,
                                               const MovingObjects& moving);

// The display lists of the plays of one scene, asked for in record order. A play whose
// membership only dropped families from the last known one and appended new families to it
// (`PlayMemberships::current`) takes the dropped entries out of the last list and extends it
// when the new entries sort after it, and its split looks only at the entries that may move;
// any other play flattens its families again. Any order gives the same results, only slower.
class PlayDisplays {
 public:
  explicit PlayDisplays(const interpreter::SceneAnalysis& scene) : memberships_(scene) {}

  const interpreter::SceneAnalysis& scene() const { return memberships_.scene(); }

  // Held here until the next call.
  struct View {
    const SceneMembership::Known* membership = nullptr;  // null when not known
    const DisplayList* list = nullptr;                    // null when the membership is not
    std::optional<DisplaySplit> split;                    // none when the list is not known
  };
  // What `play` shows; `all_moving` says whether the camera may redraw everything.
  View at(const interpreter::PlayRecord& play, TriState all_moving);

  // The same split with what a walk over every play asks of its movers instead of their list:
  // listing them would read every mover at every play.
  struct Outline {
    const SceneMembership::Known* membership = nullptr;  // null when not known
    const DisplayList* list = nullptr;                    // null when the membership is not
    std::optional<DisplaySplit> counts;  // the split, its `moving_members` left empty
    // Of the mover at the first moving index, when that index is exact and an entry moves there.
    std::optional<MovingCause> first_cause;
    // The entries after an exact first moving index in a mover's family.
    std::uint64_t moving_after_first = 0;
    // The movers moving because the play animates them, ascending.
    std::vector<ObjectId> animated;
  };
  Outline outline(const interpreter::PlayRecord& play, TriState all_moving);

  // An entry's place in the list in force, when the list keeps an index of its entries.
  std::optional<std::uint64_t> position(const ObjectId& object) const;

 private:
  const SceneMembership::Known* advance(const interpreter::PlayRecord& play);
  bool extend(const SceneMembership::Known& membership, const PlayMemberships::Change& change);
  bool drop(const PlayMemberships::Change& change);
  void rebuild(const SceneMembership::Known& membership);
  void index_entries(const SceneMembership::Known& membership, std::size_t from);

  PlayMemberships memberships_;
  // The list of the last known membership.
  DisplayList list_;
  // `list_` holds entries, none of them foreground, and the indexes below describe them.
  bool indexed_ = false;
  std::unordered_map<ObjectId, std::uint64_t, ObjectIdHash> positions_;
  std::vector<std::uint64_t> updater_bearing_;  // entries whose family may carry updaters
  std::vector<TriState> updater_certainty_;     // theirs: Yes or Maybe
  std::optional<std::size_t> first_certain_;    // the first of them certainly bearing updaters
  std::vector<std::uint64_t> updater_family_;   // entries in their families, ascending
};

}  // namespace vesk::semantic::heap
