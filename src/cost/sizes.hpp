#pragma once

// How big a mobject is (its family, points and curves) from its construction, and where each
// object of a scene stopped being the one that was built: the recorded-call facts of a scene.

#include <atomic>
#include <cstdint>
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

#include "cost/facts.hpp"

namespace vesk::frontend::names {
struct CallSite;
}
namespace vesk::frontend {
class ProjectQueries;
}

namespace vesk::cost {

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
  const frontend::ProjectQueries& queries;
  std::unordered_map<ObjectId, std::set<ObjectId>, ObjectIdHash> definite_members;
  std::unordered_map<ObjectId, SizeChanges, ObjectIdHash> changes;
  // A result, or the in-progress marker (monostate) while the object is being sized.
  std::map<ObjectId, std::variant<std::monostate, ObjectSizeFacts>> sizes;
};

ObjectSizeFacts geometry_size(SizingState& state, const ObjectId& id);

// Records `id` -> its canonical id in the heap when the two differ (in the order met).
void record_alias(const semantic::heap::Heap& heap,
                  std::vector<std::pair<ObjectId, ObjectId>>& aliases, const ObjectId& id);

// Whether the call at a site is a transform method, after which an object keeps its
// construction sizes. Every scene asks about the same calls: each answer is kept by the call's
// record, and scenes on other threads may both find one, alike.
class TransformCalls {
 public:
  // Without the queries' profile no call is one.
  explicit TransformCalls(const frontend::ProjectQueries& queries);

  bool operator()(const AllocationSite& site) const;

 private:
  static constexpr std::uint8_t kUnknown = 0;
  static constexpr std::uint8_t kNo = 1;
  static constexpr std::uint8_t kYes = 2;

  enum class Candidate : std::uint8_t { Unresolved, Transform, Other };

  bool resolve(const frontend::names::CallSite& call) const;
  Candidate classify(std::string_view name) const;

  const frontend::ProjectQueries& queries_;
  mutable std::vector<std::atomic<std::uint8_t>> known_;
};

// The positions, site objects, aliases and sizes of one scene's recorded events.
RecordedCallFacts recorded_call_facts(const semantic::interpreter::SceneAnalysis& scene,
                                      const frontend::ProjectQueries& queries,
                                      const TransformCalls& transform_calls);

}  // namespace vesk::cost
