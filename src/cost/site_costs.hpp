#pragma once

// The costs of a site besides those declared with the model: a Transform's curve insertion and
// begin cost, and the estimated cost of a site as evidence carries it.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cost/facts.hpp"
#include "semantic/interpreter/records.hpp"
#include "util/json.hpp"

namespace vesk::cost {

// What a played Transform pays at its begin: the source's family size and the curves inserted
// to align source and target.
struct TransformCost {
  Num family;
  Num curve_insertion;
};
// A Transform of one target, `source`, into its replacement target `target`, played at `play`.
TransformCost transform_cost(const CostFacts& facts, std::string_view scene,
                             const AllocationSite& play, const ObjectId& source,
                             const ObjectId& target);

// The estimated cost of a site, as a finding's evidence carries it.
struct EstimatedCost {
  std::optional<Num> frames;
  std::optional<Num> family_size;
  std::optional<Num> points;
  std::vector<std::string> multiplicity;
  std::vector<config::Renderer> renderer;
  std::vector<std::string> state_path;
  std::optional<InvocationContext> invocation_context;

  static EstimatedCost make(const CostSiteRecord& record, std::optional<Num> frames,
                            std::span<const config::RenderProfile> profiles);
  // Members in byte order of their keys; "family_size" and "points" only when known.
  util::json::Value to_json() const;
};

util::json::Value estimated_cost_json(const CostFacts& facts, SiteId site);

}  // namespace vesk::cost
