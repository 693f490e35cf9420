/*
 * Defines the emission gates as constant data, with the logic that tests a measured bound against
 * one. A caller picks a gate and hands it a Num: `passes` reduces that to its proven lower bound
 * and compares it with the minimum, `evidence` records the same verdict as JSON, and `describe`
 * renders the limit as text. The gates only view string literals and the static rule arrays, so
 * they own nothing and hold no changing state.
 */
#include "cost/thresholds.hpp"

#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cost/estimator.hpp"
#include "util/number_text.hpp"

namespace vesk::cost {

namespace {

constexpr std::string_view kTransformRules[] = {"MLP207", "MLP208"};
constexpr std::string_view kSampleRules[] = {"MLP221"};
constexpr std::string_view kFamilyRules[] = {"MLP202", "MLP203"};
// MLP202 stands in this list and in the family list, so two gates with different quantities cite
// it; MLP211 is likewise shared with the allocation list.
constexpr std::string_view kPointsRules[] = {"MLP202", "MLP211"};
constexpr std::string_view kLoopRules[] = {"MLP210"};
constexpr std::string_view kTranslucentRules[] = {"MLP212"};
constexpr std::string_view kSurfaceRules[] = {"MLP213"};
constexpr std::string_view kAllocationRules[] = {"MLP211"};
constexpr std::string_view kSuffixRules[] = {"MLP209"};

}  // namespace

namespace gates {
const ThresholdGate kTransformFamily{"transform-family-gate", "N_family", kTransformRules, 32};
const ThresholdGate kTransformCurveInsertion{"transform-curve-insertion-gate", "C",
                                             kTransformRules, 256};
const ThresholdGate kParametricSample{"parametric-sample-gate", "N_samples", kSampleRules, 10000};
const ThresholdGate kLargeFamily{"large-family-gate", "N_family", kFamilyRules, 32};
const ThresholdGate kLargePoints{"large-points-gate", "P", kPointsRules, 1024};
const ThresholdGate kLoopPlays{"loop-plays-gate", "N_plays", kLoopRules, 8};
const ThresholdGate kFullScreenTranslucentSeconds{"full-screen-translucent-seconds-gate",
                                                  "seconds", kTranslucentRules, 5};
const ThresholdGate kCairoSurfaceFace{"cairo-surface-face-gate", "surface_faces", kSurfaceRules,
                                      1024};
const ThresholdGate kPerFrameAllocation{"per-frame-allocation-gate", "bytes", kAllocationRules,
                                        65536};
const ThresholdGate kStaticSuffix{"static-suffix-gate", "N_moving_suffix", kSuffixRules, 8};

std::span<const ThresholdGate* const> all() {
  // A new gate must be added here by hand as well as declared; the static array keeps the returned
  // span valid after the call.
  static const ThresholdGate* const kAll[] = {
      &kTransformFamily,  &kTransformCurveInsertion, &kParametricSample,
      &kLargeFamily,      &kLargePoints,             &kLoopPlays,
      &kFullScreenTranslucentSeconds, &kCairoSurfaceFace, &kPerFrameAllocation,
      &kStaticSuffix};
  return kAll;
}
}  // namespace gates

std::optional<double> proven_lower_bound(const Num& bound) {
  if (bound.is_exact()) return bound.scalar().to_double();
  // The upper end is ignored: [40, 100] yields 40 and reaches a minimum of 32, while [10, 100]
  // yields 10 and does not.
  if (bound.is_interval()) return bound.lo();
  return std::nullopt;
}

bool ThresholdGate::passes(const Num& bound) const {
  const std::optional<double> lower = proven_lower_bound(bound);
  // A bound equal to the minimum passes; a missing or NaN lower bound does not.
  return lower && !std::isnan(*lower) && threshold <= *lower;
}

std::string ThresholdGate::describe() const {
  return fmt::format("{} >= {} ({} emission gate, DESIGN 7.3)", quantity,
                     util::display_float(threshold), fmt::join(rules, "/"));
}

util::json::Value ThresholdGate::evidence(const Num& bound) const {
  util::json::Object out;
  out.insert_or_assign("confirmed", passes(bound));
  out.insert_or_assign("minimum", threshold);
  out.insert_or_assign("quantity", quantity);
  // The key `threshold` holds the gate's name; the number is under `minimum`.
  out.insert_or_assign("threshold", name);
  out.insert_or_assign("value", bound_json(bound));
  return out;
}

}  // namespace vesk::cost
