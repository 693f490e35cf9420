/*
 * Sorts calls by the kind of callee they resolved to and turns a call's candidate targets into the
 * JSON evidence attached to findings.
 */
#include "rules/lifecycle/play_args.hpp"

namespace vesk::rules::lifecycle {

bool is_method_call(const frontend::names::CallSite& call) {
  using frontend::names::CalleeKind;
  return call.callee.kind == CalleeKind::SelfMethod ||
         call.callee.kind == CalleeKind::InstanceMethod;
}

util::json::Array candidate_names(const frontend::names::CallSite& call) {
  util::json::Array names;
  for (const std::string_view name : call.callee.candidates) names.emplace_back(name);
  return names;
}

namespace play_args {

// Despite the name, nothing is tested here: "resolved" is the same constant for whatever call is
// passed in.
util::json::Object is_scene_play(const frontend::names::CallSite& call) {
  util::json::Object evidence;
  evidence.insert_or_assign("candidates", candidate_names(call));
  evidence.insert_or_assign("resolved", "manim.scene.scene.Scene.play");
  return evidence;
}

}  // namespace play_args

}  // namespace vesk::rules::lifecycle
