#pragma once

// What the updater rules share about registered updaters and the objects that carry them.

#include <optional>

#include "semantic/interpreter/state.hpp"

namespace vesk::rules::lifecycle::updaters {

// Two identities denote one concrete object: equal sites and call contexts, both single.
bool same_object(const semantic::heap::ObjectId& a, const semantic::heap::ObjectId& b);

// Some removal of the scene may have taken an updater off the registration's object.
bool possibly_removed(const semantic::interpreter::SceneAnalysis& scene,
                      const semantic::interpreter::UpdaterRegistration& registration);

// The object's updaters hold the callback.
bool carries(const semantic::heap::ObjectState& object,
             const semantic::summaries::CallbackRef& callback);

}  // namespace vesk::rules::lifecycle::updaters
