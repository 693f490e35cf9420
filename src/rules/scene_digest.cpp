/*
 * Boils finished scenes down to the few facts that the checks running after them need.
 * `digest_scene` reads one scene's analysis into a digest of its own, and `append` folds such
 * digests together in scene order. `scene_digest` hands out the digest stored in the context's
 * slot, and its once-guarded step builds that digest from the kept scenes.
 */
#include "rules/scene_digest.hpp"

#include <memory>
#include <mutex>
#include <utility>

#include "rules/context.hpp"
#include "semantic/interpreter/modelled_call.hpp"

namespace vesk::rules {

// The private sets answer whether an entry is already listed, while the lists keep the order of
// first meeting: plays 7, 2 followed by 2, 4 give 7, 2, 4.
void SceneDigest::append(SceneDigest&& later) {
  // A scene's own lists hold each entry once already. Lists filled other than by appending are
  // taken into the held sets first.
  if (modelled_held_.size() != modelled_plays.size())
    modelled_held_.insert(modelled_plays.begin(), modelled_plays.end());
  for (const std::size_t play : later.modelled_plays) {
    if (modelled_held_.insert(play).second) modelled_plays.push_back(play);
  }
  for (auto& [kind, sites] : later.unprepared) {
    auto& into = unprepared[kind];
    auto& held_sites = unprepared_held_[kind];
    for (auto& [site, names] : sites) {
      auto& known = into[site];
      auto& held = held_sites[site];
      if (held.size() != known.size()) held.insert(known.begin(), known.end());
      for (std::string& name : names) {
        if (held.insert(name).second) known.push_back(std::move(name));
      }
    }
  }
  // `merge` moves the set nodes across; duplicates stay behind in `later`, which the caller has
  // given up.
  chained_builders.merge(later.chained_builders);
  flat_scenes.merge(later.flat_scenes);
}

SceneDigest digest_scene(const SceneContext& alone) {
  const semantic::interpreter::SceneAnalysis& scene = alone.scene();
  const CheckContext& context = alone;
  SceneDigest out;
  const auto& calls = context.queries().calls();
  if (scene.scene_methods_known) {
    std::set<std::size_t> seen;
    for (const auto& play : scene.plays) {
      if (play.kind != semantic::interpreter::PlayKind::Play) continue;
      const frontend::names::CallSite* found =
          semantic::interpreter::modelled_call(context.queries(), play.site);
      if (found == nullptr) continue;
      // The subtraction gives an index only because `found` points into the storage of `calls`.
      const auto index = static_cast<std::size_t>(found - calls.data());
      if (seen.insert(index).second) out.modelled_plays.push_back(index);
    }
  }
  if (!scene.mro_incomplete) {
    // One preparation can be missing on several checks of a site; the scene's name is still
    // entered once.
    for (const auto& check : scene.preparation_checks) {
      // A check without a known target has a Maybe verdict; only No is absent on every path.
      if (!check.target || check.prepared != semantic::heap::TriState::No) continue;
      auto& names = out.unprepared[check.kind][check.site];
      if (names.empty()) names.push_back(scene.class_name);
    }
  }
  for (const auto& [site, builder] : scene.builder_sites) {
    if (!builder.methods.empty() && builder.receiver) out.chained_builders.insert(site);
  }
  if (scene.kind == semantic::interpreter::SceneKind::Scene) {
    out.flat_scenes.insert(scene.class_name);
  }
  return out;
}

const SceneDigest& scene_digest(const RuleContext& context) {
  RuleContext::SceneDigestSlot& slot = *context.digest;
  // Checks on several threads may ask at the same time; the others wait here until the slot is
  // filled.
  std::call_once(slot.once, [&] {
    auto digest = std::make_shared<SceneDigest>();
    for (const auto& scene : context.scenes())
      digest->append(digest_scene(SceneContext(context, scene)));
    slot.digest = std::move(digest);
  });
  return *slot.digest;
}

}  // namespace vesk::rules
