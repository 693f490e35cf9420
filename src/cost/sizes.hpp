#pragma once

// How big a mobject is (its family, points and curves) from its construction, and where each
// object of a scene stopped being the one that was built: the recorded-call facts of a scene.

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "cost/mod.hpp"

namespace vesk::frontend::names {
struct NameResolution;
}

namespace vesk::cost {

class SharedResolutions;

// A curated geometry class: its fixed topology and what voids it.
struct GeometryClass {
  std::span<const std::string_view> banned_keywords;
  std::int64_t curves = 0;
  std::int64_t points = 0;
  std::optional<std::size_t> max_positional;  // none: any number (a container)
};

// Exact match on the whole qualified class name.
std::optional<GeometryClass> geometry_class(std::string_view class_name);

using semantic::heap::ObjectIdHash;

// The first event position at which an object's family, or its geometry, changed.
struct SizeChanges {
  std::optional<Position> family;
  std::optional<Position> geometry;
};

// What sizing one scene reads and memoizes.
struct SizingState {
  const semantic::interpreter::SceneAnalysis& scene;
  const frontend::names::NameResolution& names;  // of a site's records, the last counts
  std::unordered_map<ObjectId, std::set<ObjectId>, ObjectIdHash> definite_members;
  std::unordered_map<ObjectId, SizeChanges, ObjectIdHash> changes;
  // A result, or the in-progress marker (monostate) while the object is being sized.
  std::map<ObjectId, std::variant<std::monostate, ObjectSizeFacts>> sizes;
};

ObjectSizeFacts geometry_size(SizingState& state, const ObjectId& id);

// Records `id` -> its canonical id in the heap when the two differ.
void record_alias(const semantic::heap::Heap& heap, std::map<ObjectId, ObjectId>& aliases,
                  const ObjectId& id);

// Per scene name: the positions, site objects, aliases and sizes of its recorded events.
// `resolutions`: the profile's, shared with the rest of the cost facts' build (null: no profile).
std::map<std::string, RecordedCallFacts, std::less<>> classify_recorded_calls(
    std::span<const semantic::interpreter::SceneAnalysis> scenes,
    const frontend::names::NameResolution& names, SharedResolutions* resolutions);

}  // namespace vesk::cost
