/*
 * Reports a `.animate` chain of two or more methods in which one has an `@override_animate`
 * implementation. `check_scene` walks the builder sites recorded for the scene, asks
 * `builder_chain::target_kinds` which classes the target may have, and uses `overrides_on` to find
 * the first method that is an override on all of them. The finding is placed on the method call
 * where the chain breaks, with the builder as its related location. A class with incomplete
 * ancestry or a method that does not resolve counts as no override.
 */
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "knowledge/symbol_entry.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/builder_chain.hpp"
#include "rules/lifecycle/lifecycle.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::lifecycle {

// Declared ahead because `kMetadata` names it as a template argument before its definition. It
// stays outside the unnamed namespace so that it is the same function as the one defined further
// down.
static std::vector<Diagnostic> check_scene(const SceneContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLC114",
    .title = "Unsupported .animate method chain containing an override animation",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_each_scene<check_scene, SceneMerge::SpanOnce>,
};

using semantic::heap::AllocationSite;

// Whether `method` on the class `kind` has an `@override_animate` implementation: in a project
// class through the decorator, else as the profile curates it. A project class whose ancestry
// is not resolved may inherit the method from a class nobody sees, so it never qualifies.
bool overrides_on(const CheckContext& context, std::string_view kind, std::string_view method) {
  const frontend::ProjectQueries& queries = context.queries();
  if (const frontend::index::ClassInfo* cls = queries.project_class(kind);
      cls != nullptr && !cls->ancestors_complete) {
    return false;
  }
  const auto names = queries.find_method(kind, method);
  // An empty list must fail here, since the loop below would otherwise run zero times and fall
  // through to true.
  if (names.empty()) return false;
  // Each name found has to qualify, so one plain implementation among several is enough to answer
  // false.
  for (const std::string_view name : names) {
    // The text before the last dot is taken as the owning class: `shapes.Box.grow` gives
    // `shapes.Box`. A name without a dot, or whose owner does not list the method, is looked up in
    // the symbol entries instead.
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) {
      const frontend::index::ClassInfo* owner = queries.project_class(name.substr(0, dot));
      if (owner != nullptr && owner->override_animate_targets.contains(method)) {
        continue;
      }
    }
    const auto& match = context.queries().resolve_symbol(name);
    if (!match || !match->entry->effects || match->entry->effects->animate_override != true)
      return false;
  }
  return true;
}

}  // namespace

const RuleMetadata& Mlc114::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check_scene(const SceneContext& context) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  std::set<AllocationSite> reported;
  const auto& scene = context.scene();
  for (const auto& [site, builder] : scene.builder_sites) {
    const auto& methods = builder.methods;
    // Position 1 is read below even when the override comes first, so two methods are the minimum.
    // The lengths must agree because `methods` and `method_sites` are paired by index.
    if (methods.size() < 2 || builder.method_sites.size() != methods.size()) continue;
    const auto* kinds = builder_chain::target_kinds(scene, builder);
    // No kinds means no answer: `all_of` over an empty set is true and would make the first method
    // look like an override.
    if (kinds == nullptr || kinds->empty()) continue;
    const auto override_at = std::find_if(methods.begin(), methods.end(), [&](const auto& m) {
      return std::all_of(kinds->begin(), kinds->end(),
                         [&](const std::string& kind) { return overrides_on(context, kind, m); });
    });
    if (override_at == methods.end()) continue;
    // Manim refuses the method after an override, or an override after another method.
    const auto x = static_cast<std::size_t>(override_at - methods.begin());
    // With `[override, shift]`, x is 0, so the finding sits on `shift` (1), which is also the
    // partner. With `[shift, scale, override]`, x is 2, so it sits on the override and names
    // `scale` (1) as the partner.
    const std::size_t reported_at = x == 0 ? 1 : x;
    const std::size_t partner = x == 0 ? 1 : x - 1;
    const AllocationSite& span = builder.method_sites[reported_at];
    if (!reported.insert(span).second) continue;

    const source::SourceFile& file = context.sources.file(span.file);
    util::json::Array chained;
    for (const std::string& method : methods) chained.emplace_back(method);
    util::json::Object evidence;
    evidence.insert_or_assign("scene", scene.class_name);
    evidence.insert_or_assign("override_method", methods[x]);
    evidence.insert_or_assign("chained_methods", std::move(chained));
    Diagnostic finding = make_diagnostic(
        kMetadata, context, file, span.start, span.end,
        fmt::format("Split this `.animate` chain: `{}` has an `@override_animate` "
                    "implementation, so combining it with `{}` raises `NotImplementedError` "
                    "before the play starts.",
                    methods[x], methods[partner]),
        "Manim's `_AnimationBuilder` stores a custom Animation as soon as an "
        "`@override_animate` method is called. It rejects an override after a normal chained "
        "method and rejects every method access after an override; overridden animations must "
        "be played as a single-method `.animate` expression (mobject.py "
        "`_AnimationBuilder.__getattr__`, DESIGN §3.2).",
        std::move(evidence));
    finding.related_locations.push_back(RelatedLocation::from_range(
        context, site.file, site.start, site.end, "the `.animate` builder starts here"));
    out.push_back(std::move(finding));
  }
  return out;
}

}  // namespace vesk::rules::lifecycle
