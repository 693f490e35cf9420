/*
 * Works out where a play's first mover sits in Cairo's display order and what lies after it.
 * `walk_scene` goes through a scene's plays in record order with one `PlayDisplays`, outlines each
 * play that renders frames and hands the outline to two collectors: one for exactly placed splits,
 * one for images the play does not animate. `display_walk` keeps the result in the scene context's
 * slot, so later callers read it without another walk. `play_display` serves a single play and
 * bypasses that slot.
 */
#include "rules/performance/display_order.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <set>
#include <unordered_set>

#include "knowledge/api_facts.hpp"
#include "rules/context.hpp"
#include "rules/performance/renderer_cost.hpp"
#include "rules/scene_questions.hpp"

namespace vesk::rules::performance::display_order {

namespace {

using semantic::heap::Num;
using semantic::heap::TriState;

// Gives a value only for a single known integer; an interval or an exact number that is not an
// integer yields none.
std::optional<std::int64_t> exact_int(const Num& n) {
  if (!n.is_exact() || !n.scalar().is_int()) return std::nullopt;
  return n.scalar().int_value();
}

}  // namespace

std::optional<PlayDisplay> play_display(semantic::heap::PlayDisplays& displays,
                                        const semantic::interpreter::PlayRecord& play) {
  const TriState camera = displays.scene().kind == semantic::interpreter::SceneKind::Scene
                              ? TriState::No
                              : TriState::Maybe;
  auto view = displays.at(play, camera);
  if (!view.split) return std::nullopt;
  // The first two members are references into what `displays` holds, so they must be read before
  // it moves to another play. The split is moved out and belongs to the result.
  return PlayDisplay{*view.membership, *view.list, std::move(*view.split), camera};
}

std::optional<std::string> display_list_text(const semantic::heap::DisplayList& list,
                                             const semantic::heap::DisplaySplit& split) {
  // A null entry list means the list is unknown, which is different from the known but empty list
  // handled next.
  if (list.entries() == nullptr) return std::nullopt;
  if (split.display_len == 0) return "the effective display list is empty for this play";
  if (!split.first_moving_index) {
    return "no moving family member: the static base is rasterized once for this play";
  }
  const Num& first = *split.first_moving_index;
  const std::uint64_t n = split.display_len;
  std::string position;
  if (const auto f = exact_int(first)) {
    // Indices count from 0 and the text counts from 1: a first mover at index 0 of 10 members
    // reads "position 1/10".
    position = fmt::format("position {}/{}", *f + 1, n);
  } else if (first.is_interval() && first.lo() && first.hi()) {
    position = fmt::format("position between {:.0f} and {:.0f} of {}", *first.lo() + 1,
                           *first.hi() + 1, n);
  } else if (first.is_interval() && first.lo()) {
    // A lower bound is enough to word the position, but the suffix below needs both bounds or an
    // exact count, otherwise no sentence is returned at all.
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

namespace {

using semantic::heap::ObjectId;

using knowledge::api::kImageMobject;

bool is_image(const semantic::heap::ObjectState* state) {
  // `all_of` holds for an empty range, so an object with no class names must be turned away first
  // or it would count as an image.
  if (state == nullptr || !state->kind.is_known() || state->kind.names().empty()) return false;
  const auto& names = state->kind.names();
  // With several possible classes each must be the image class; an object that may be something
  // else is not an image.
  return std::all_of(names.begin(), names.end(),
                     [](const std::string& n) { return n == kImageMobject; });
}

using Outline = semantic::heap::PlayDisplays::Outline;

void add_static_suffix(const semantic::interpreter::SceneAnalysis& scene,
                       const semantic::interpreter::PlayRecord& play, const Outline& display,
                       TriState camera, std::vector<StaticSuffix>& out) {
  const auto& split = *display.counts;
  const auto f = split.first_moving_index ? exact_int(*split.first_moving_index) : std::nullopt;
  const auto k = exact_int(split.suffix_len);
  // Bounds are not enough here: the record stores plain integers, so a play whose index or suffix
  // is an interval is left out.
  if (!f || !k) return;
  auto placement = display_list_text(*display.list, split);
  if (!placement || *f < 0) return;
  StaticSuffix suffix{&scene, &play, *f, *k, std::move(*placement), display.first_cause,
                      static_cast<std::int64_t>(display.moving_after_first), camera};
  out.push_back(std::move(suffix));
}

// The objects of a scene's snapshots that are images, kept from one snapshot to the next by
// what changed between them: a scene of many objects is not read whole at every play.
class Images {
 public:
  // The canonical identities of the images, or null when identities are merged and entries must
  // be looked up one by one.
  const std::set<ObjectId>* at(const semantic::interpreter::StateSnapshot& snapshot) {
    const semantic::heap::Heap& heap = snapshot.heap;
    // The first snapshot is read whole; later ones only apply their differences from the one
    // before. Asking again with the same snapshot does neither, since the set already fits it.
    if (last_ == nullptr) {
      for (const auto& [id, state] : heap.objects) {
        if (is_image(&*state)) images_.insert(id);
      }
    } else if (last_ != &snapshot) {
      semantic::heap::Heap::for_changed_objects(
          last_->heap.objects, heap.objects,
          [&](const ObjectId& id, auto, const semantic::heap::ObjectState* now) {
            if (now != nullptr && is_image(now)) {
              images_.insert(id);
            } else {
              // Covers both an object that is gone (`now` is null) and one that no longer counts
              // as an image. Erasing an id that was never in the set does nothing.
              images_.erase(id);
            }
          });
    }
    // The snapshot is remembered by address and read again at the next call, so it must stay alive
    // until then.
    last_ = &snapshot;
    // The set is brought up to date even when null is returned, so a later snapshot without
    // redirects can still build on it.
    return heap.redirects.empty() ? &images_ : nullptr;
  }

 private:
  const semantic::interpreter::StateSnapshot* last_ = nullptr;
  std::set<ObjectId> images_;
};

void add_suffix_images(const semantic::interpreter::SceneAnalysis& scene,
                       const semantic::interpreter::PlayRecord& play,
                       const semantic::heap::PlayDisplays& displays, const Outline& display,
                       Images& images, std::vector<SuffixImage>& out) {
  const auto& first = display.counts->first_moving_index;
  // The index becomes an unsigned list position below, where a negative value would turn into a
  // huge one.
  if (!first || !first->is_exact() || !first->scalar().is_int() ||
      first->scalar().int_value() < 0) {
    return;
  }
  const auto* snapshot = renderer_cost::snapshot_at_play(scene, play);
  if (snapshot == nullptr) return;
  const auto& entries = *display.list->entries();
  const auto from = static_cast<std::size_t>(first->scalar().int_value());
  // An image the play itself animates moves because that is the play's purpose.
  const auto animated = [&](const ObjectId& id) {
    // The binary search relies on `animated` being sorted by identity; in another order it could
    // miss members and report images the play animates.
    return std::binary_search(display.animated.begin(), display.animated.end(), id);
  };
  const std::set<ObjectId>* known_images = images.at(*snapshot);
  std::vector<std::pair<std::size_t, ObjectId>> found;
  // Where the list keeps an index of its entries, only the images are looked up, or only the
  // suffix's entries when it is the shorter: a scene that plays each of many images in turn
  // has them all before a short suffix.
  const bool indexed =
      known_images != nullptr && !entries.empty() && displays.position(entries.front().object);
  // With 1000 entries, a first mover at 990 and 200 images, the 10 suffix entries are walked
  // instead of the 200 images. The `min` keeps the unsigned subtraction from wrapping when the
  // index lies past the end.
  if (indexed && entries.size() - std::min(from, entries.size()) < known_images->size()) {
    for (std::size_t j = from; j < entries.size(); ++j) {
      const ObjectId& member = entries[j].object;
      if (known_images->contains(member) && !animated(member)) found.emplace_back(j, member);
    }
  } else if (indexed) {
    for (const ObjectId& id : *known_images) {
      const auto j = displays.position(id);
      // Skips images that are not in the display list, that come before the first mover, or that
      // the play animates.
      if (!j || *j < from || animated(id)) continue;
      found.emplace_back(static_cast<std::size_t>(*j), id);
    }
    // The set is ordered by identity, so the hits are put back into list order, which the other
    // two branches produce by themselves.
    std::sort(found.begin(), found.end());
  } else {
    for (std::size_t j = from; j < entries.size(); ++j) {
      const ObjectId& member = entries[j].object;
      // Without an index or a usable image set, each suffix member's state is looked up in the
      // heap. The animated test comes first and spares that lookup.
      if (animated(member) || !is_image(snapshot->heap.get(member))) continue;
      found.emplace_back(j, member);
    }
  }
  for (auto& [j, member] : found) {
    // `j` counts from 0, unlike the position in the placement text, and the length is that of the
    // whole list, not of the suffix.
    out.push_back(SuffixImage{&scene, &play, std::move(member), j, entries.size()});
  }
}

DisplayWalk walk_scene(const semantic::interpreter::SceneAnalysis& scene) {
  DisplayWalk own;
  if (scene.mro_incomplete) return own;
  semantic::heap::PlayDisplays displays(scene);
  // The same choice as in `play_display`; if they differed, the walk and a direct question could
  // split the same play differently.
  const TriState camera =
      scene.kind == semantic::interpreter::SceneKind::Scene ? TriState::No : TriState::Maybe;
  Images images;
  for (const auto& play : scene.plays) {
    if (!scene_questions::renders_frames(play)) continue;
    // The outline's list belongs to `displays` until its next play, so both collectors must finish
    // with it inside this iteration.
    const Outline display = displays.outline(play, camera);
    if (!display.counts) continue;
    add_static_suffix(scene, play, display, camera, own.static_suffixes);
    add_suffix_images(scene, play, displays, display, images, own.suffix_images);
  }
  return own;
}

}  // namespace

const DisplayWalk& display_walk(const SceneContext& alone) {
  SceneContext::DisplayWalkSlot& slot = *alone.display_walk;
  // Threads that arrive together wait for one walk and then share it. If the walk throws, the flag
  // stays unset and the next caller tries again.
  std::call_once(slot.once, [&] {
    // Asked of each scene as it finishes, on the worker that ran it: no pool of its own.
    slot.walk = std::make_shared<DisplayWalk>(walk_scene(alone.scene()));
  });
  return *slot.walk;
}

}  // namespace vesk::rules::performance::display_order
