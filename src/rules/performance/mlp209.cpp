#include <set>

#include <fmt/format.h>

#include "cost/estimator.hpp"
#include "cost/thresholds.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/performance/display_order.hpp"
#include "rules/performance/performance.hpp"
#include "rules/performance/renderer_cost.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::performance {
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLP209",
    .title = "Animated or updater-bearing object early in Cairo's display order re-rasterizes a "
             "large static suffix",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::Medium,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
};

constexpr std::string_view kExplanation =
    "Cairo partitions the effective z-ordered display list at the first moving (animated, "
    "foreground, or updater-bearing) member: everything after it is re-rasterized and composited "
    "every frame (scene.py get_moving_mobjects), so a dynamic object near the front turns the "
    "whole static remainder into per-frame work. Reordering changes what draws over what, so this "
    "is advisory — verify the visual stacking before moving anything.";

using semantic::heap::MovingCause;
using semantic::heap::Num;
using semantic::heap::ObjectId;

std::string_view mover_text(MovingCause cause) {
  switch (cause) {
    case MovingCause::Animated:
      return "An animated object";
    case MovingCause::Foreground:
      return "A foreground object";
    case MovingCause::UpdaterBearing:
      return "An updater-bearing object";
  }
  return "A moving object";
}

// The movers and, transitively, their submobjects.
std::set<ObjectId> moving_family(const display_order::PlayDisplay& display) {
  std::set<ObjectId> out;
  std::vector<ObjectId> stack;
  for (const auto& mover : display.split.moving_members) stack.push_back(mover.object);
  while (!stack.empty()) {
    ObjectId id = std::move(stack.back());
    stack.pop_back();
    if (!out.insert(id).second) continue;
    if (const auto facts = display.membership.family.find(id);
        facts != display.membership.family.end()) {
      stack.insert(stack.end(), facts->second.children.begin(), facts->second.children.end());
    }
  }
  return out;
}

}  // namespace

const RuleMetadata& Mlp209::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlp209::check(const RuleContext& context) const {
  std::vector<Diagnostic> out;
  const std::vector<std::string> cairo =
      renderer_cost::cairo_profile_names(context.config.active_profiles);
  if (cairo.empty()) return out;
  for (const auto& scene : context.analysis.semantics.scenes) {
    if (scene.mro_incomplete) continue;
    semantic::heap::PlayDisplays displays(scene);
    for (const auto& play : scene.plays) {
      if (!display_order::renders_frames(play)) continue;
      const auto display = display_order::play_display(displays, play);
      if (!display) continue;
      const auto& split = display->split;
      if (!split.first_moving_index || !split.first_moving_index->is_exact() ||
          !split.first_moving_index->scalar().is_int() || !split.suffix_len.is_exact() ||
          !split.suffix_len.scalar().is_int()) {
        continue;
      }
      const std::int64_t f = split.first_moving_index->scalar().int_value();
      const std::int64_t k = split.suffix_len.scalar().int_value();
      const auto placement = display_order::display_list_text(display->list, split);
      if (!placement || f < 0) continue;
      std::string_view mover = "A moving object";
      for (const auto& member : split.moving_members) {
        if (member.index == static_cast<std::uint64_t>(f)) {
          mover = mover_text(member.cause);
          break;
        }
      }
      const std::set<ObjectId> moving = moving_family(*display);
      const auto& entries = *display->list.entries();
      std::int64_t m = 0;
      for (std::size_t j = static_cast<std::size_t>(f) + 1; j < entries.size(); ++j) {
        if (moving.contains(entries[j].object)) ++m;
      }
      const std::int64_t s = k - m;
      const Num statics = Num::exact_int(s);
      if (!cost::gates::kStaticSuffix.passes(statics)) continue;

      util::json::Object evidence;
      evidence.insert_or_assign("scene", scene.class_name);
      evidence.insert_or_assign("threshold", cost::gates::kStaticSuffix.evidence(statics));
      evidence.insert_or_assign("citation", cost::gates::kStaticSuffix.describe());
      evidence.insert_or_assign("first_moving_index", static_cast<long long>(f));
      evidence.insert_or_assign("static_suffix_members", static_cast<long long>(s));
      evidence.insert_or_assign("moving_suffix_members", static_cast<long long>(k));
      evidence.insert_or_assign("frames", cost::bound_json(play_frames(context, play)));
      evidence.insert_or_assign("camera_moving", util::enum_name(display->camera));
      Diagnostic d = make_diagnostic(
          kMetadata, context, context.sources.file(play.site.file), play.site.start,
          play.site.end,
          fmt::format("{} {} If z-order permits, move the dynamic object later or separate the "
                      "static layer.",
                      mover, *placement),
          std::string(kExplanation), std::move(evidence));
      d.applicable_profiles = cairo;
      out.push_back(std::move(d));
    }
  }
  return out;
}

}  // namespace vesk::rules::performance
