#include "rules/performance/static_wait.hpp"

#include <algorithm>

#include "frontend/queries.hpp"
#include "knowledge/symbol_entry.hpp"

namespace vesk::rules::performance::static_wait {

ClassSet intrinsic_per_frame_classes(const frontend::ProjectQueries& queries) {
  return queries.per_frame_mobject_classes();
}

bool static_content(const semantic::heap::Heap& heap, const ClassSet& per_frame_classes) {
  for (const auto& [id, state] : heap.objects) {
    if (state->scene_family == semantic::heap::TriState::No) continue;
    if (!state->updaters.empty() || state->unseen_updaters != semantic::heap::TriState::No ||
        !state->kind.is_known())
      return false;
    const auto& names = state->kind.names();
    if (std::any_of(names.begin(), names.end(),
                    [&](const std::string& name) { return per_frame_classes.contains(name); })) {
      return false;
    }
  }
  return true;
}

}  // namespace vesk::rules::performance::static_wait
