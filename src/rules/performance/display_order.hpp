#pragma once

// Cairo's display order at a play, as the display-order and updater rules read it: the list in
// force, what moves, where the list splits, and the sentence that places the first mover.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "semantic/heap/display_list.hpp"
#include "semantic/heap/membership.hpp"
#include "semantic/interpreter/state.hpp"

namespace vesk::rules {
struct CheckContext;
struct SceneContext;
}

namespace vesk::rules::performance::display_order {

// The membership and list are held by the `PlayDisplays` until its next play.
struct PlayDisplay {
  const semantic::heap::SceneMembership::Known& membership;
  const semantic::heap::DisplayList& list;
  semantic::heap::DisplaySplit split;
  semantic::heap::TriState camera = semantic::heap::TriState::No;
};

// The display list of a play and its split at the first mover; none when either is not known.
// The camera may move everything in any scene but a plain one. `play` is one of the records of
// the scene of `displays`; ask for them in record order.
std::optional<PlayDisplay> play_display(semantic::heap::PlayDisplays& displays,
                                        const semantic::interpreter::PlayRecord& play);

// "enters Cairo's effective z-ordered display list at position 1/10. Approximately 9 …"; none
// when the list is unknown or a number is not exactly placed.
std::optional<std::string> display_list_text(const semantic::heap::DisplayList& list,
                                             const semantic::heap::DisplaySplit& split);

// What the display-order rules take from each play that renders frames, in scene and record
// order: working out the display at every play is most of their cost, so one walk serves them.
struct StaticSuffix {  // a play whose first mover and suffix are exact
  const semantic::interpreter::SceneAnalysis* scene = nullptr;
  const semantic::interpreter::PlayRecord* play = nullptr;
  std::int64_t first_moving_index = 0;
  std::int64_t suffix_len = 0;
  std::string placement;  // `display_list_text`
  std::optional<semantic::heap::MovingCause> mover;  // of the member at the first index
  std::int64_t moving_after_first = 0;  // suffix members in the movers' families
  semantic::heap::TriState camera = semantic::heap::TriState::No;
};
struct SuffixImage {  // an image at or after the first mover that the play does not animate
  const semantic::interpreter::SceneAnalysis* scene = nullptr;
  const semantic::interpreter::PlayRecord* play = nullptr;
  semantic::heap::ObjectId image;
  std::uint64_t position = 0;
  std::uint64_t length = 0;
};
struct DisplayWalk {
  std::vector<StaticSuffix> static_suffixes;
  std::vector<SuffixImage> suffix_images;
};

// The walk of the context's scene (empty where its MRO is incomplete), made once for every
// check on the scene. The records point into the scene.
const DisplayWalk& display_walk(const SceneContext& alone);

}  // namespace vesk::rules::performance::display_order
