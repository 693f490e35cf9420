/*
 * Reports Transforms of Text or TeX mobjects, where the cost follows the number of glyphs. As in
 * MLP207, scene_part collects plays per scene and report joins them with their begin costs. The
 * difference lies in the proof: besides the family and curve gates, a play qualifies through the
 * characters its literal content is known to render. The message stays free of numbers, and what
 * was proven goes into the evidence instead.
 */
#include <algorithm>

#include "cost/site_costs.hpp"
#include "cost/thresholds.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/performance/performance.hpp"
#include "rules/performance/transform.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::performance {
namespace {

using Part = std::vector<transform::TransformPlay>;
Part scene_part(const SceneContext& alone);
std::vector<Diagnostic> report(const ReportStepContext& context,
                               std::span<const Part* const> parts);

constexpr std::string_view kCapabilities[] = {"lifecycle", "cost-facts"};
// One Transform can satisfy both rules, and this entry makes the more specific glyph advice take
// the place of the general MLP207 finding.
constexpr std::string_view kSupersedes[] = {"MLP207"};
constexpr RuleMetadata kMetadata{
    .id = "MLP208",
    .title = "Transform of a large Text/MathTex family (copy + align + per-glyph interpolation)",
    .required_capabilities = kCapabilities,
    .supersedes = kSupersedes,
    .implementation_phase = 3,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_in_parts<Part, scene_part, report>,
};

// The literal content must prove at least this many rendered characters.
constexpr std::uint64_t kMinContentGlyphs = 32;

constexpr std::string_view kMessage =
    "This Transform operates on a Text/MathTex family: begin copies the whole glyph family, aligns "
    "each submobject's point data, and interpolates every glyph pair per frame.";
constexpr std::string_view kExplanation =
    "Text and TeX mobjects decompose into one submobject per glyph, so transforming them "
    "multiplies the copy / align / interpolate cost by the glyph count. When the old and new "
    "content share most glyphs, `TransformMatchingTex` / `TransformMatchingShapes` moves matching "
    "glyphs instead of re-aligning everything; when only a numeric value changes, drive a "
    "`DecimalNumber` with `set_value`. The glyph count depends on the rendered content and is not "
    "statically provable, so this diagnostic quantifies only what is proven.";

Part scene_part(const SceneContext& alone) {
  if (!alone.queries().has_profile()) return {};
  // True selects the plays meant for this rule; MLP207 passes false to the same function.
  return transform::transform_plays(alone.queries(), alone.scene(), true);
}

std::vector<Diagnostic> report(const ReportStepContext& context,
                               std::span<const Part* const> parts) {
  std::vector<Diagnostic> out;
  // Bound by mutable reference because begin.family may be reset just below. That reset has to
  // stay ahead of the gates and of begin_facts, so that neither sees a structural size for a glyph
  // family.
  for (auto& [played, begin] : transform::transform_begins(context.cost_facts(), parts)) {
    // A glyph family's size is never taken from the structural numbers.
    if (played->source_text) begin.family = {};
    const std::optional<std::uint64_t>& proven = played->literal_glyphs;
    // A missing count makes this false instead of being treated as zero glyphs. A proven count of
    // 32 qualifies and 31 does not, although a play with 31 can still be reported through one of
    // the other gates.
    const bool content = proven && *proven >= kMinContentGlyphs;
    if (!content && !cost::gates::kTransformFamily.passes(begin.family) &&
        !cost::gates::kTransformCurveInsertion.passes(begin.curve_insertion)) {
      continue;
    }
    util::json::Object evidence =
        transform::begin_facts(*played, begin.family, begin.curve_insertion, false);
    // Recorded whenever a count is proven, even if it did not decide the matter. A play with 20
    // proven characters that passes on curve insertion shows minimum 32, proven 20 and confirmed
    // false, which tells the reader that another gate was responsible.
    if (proven) {
      util::json::Object gate;
      gate.insert_or_assign("quantity", "literal content characters (lower bound)");
      gate.insert_or_assign("minimum", kMinContentGlyphs);
      gate.insert_or_assign("proven", *proven);
      gate.insert_or_assign("confirmed", content);
      evidence.insert_or_assign("content_gate", std::move(gate));
    }
    const auto& site = played->site;
    // The message and explanation are constants and are copied into strings for each finding; only
    // the location and evidence differ between two of them.
    out.push_back(make_diagnostic(kMetadata, context, context.sources.file(site.file), site.start,
                                  site.end, std::string(kMessage), std::string(kExplanation),
                                  std::move(evidence)));
  }
  return out;
}

}  // namespace

const RuleMetadata& Mlp208::metadata() const { return kMetadata; }

}  // namespace vesk::rules::performance
