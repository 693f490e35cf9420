/*
 * Answers identity questions about updaters: whether a removal may have hit the object a
 * registration targets, and whether an object still holds a given callback.
 */
#include "rules/lifecycle/updaters.hpp"

#include <algorithm>

namespace vesk::rules::lifecycle::updaters {

using semantic::heap::Cardinality;
using semantic::heap::ObjectId;
using semantic::heap::TriState;

bool same_object(const ObjectId& a, const ObjectId& b) {
  // An identity that is not a singleton may stand for several objects, so even two equal ones do
  // not prove the same object.
  return a.cardinality == Cardinality::Singleton && b.cardinality == Cardinality::Singleton &&
         a.site == b.site && a.context == b.context;
}

bool possibly_removed(const semantic::interpreter::SceneAnalysis& scene,
                      const semantic::interpreter::UpdaterRegistration& registration) {
  // Without a known target there is nothing to match, and the answer is no.
  if (!registration.target) return false;
  return std::any_of(scene.updater_removals.begin(), scene.updater_removals.end(),
                     [&](const semantic::interpreter::UpdaterRemoval& removal) {
                       // `Maybe` counts as well as `Yes`; a removal without a known target is
                       // passed over.
                       return removal.removed != TriState::No && removal.target &&
                              same_object(*removal.target, *registration.target);
                     });
}

bool carries(const semantic::heap::ObjectState& object,
             const semantic::summaries::CallbackRef& callback) {
  return std::any_of(object.updaters.begin(), object.updaters.end(),
                     [&](const semantic::summaries::UpdaterFact& fact) {
                       return fact.callback == callback;
                     });
}

}  // namespace vesk::rules::lifecycle::updaters
