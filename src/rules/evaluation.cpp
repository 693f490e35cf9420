/*
 * Runs rule checks on the worker pool and returns their findings in rule order. `run_rule_checks`
 * handles a context that already shows every scene. `RuleEvaluation` splits the work: its
 * constructor sorts the rules by phase, `check_scene` stores what each scene gives under its
 * place, and `finish` joins that and runs the remaining checks. `finish` empties the stored
 * scenes, so it comes after the last `check_scene`. Both routes go through
 * `run_beside_cost_facts`, which holds back the rules that read cost facts.
 */
#include "rules/evaluation.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <span>
#include <utility>

#include "rules/context.hpp"
#include "util/invariant.hpp"
#include "util/pool.hpp"

namespace vesk::rules {
namespace {

// Judged by the capabilities the rule declares, so a rule that reads cost facts must declare one
// that needs them to be run after they are filled in.
bool reads_cost_facts(const Rule& rule) {
  const auto& capabilities = rule.metadata().required_capabilities;
  return std::any_of(capabilities.begin(), capabilities.end(),
                     analysis::capability_needs_cost_facts);
}

// Runs `run` once for each of `indexes` (into `rules`) on the pool: those whose rules read no
// cost facts while `add_cost_facts` fills them in, on a copy of the context that refuses them,
// and the others once it has returned.
void run_beside_cost_facts(const RuleList& rules, std::span<const std::size_t> indexes,
                           const RuleContext& context, util::FunctionRef<void()> add_cost_facts,
                           util::FunctionRef<void(std::size_t, const RuleContext&)> run) {
  std::vector<std::size_t> first;
  std::vector<std::size_t> then;
  for (const std::size_t i : indexes) (reads_cost_facts(*rules[i]) ? then : first).push_back(i);
  const auto run_all = [&](const std::vector<std::size_t>& list, const RuleContext& seen) {
    util::parallel_for(list.size(), [&](std::size_t k) { run(list[k], seen); });
  };
  // The checks beside the build see the same tables, but not the cost facts.
  RuleContext beside = context;
  // Only the copy is marked; the second list below gets the caller's own context.
  beside.cost_facts_ready = false;
  util::parallel_invoke([&] { add_cost_facts(); },
                        [&] {
                          // Call targets are filled before the first check of this branch starts,
                          // while the cost facts are built in the other branch.
                          beside.queries().fill_call_targets();
                          run_all(first, beside);
                        });
  run_all(then, context);
}

}  // namespace

std::vector<std::vector<Diagnostic>> run_rule_checks(const RuleList& rules,
                                                     const RuleContext& context) {
  std::vector<std::size_t> all(rules.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  // Sized before the tasks start, so each task writes its own slot without a lock. With three
  // rules of which only the second reads cost facts, the lists are {0, 2} and {1}, and the second
  // rule's findings still land in slot 1.
  std::vector<std::vector<Diagnostic>> results(rules.size());
  // Nothing is filled in here: a rule that reads cost facts gets what `context` already holds.
  run_beside_cost_facts(
      rules, all, context, [] {},
      [&](std::size_t i, const RuleContext& seen) { results[i] = rules[i]->check(seen); });
  return results;
}

// Keeps a reference to `rules` and indexes into it, so the list must outlive this object and keep
// its order.
RuleEvaluation::RuleEvaluation(const RuleList& rules) : rules_(rules) {
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const RuleMetadata& metadata = rules[i]->metadata();
    const CheckPhase phase = metadata.checks.phase();
    if (phase == CheckPhase::Once) continue;
    // Taken before the assertion below because a check in parts may read cost facts: its report
    // runs in `finish`, where it can wait for them.
    if (const CheckSteps::InParts* steps = metadata.checks.in_parts()) {
      in_parts_.push_back({i, steps});
      continue;
    }
    VESK_ASSERT(!reads_cost_facts(*rules[i]), "a scene-by-scene check reads no cost facts");
    if (const CheckSteps::EachScene* steps = metadata.checks.each_scene()) {
      each_scene_.push_back({i, steps});
    } else {
      digests_ = true;
    }
  }
}

// Changes no member but `scenes_`; the lists it reads are fixed by the constructor.
void RuleEvaluation::check_scene(const RuleContext& context, std::size_t place,
                                 const semantic::interpreter::SceneAnalysis& scene) {
  const SceneContext in_scene(context, scene);
  Scene taken;
  taken.found.resize(each_scene_.size());
  for (std::size_t k = 0; k < each_scene_.size(); ++k) {
    taken.found[k] = each_scene_[k].steps->check_scene(in_scene);
  }
  taken.parts.resize(in_parts_.size());
  for (std::size_t k = 0; k < in_parts_.size(); ++k) {
    taken.parts[k] = in_parts_[k].steps->take_part(in_scene);
  }
  if (digests_) taken.digest = digest_scene(in_scene);
  scenes_.put(place, std::move(taken));
}

std::vector<std::vector<Diagnostic>> RuleEvaluation::finish(
    const RuleContext& context, util::FunctionRef<void()> add_cost_facts) {
  std::vector<Scene> scenes = scenes_.take("a scene the rule checks did not read");
  if (digests_) {
    // The digest must be in the context before the checks below run. The flag belongs to the
    // context, so a digest already set under it stays.
    std::call_once(context.digest->once, [&] {
      auto joined = std::make_shared<SceneDigest>();
      for (Scene& scene : scenes) joined->append(std::move(*scene.digest));
      context.digest->digest = std::move(joined);
    });
  }
  // Indexed by rule, not by position in `in_parts_`: if `in_parts_[0].index` is 3, its parts go to
  // `parts[3]`, one per scene.
  std::vector<std::vector<CheckSteps::Part>> parts(rules_.size());
  for (std::size_t k = 0; k < in_parts_.size(); ++k) {
    std::vector<CheckSteps::Part>& taken = parts[in_parts_[k].index];
    taken.reserve(scenes.size());
    for (Scene& scene : scenes) taken.push_back(std::move(scene.parts[k]));
  }
  // Rules checked once, in parts or from the digest; those with a step on each scene already have
  // their findings.
  std::vector<std::size_t> once;
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    if (!rules_[i]->metadata().checks.each_scene()) once.push_back(i);
  }
  std::vector<std::vector<Diagnostic>> results(rules_.size());
  run_beside_cost_facts(
      rules_, once, context, add_cost_facts, [&](std::size_t i, const RuleContext& seen) {
        const CheckSteps::InParts* steps = rules_[i]->metadata().checks.in_parts();
        results[i] = steps != nullptr ? steps->report(ReportStepContext(seen), parts[i])
                                      : rules_[i]->check(seen);
      });
  // These rules were left out of `once`, so their result slots are still empty here.
  for (std::size_t k = 0; k < each_scene_.size(); ++k) {
    std::vector<std::vector<Diagnostic>*> found;
    found.reserve(scenes.size());
    for (Scene& scene : scenes) found.push_back(&scene.found[k]);
    merge_scenes(each_scene_[k].steps->merge, found, results[each_scene_[k].index]);
  }
  return results;
}

}  // namespace vesk::rules
