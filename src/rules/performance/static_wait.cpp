/*
 * Proves that a heap holds nothing that could change during a wait, and builds the diagnostic for
 * such a wait. The class set is taken from the profile once and passed to each static_content
 * check; finding then turns the wait's duration into frames with the cost facts.
 */
#include "rules/performance/static_wait.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "cost/durations.hpp"
#include "cost/estimator.hpp"
#include "frontend/queries.hpp"
#include "knowledge/symbol_entry.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::performance::static_wait {

ClassSet intrinsic_per_frame_classes(const frontend::ProjectQueries& queries) {
  return queries.per_frame_mobject_classes();
}

bool static_content(const semantic::heap::Heap& heap, const ClassSet& per_frame_classes) {
  for (const auto& [id, state] : heap.objects) {
    // Only a certain No is skipped; an object that may be in the scene must pass the checks too.
    if (state->scene_family == semantic::heap::TriState::No) continue;
    if (!state->updaters.empty() || state->unseen_updaters != semantic::heap::TriState::No ||
        !state->kind.is_known())
      return false;
    const auto& names = state->kind.names();
    // An object may have several possible classes, and a single per-frame one among them is enough
    // to refuse.
    if (std::any_of(names.begin(), names.end(),
                    [&](const std::string& name) { return per_frame_classes.contains(name); })) {
      return false;
    }
  }
  return true;
}

Diagnostic finding(const RuleMetadata& rule, const ReportStepContext& context,
                   const std::string& scene, const Wait& wait, std::string_view message,
                   std::string_view explanation, util::json::Object facts) {
  const auto frames = cost::play_frames(context.cost_facts(), context.queries(), wait.site,
                                        wait.duration, context.config.active_profiles);
  // These keys overwrite entries of the same name in the rule's own facts.
  facts.insert_or_assign("scene", scene);
  facts.insert_or_assign("frames", cost::bound_json(frames));
  // The message is parsed as a format string at run time, so literal braces in it must be doubled.
  return make_diagnostic(rule, context, context.sources.file(wait.site.file), wait.site.start,
                         wait.site.end,
                         fmt::format(fmt::runtime(message), cost::frames_text(frames)),
                         std::string(explanation), std::move(facts));
}

}  // namespace vesk::rules::performance::static_wait
