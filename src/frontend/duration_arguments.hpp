#pragma once

// Which argument of a call gives the length of a wait or of an animation: its keyword, else the
// position Manim's signature gives it, bound as Python binds it (`self.wait(2, *rest)` passes 2;
// `self.wait(*rest)` shows nothing). The one reader for the interpreter, the cost model and the
// checks.

#include <string_view>

#include "frontend/names/call_records.hpp"
#include "knowledge/api_facts.hpp"

namespace vesk::frontend {

// What a call of `Scene.wait` passes for its `duration`; null when the call shows none.
inline const names::CallArgument* wait_duration_argument(const names::CallSite& call) {
  return call.argument_for(knowledge::api::kWaitDurationParameter,
                           knowledge::api::kWaitDurationPosition, names::StarArgs::Unknown);
}

// Whether the call is Manim's `Scene.wait_until`, known by the one name its callee resolves to
// (the profile has no entry for it).
inline bool calls_wait_until(const names::CallSite& call) {
  return call.callee.candidates.size() == 1 &&
         call.callee.candidates.front() == knowledge::api::kSceneWaitUntil;
}

// What a call of `Scene.wait_until` passes for its `max_time`, the length it waits at most; null
// when the call shows none.
inline const names::CallArgument* wait_until_time_argument(const names::CallSite& call) {
  return call.argument_for(knowledge::api::kMaxTimeParameter,
                           knowledge::api::kWaitUntilMaxTimePosition, names::StarArgs::Unknown);
}

// What a construction of the animation class `animation` (its qualified name) passes for its
// `run_time`; null when the call shows none.
inline const names::CallArgument* run_time_argument(const names::CallSite& call,
                                                    std::string_view animation) {
  if (const auto position = knowledge::api::run_time_position(animation))
    return call.argument_for(knowledge::api::kRunTimeParameter, *position,
                             names::StarArgs::Unknown);
  return call.arguments.keyword(knowledge::api::kRunTimeParameter);
}

}  // namespace vesk::frontend
