/*
 * Reports `always_redraw` factories that rebuild the same shape on every frame. The detection is
 * done by redraw_geometry::factory_analysis; report turns each finding into one diagnostic, placed
 * on the redraw call, with evidence gathered for the constructor call inside the factory.
 */
#include <fmt/format.h>

#include "cost/facts.hpp"
#include "rules/context.hpp"
#include "rules/performance/performance.hpp"
#include "rules/performance/redraw_geometry.hpp"
#include "rules/performance/support.hpp"
#include "util/dotted_name.hpp"

namespace vesk::rules::performance {
namespace {

// Declared ahead because kMetadata takes it as a template argument.
std::vector<Diagnostic> report(const ReportStepContext& context);

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLP216",
    .title = "always_redraw rebuilds identical curated topology every frame",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::Medium,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_from_facts<report>,
};

std::vector<Diagnostic> report(const ReportStepContext& context) {
  std::vector<Diagnostic> out;
  const cost::CostFacts& facts = context.cost_facts();
  for (const redraw_geometry::FactoryFinding& finding : redraw_geometry::factory_analysis(context)) {
    // Two sites are in play: the evidence and the execution plays are looked up by the
    // constructor, while the diagnostic below points at redraw_site. Swapping them would attach
    // the costs to the wrong call.
    const cost::SiteId constructor = finding.constructor_site;
    // A view for the two messages, to be used only while `finding` is alive. The evidence gets the
    // full class name instead.
    const std::string_view short_name = util::short_name(finding.class_name);
    util::json::Object evidence =
        support::site_evidence(context, constructor, cost::execution_plays(facts, constructor));
    evidence.insert_or_assign("constructed", finding.class_name);
    util::json::Object topology;
    // The counts are the ones the message prints. `stable` is written as a constant, so
    // factory_analysis must return only factories whose topology does not change.
    topology.insert_or_assign("curves", finding.geometry.curves);
    topology.insert_or_assign("points", finding.geometry.points);
    topology.insert_or_assign("stable", true);
    evidence.insert_or_assign("topology", std::move(topology));
    // The evidence is moved into the call, so it has to be complete before this point.
    out.push_back(support::site_diagnostic(
        kMetadata, context, finding.redraw_site,
        fmt::format("This `always_redraw` factory rebuilds a `{}` with identical topology ({} "
                    "curves, {} points) every frame: only placement or style parameters can "
                    "differ between reconstructions.",
                    short_name, finding.geometry.curves, finding.geometry.points),
        fmt::format("`always_redraw` calls the factory and `become`s the result on every frame, "
                    "paying construction plus a full point/style/submobject rewrite for geometry "
                    "that never changes shape. A persistent `{}` with an `add_updater` applying "
                    "the placement change avoids the per-frame reconstruction. Note that "
                    "switching to *relative* affine updates can accumulate drift over many frames "
                    "— prefer updaters that recompute the absolute placement — so this stays an "
                    "advisory diagnostic.",
                    short_name),
        std::move(evidence)));
  }
  return out;
}

}  // namespace

const RuleMetadata& Mlp216::metadata() const { return kMetadata; }

}  // namespace vesk::rules::performance
