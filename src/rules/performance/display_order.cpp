#include "rules/performance/display_order.hpp"

#include <fmt/format.h>

namespace vesk::rules::performance::display_order {

namespace {

using semantic::heap::Num;
using semantic::heap::TriState;

std::optional<std::int64_t> exact_int(const Num& n) {
  if (!n.is_exact() || !n.scalar().is_int()) return std::nullopt;
  return n.scalar().int_value();
}

}  // namespace

bool renders_frames(const semantic::interpreter::PlayRecord& play) {
  using semantic::summaries::PlayKind;
  return play.certainty == semantic::heap::Presence::Present &&
         (play.kind == PlayKind::Play ||
          (play.kind == PlayKind::Wait && play.dynamic == TriState::Yes));
}

std::optional<PlayDisplay> play_display(semantic::heap::PlayDisplays& displays,
                                        const semantic::interpreter::PlayRecord& play) {
  const TriState camera = displays.scene().kind == semantic::interpreter::SceneKind::Scene
                              ? TriState::No
                              : TriState::Maybe;
  auto view = displays.at(play, camera);
  if (!view.split) return std::nullopt;
  return PlayDisplay{*view.membership, *view.list, std::move(*view.split), camera};
}

std::optional<std::string> display_list_text(const semantic::heap::DisplayList& list,
                                             const semantic::heap::DisplaySplit& split) {
  if (list.entries() == nullptr) return std::nullopt;
  if (split.display_len == 0) return "the effective display list is empty for this play";
  if (!split.first_moving_index) {
    return "no moving family member: the static base is rasterized once for this play";
  }
  const Num& first = *split.first_moving_index;
  const std::uint64_t n = split.display_len;
  std::string position;
  if (const auto f = exact_int(first)) {
    position = fmt::format("position {}/{}", *f + 1, n);
  } else if (first.is_interval() && first.lo() && first.hi()) {
    position = fmt::format("position between {:.0f} and {:.0f} of {}", *first.lo() + 1,
                           *first.hi() + 1, n);
  } else if (first.is_interval() && first.lo()) {
    position = fmt::format("position {:.0f} or later of {}", *first.lo() + 1, n);
  } else {
    return std::nullopt;
  }
  const Num& later = split.suffix_len;
  std::string suffix;
  if (const auto k = exact_int(later)) {
    suffix = fmt::format(
        "Approximately {} later family members may be rasterized for every frame of this play.", *k);
  } else if (later.is_interval() && later.lo() && later.hi()) {
    suffix = fmt::format(
        "Between {:.0f} and {:.0f} later family members may be rasterized for every frame of this "
        "play.",
        *later.lo(), *later.hi());
  } else {
    return std::nullopt;
  }
  return fmt::format("enters Cairo's effective z-ordered display list at {}. {}", position, suffix);
}

}  // namespace vesk::rules::performance::display_order
