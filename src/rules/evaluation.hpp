#pragma once

// Runs the chosen rules' checks of a check run, each in the phase its steps name
// (`rules/check_steps.hpp`), on the worker pool, with results in rule order.

#include <cstddef>
#include <optional>
#include <vector>

#include "diagnostics/diagnostic.hpp"
#include "rules/registry.hpp"
#include "rules/scene_digest.hpp"
#include "util/by_place.hpp"
#include "util/function_ref.hpp"

namespace vesk::semantic::interpreter {
struct SceneAnalysis;
}

namespace vesk::rules {

// Runs every rule's check once, one task per rule on the worker pool, all reading the same
// context, which shows every scene. Result i belongs to rules[i], whatever order the tasks
// finish in.
std::vector<std::vector<Diagnostic>> run_rule_checks(const RuleList& rules,
                                                     const RuleContext& context);

// The checks of a run whose scenes are handed over one at a time as the semantic stage finishes
// them: the steps on each scene run on the thread that finished it, so that no scene has to be
// kept for them, and the scenes' digest is taken for the checks that run after the scenes.
class RuleEvaluation {
 public:
  explicit RuleEvaluation(const RuleList& rules);

  // Whether a check reads each scene as it finishes (its step, its part or the digest).
  bool reads_each_scene() const { return !each_scene_.empty() || !in_parts_.empty() || digests_; }
  // Runs the steps on one scene, `place` its place in the scene order, through the scene's
  // `SceneContext`. Calls may run at once.
  void check_scene(const RuleContext& context, std::size_t place,
                   const semantic::interpreter::SceneAnalysis& scene);
  // Every rule's findings, result i for rules[i], once every scene is checked; once. First the
  // scenes' digest goes to `context`, then the checks that do not read the cost facts run
  // while `add_cost_facts` fills them in (their context refuses them), and those that do once
  // it has returned; a check in parts reports from its parts, and a check on each scene gives
  // its findings scene by scene, those repeating an earlier scene's dropped.
  std::vector<std::vector<Diagnostic>> finish(const RuleContext& context,
                                              util::FunctionRef<void()> add_cost_facts);

 private:
  // What the checks took of one scene.
  struct Scene {
    std::vector<std::vector<Diagnostic>> found;  // one list per entry of `each_scene_`
    std::vector<CheckSteps::Part> parts;         // one part per entry of `in_parts_`
    std::optional<SceneDigest> digest;
  };

  template <class Steps>
  struct Checks {
    std::size_t index;  // into `rules_`
    const Steps* steps;
  };

  const RuleList& rules_;
  std::vector<Checks<CheckSteps::EachScene>> each_scene_;
  std::vector<Checks<CheckSteps::InParts>> in_parts_;
  bool digests_ = false;  // whether a check reads the digest
  util::ByPlace<Scene> scenes_;
};

}  // namespace vesk::rules
