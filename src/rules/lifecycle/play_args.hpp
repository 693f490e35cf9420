#pragma once

// Helpers the lifecycle rules share about the calls they examine.

#include "frontend/names/call_records.hpp"
#include "util/json.hpp"

namespace vesk::rules::lifecycle {

// A method called on `self` inside a scene class, or on a receiver whose class is known.
bool is_method_call(const frontend::names::CallSite& call);

// The call's candidate target names, in their order.
util::json::Array candidate_names(const frontend::names::CallSite& call);

namespace play_args {

// The evidence of a finding about a `Scene.play` call: {"candidates", "resolved"}.
util::json::Object is_scene_play(const frontend::names::CallSite& call);

}  // namespace play_args

}  // namespace vesk::rules::lifecycle
