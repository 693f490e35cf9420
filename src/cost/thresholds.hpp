#pragma once

// The emission gates: the named limits that a measured quantity's proven lower bound must reach
// before a gated rule reports, shared so that every rule and its evidence cite the same numbers.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "semantic/heap/values.hpp"
#include "util/json.hpp"

namespace vesk::cost {

using semantic::heap::Num;

struct ThresholdGate {
  std::string_view name;
  std::string_view quantity;
  std::span<const std::string_view> rules;
  double threshold = 0;

  // "N_family >= 32 (MLP207/MLP208 emission gate, DESIGN 7.3)"
  std::string describe() const;
  // {"confirmed", "minimum", "quantity", "threshold", "value"}
  util::json::Value evidence(const Num& bound) const;
  bool passes(const Num& bound) const;
};

// An exact value, or an interval's lower end; none otherwise.
std::optional<double> proven_lower_bound(const Num& bound);

namespace gates {
extern const ThresholdGate kTransformFamily;
extern const ThresholdGate kTransformCurveInsertion;
extern const ThresholdGate kParametricSample;
extern const ThresholdGate kLargeFamily;
extern const ThresholdGate kLargePoints;
extern const ThresholdGate kLoopPlays;
extern const ThresholdGate kFullScreenTranslucentSeconds;
extern const ThresholdGate kCairoSurfaceFace;
extern const ThresholdGate kPerFrameAllocation;
extern const ThresholdGate kStaticSuffix;
// The ten, in this order.
std::span<const ThresholdGate* const> all();
}  // namespace gates

}  // namespace vesk::cost
