/*
 * Reports timeline calls (play, wait, pause) at call sites for which the cost facts hold records,
 * which this rule takes as being reached from per-frame code. The check walks those site records,
 * uses each site number as an index into the call list of the project queries, and resolves the
 * call's target. A matching site gives one diagnostic, whose callback kind and state path come
 * from its first record.
 */
#include <fmt/format.h>

#include "cost/contexts.hpp"
#include "cost/site_costs.hpp"
#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/calls.hpp"
#include "rules/lifecycle/lifecycle.hpp"
#include "source/source_file.hpp"
#include "util/dotted_name.hpp"

namespace vesk::rules::lifecycle {

static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLC121",
    .title = "Scene.play / wait / pause called from a per-frame callback",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

constexpr std::string_view kTimelineCalls[] = {
    knowledge::api::kScenePlay, knowledge::api::kSceneWait, knowledge::api::kScenePause};

}  // namespace

const RuleMetadata& Mlc121::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  // The check gives no findings without a profile, and stops before the cost facts are requested.
  if (!context.queries().has_profile()) return out;
  const cost::CostFacts& facts = context.cost_facts();
  const auto& calls = context.queries().calls();
  for (const auto& [site, records] : facts.site_records) {
    // Both tests guard accesses further down: an empty list would make `records.front()`
    // undefined, and a site number past the end would read outside `calls`.
    if (records.empty() || site >= calls.size()) continue;
    const auto& call = calls[site];
    if (!is_method_call(call)) continue;
    const auto target = context.queries().call_target(call);
    // An unresolved target is skipped before `*target` is read, so a call whose receiver is
    // unknown gives no finding.
    if (!target || std::find(std::begin(kTimelineCalls), std::end(kTimelineCalls), *target) ==
                       std::end(kTimelineCalls)) {
      continue;
    }
    // Further records of the same site are ignored for the message, so a call reached from several
    // callbacks is still reported once.
    const cost::CostSiteRecord& entry = records.front();
    const std::string_view kind = util::enum_name(entry.kind);
    const std::string_view short_name = util::short_name(*target);
    std::string message = fmt::format(
        "`Scene.{}` is called from a per-frame callback ({}); the render loop cannot be re-entered "
        "while a frame is being produced. Move timeline control (`play` / `wait` / `pause`) into "
        "`construct` and let the callback only mutate mobject state.",
        short_name, kind);
    util::json::Array state_path;
    // The names are moved into the array, so they must not be read again after this loop.
    for (std::string& name : cost::contexts::target_names(entry)) state_path.emplace_back(std::move(name));
    util::json::Object evidence;
    evidence.insert_or_assign("resolved", *target);
    evidence.insert_or_assign("hot_entry", kind);
    evidence.insert_or_assign("state_path", std::move(state_path));
    evidence.insert_or_assign("cost", cost::estimated_cost_json(facts, site));
    const source::SourceFile& file = context.sources.file(call.file);
    out.push_back(make_diagnostic(
        kMetadata, context, file, call.range.start, call.range.end, std::move(message),
        std::string("Updaters, `always_redraw` factories, update-function animations, and stop "
                    "conditions run inside the per-frame sample loop of an active play (DESIGN "
                    "§3.2/§3.3). Calling `Scene.play` / `wait` / `pause` there re-enters the "
                    "renderer's timeline machinery mid-frame and breaks rendering."),
        std::move(evidence)));
  }
  return out;
}

}  // namespace vesk::rules::lifecycle
