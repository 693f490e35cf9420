/*
 * Turns the sites that the scene digest lists as lacking one kind of preparation into diagnostics.
 * The digest has already grouped them by kind, then by site with the names of the scenes
 * concerned, so this code looks up one kind and emits one diagnostic for each site in the map's
 * order.
 */
#include "rules/lifecycle/preparation.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/scene_digest.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::lifecycle::preparation {

using semantic::interpreter::PreparationKind;

std::vector<Diagnostic> findings(const RuleMetadata& rule, const RuleContext& context,
                                 PreparationKind kind, std::string_view message,
                                 std::string_view explanation) {
  std::vector<Diagnostic> out;
  const auto& unprepared = scene_digest(context).unprepared;
  const auto sites = unprepared.find(kind);
  // A kind with no entry means no site lacks it, so the result is empty rather than an error.
  if (sites == unprepared.end()) return out;
  for (const auto& [site, names] : sites->second) {
    const source::SourceFile& file = context.sources.file(site.file);
    util::json::Array scene_names;
    for (const std::string& name : names) scene_names.emplace_back(name);
    util::json::Object evidence;
    evidence.insert_or_assign("presence", "absent-on-all-paths");
    evidence.insert_or_assign("scenes", std::move(scene_names));
    // The message is chosen by the caller at run time, hence `fmt::runtime`: its placeholder is
    // checked when formatting, not when compiling.
    out.push_back(make_diagnostic(rule, context, file, site.start, site.end,
                                  fmt::format(fmt::runtime(message),
                                              file.slice(site.start, site.end)),
                                  std::string(explanation), std::move(evidence)));
  }
  return out;
}

}  // namespace vesk::rules::lifecycle::preparation
