#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "diagnostics/diagnostic.hpp"
#include "rules/registry.hpp"
#include "rules/scene_digest.hpp"
#include "util/function_ref.hpp"

namespace vesk::semantic::interpreter {
struct SceneAnalysis;
}

namespace vesk::rules {

// Whether `select`/`ignore` choose this rule. An empty `select` chooses nothing; a rule that is
// off by default (MLP225) is chosen only by its exact ID, never by a family prefix.
bool rule_is_selected(const RuleMetadata& metadata, std::span<const std::string> select,
                      std::span<const std::string> ignore);

// The rule objects a check run executes, in registry order: the selected rules plus, repeated
// to a fixed point, every rule that supersedes one of them. The closure ignores `ignore` and
// `default_enabled`, because a superseding rule has to run to displace what it supersedes.
RuleList enabled_rules(std::span<const std::string> select, std::span<const std::string> ignore);

// Runs every rule's check once, one task per rule on the worker pool, all reading the same
// context. Result i belongs to rules[i], whatever order the tasks finish in.
std::vector<std::vector<Diagnostic>> run_rule_checks(const RuleList& rules,
                                                     const RuleContext& context);
// The same, while `add_cost_facts` fills in the context's cost facts beside the rules that do
// not read them (their context refuses the cost facts); the rules that do run once it has
// returned.
std::vector<std::vector<Diagnostic>> run_rule_checks(const RuleList& rules,
                                                     const RuleContext& context,
                                                     util::FunctionRef<void()> add_cost_facts);

// The scene-by-scene checks of a run (`RuleMetadata::scene_by_scene`), run on each scene as it
// finishes, on the thread that finished it, so that no scene has to be kept for them; and the
// digest of the scenes for the checks that run after every scene.
class SceneChecks {
 public:
  // Those of `rules` that may run scene by scene.
  explicit SceneChecks(const RuleList& rules);

  bool empty() const { return indexes_.empty() && parts_indexes_.empty() && !digests_; }
  // Whether rules[i] is one of them.
  bool runs(std::size_t i) const;
  // Whether rules[i] runs in parts (`SceneByScene::InParts`): its parts are taken here, it
  // reports with the others.
  bool takes_parts(std::size_t i) const;
  // The parts of rules[i] in scene order, once every scene is checked; only once.
  std::vector<RuleParts::Part> take_parts(std::size_t i);
  // Runs them on one scene, `place` its place in the scene order, through the scene's
  // `SceneContext` (which has no cost facts); takes the scene's digest where a check reads it,
  // and the parts of the checks in parts. Calls may run at once.
  void check_scene(const RuleContext& context, std::size_t place,
                   const semantic::interpreter::SceneAnalysis& scene);
  // Gives `context` the digest of the scenes checked, joined in scene order, where a check
  // reads it; once every scene is checked.
  void hand_over_digest(const RuleContext& context);
  // Into results[i] for each of them: its findings scene by scene, those repeating an earlier
  // scene's dropped. The others' results are left alone.
  void take_results(std::vector<std::vector<Diagnostic>>& results);

 private:
  const RuleList& rules_;
  std::vector<std::size_t> indexes_;  // into `rules_`
  std::vector<std::size_t> parts_indexes_;  // into `rules_`, the checks in parts
  bool digests_ = false;  // whether a check reads the digest
  std::mutex mutex_;
  // By place: one list per entry of `indexes_`.
  std::map<std::size_t, std::vector<std::vector<Diagnostic>>> found_;
  std::map<std::size_t, SceneDigest> digest_;  // by place
  // By place: one part per entry of `parts_indexes_`.
  std::map<std::size_t, std::vector<RuleParts::Part>> parts_;
};

// Runs every rule's check but those that `done` says ran scene by scene, as `run_rule_checks`
// does, once `done` has handed over its digest; their results are left empty. A check in parts
// reports from the parts `done` took.
std::vector<std::vector<Diagnostic>> run_rule_checks(const RuleList& rules,
                                                     const RuleContext& context,
                                                     util::FunctionRef<void()> add_cost_facts,
                                                     SceneChecks& done);

// Drops every diagnostic whose rule is superseded by the rule of another diagnostic at the same
// display path and span; the others keep their order.
std::vector<Diagnostic> apply_supersedes(std::vector<Diagnostic> diagnostics);

}  // namespace vesk::rules
