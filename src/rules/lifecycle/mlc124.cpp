/*
 * Warns when an `.animate` chain is made up entirely of methods that return something other than
 * their receiver, so that the animation would show no change. For each builder site in the scene,
 * the check obtains the possible classes of the target and asks `returns_other_value` about the
 * chained methods. A qualifying chain gives one finding per distinct method name. The `reported`
 * set lasts for one scene; merging across scenes is left to the `SceneMerge::MessageOnce` setting
 * in the metadata.
 */
#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <utility>

#include "knowledge/symbol_entry.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/builder_chain.hpp"
#include "rules/lifecycle/lifecycle.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::lifecycle {

static std::vector<Diagnostic> check_scene(const SceneContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLC124",
    .title = ".animate chains a method that does not mutate the target",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_each_scene<check_scene, SceneMerge::MessageOnce>,
};

using semantic::heap::AllocationSite;

// Whether every class candidate finds one and the same curated method that returns a value
// other than its receiver. A candidate the profile does not know keeps the method unjudged.
bool returns_other_value(const frontend::ProjectQueries& queries,
                         const std::vector<std::string>& kinds, std::string_view method) {
  std::optional<std::string> resolved;
  for (const std::string& kind : kinds) {
    const auto& match = queries.resolve_symbol(fmt::format("{}.{}", kind, method));
    // An explicit `false` is required. A method that is not found, or not marked that way, makes
    // the whole answer false.
    if (!match || match->entry->returns_self != false) return false;
    // Candidates must agree on the resolved name. Two classes that inherit `get_center` from one
    // base pass; if one has its own override, the names differ and the method stays unjudged.
    if (resolved && *resolved != match->name) return false;
    resolved = match->name;
  }
  // With no candidates the loop never runs and the answer is false, not vacuously true.
  return resolved.has_value();
}

}  // namespace

const RuleMetadata& Mlc124::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check_scene(const SceneContext& context) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  std::set<std::pair<AllocationSite, std::string>> reported;
  const auto& scene = context.scene();
  for (const auto& [site, builder] : scene.builder_sites) {
    const auto* kinds = builder_chain::target_kinds(scene, builder);
    // Without a known target class there is nothing to look the methods up on, so the chain is
    // skipped.
    if (kinds == nullptr || kinds->empty()) continue;
    // A mutating method anywhere in the chain still changes the target, and the animation
    // shows it: only a chain of nothing but such methods animates nothing.
    if (builder.methods.empty() ||
        !std::all_of(builder.methods.begin(), builder.methods.end(), [&](const auto& method) {
          // In `get_center` followed by `shift`, the second method fails this test and the whole
          // chain is skipped. The emptiness test before it matters because `std::all_of` is true
          // for an empty range.
          return returns_other_value(context.queries(), *kinds, method);
        })) {
      continue;
    }
    for (const std::string& method : builder.methods) {
      // `emplace` reports whether the pair is new: a method chained twice at one site gives one
      // finding, while two different methods give two findings on the same span.
      if (!reported.emplace(site, method).second) continue;
      const source::SourceFile& file = context.sources.file(site.file);
      const std::string_view text = file.slice(site.start, site.end);
      util::json::Object evidence;
      evidence.insert_or_assign("method", method);
      evidence.insert_or_assign("scene", scene.class_name);
      out.push_back(make_diagnostic(
          kMetadata, context, file, site.start, site.end,
          fmt::format("`{}.{}(...)` chains a method that returns a value instead of mutating "
                      "the mobject; the generated target stays unchanged and the animation "
                      "shows nothing. Chain a mutating method (`shift`, `become`, `set_...`) "
                      "on `.animate`, or call `{}` on the mobject directly.",
                      text, method, method),
          "`.animate` method chains run against the target copy produced by "
          "`generate_target()`; the built animation interpolates toward that copy (DESIGN "
          "§3.2). A method curated as `returns_self: false` (a getter or copy) does not modify "
          "the copy, so the animation has no visible effect.",
          std::move(evidence)));
    }
  }
  return out;
}

}  // namespace vesk::rules::lifecycle
