/*
 * Decides Cairo stacking questions from recorded names and heap state, and answers no wherever a
 * fact is uncertain.
 */
#include "rules/rendering/stacking.hpp"

#include "frontend/names/module_names.hpp"
#include "knowledge/api_facts.hpp"

namespace vesk::rules::rendering::stacking {

using semantic::heap::Cardinality;
using semantic::heap::TriState;

bool is_manim_out(const frontend::names::ModuleNames& names, std::string_view text) {
  if (names.has_other_star_import(knowledge::api::kPackage)) return false;
  if (names.bound_names.contains(text)) return false;
  // An alias decides alone: if it resolves elsewhere, the star import below is not consulted.
  if (const auto target = names.resolve_alias(text)) return *target == knowledge::api::kOutExport;
  return text == knowledge::api::kOutName && names.has_star_import_from(knowledge::api::kPackage);
}

bool is_non_empty_leaf(const semantic::heap::ObjectState& state) {
  if (state.scene_root != TriState::Yes || !state.children.empty()) return false;
  const auto& points = state.points;
  // The fewest points the leaf can have: an interval from 1 to 3 passes, one from 0 to 3 does not,
  // and any other form leaves `lower` empty and fails.
  std::optional<double> lower;
  if (points.is_exact()) {
    lower = points.scalar().to_double();
  } else if (points.is_interval()) {
    lower = points.lo();
  }
  return lower && *lower >= 1;
}

std::optional<HigherRoot> find_higher_root(const semantic::heap::Heap& heap,
                                           const std::vector<semantic::heap::ObjectId>& members,
                                           const semantic::heap::ObjectId& target,
                                           double target_z) {
  for (std::size_t j = 0; j < members.size(); ++j) {
    const auto& member = members[j];
    if (heap.same_object(member, target) || member.cardinality != Cardinality::Singleton) continue;
    const auto canonical = heap.canonical_id(member);
    const auto* state = heap.get(canonical);
    if (state == nullptr || !is_non_empty_leaf(*state) || !state->z_index.is_exact()) continue;
    const double z = state->z_index.scalar().to_double();
    // The first match in list order wins, not the highest: above a target at 1, members at 2 and
    // then 5 give 2. An equal z does not count.
    if (z > target_z) return HigherRoot{canonical, z, j};
  }
  return std::nullopt;
}

}  // namespace vesk::rules::rendering::stacking
