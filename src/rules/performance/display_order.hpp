#pragma once

// Cairo's display order at a play, as the display-order and updater rules read it: the list in
// force, what moves, where the list splits, and the sentence that places the first mover.

#include <optional>
#include <string>

#include "semantic/heap/display_list.hpp"
#include "semantic/heap/membership.hpp"
#include "semantic/interpreter/state.hpp"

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

// Plays that render frames on every path: plays, and waits that render dynamically.
bool renders_frames(const semantic::interpreter::PlayRecord& play);

// "enters Cairo's effective z-ordered display list at position 1/10. Approximately 9 …"; none
// when the list is unknown or a number is not exactly placed.
std::optional<std::string> display_list_text(const semantic::heap::DisplayList& list,
                                             const semantic::heap::DisplaySplit& split);

}  // namespace vesk::rules::performance::display_order
