#include "rules/lifecycle/preparation.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::lifecycle::preparation {

using semantic::heap::AllocationSite;
using semantic::heap::TriState;
using semantic::interpreter::PreparationKind;
using semantic::interpreter::SceneAnalysis;

std::map<AllocationSite, std::vector<std::string>> absent_on_all_paths(
    const std::vector<SceneAnalysis>& scenes, PreparationKind kind) {
  std::map<AllocationSite, std::vector<std::string>> out;
  for (const SceneAnalysis& scene : scenes) {
    if (scene.mro_incomplete) continue;
    for (const auto& check : scene.preparation_checks) {
      // A check without a known target has a Maybe verdict; only No is absent on every path.
      if (check.kind != kind || !check.target || check.prepared != TriState::No) continue;
      auto& names = out[check.site];
      if (std::find(names.begin(), names.end(), scene.class_name) == names.end())
        names.push_back(scene.class_name);
    }
  }
  return out;
}

std::vector<Diagnostic> findings(const RuleMetadata& rule, const RuleContext& context,
                                 PreparationKind kind, std::string_view message,
                                 std::string_view explanation) {
  std::vector<Diagnostic> out;
  for (const auto& [site, names] : absent_on_all_paths(context.analysis.semantics.scenes, kind)) {
    const source::SourceFile& file = context.sources.file(site.file);
    util::json::Array scene_names;
    for (const std::string& name : names) scene_names.emplace_back(name);
    util::json::Object evidence;
    evidence.insert_or_assign("presence", "absent-on-all-paths");
    evidence.insert_or_assign("scenes", std::move(scene_names));
    out.push_back(make_diagnostic(rule, context, file, site.start, site.end,
                                  fmt::format(fmt::runtime(message),
                                              file.slice(site.start, site.end)),
                                  std::string(explanation), std::move(evidence)));
  }
  return out;
}

}  // namespace vesk::rules::lifecycle::preparation
