/*
 * Tests a confidence against the minimum that the run's configuration sets.
 */
#include "rules/context.hpp"

#include "config/config.hpp"

namespace vesk::rules {

bool CheckContext::reports(Confidence confidence) const {
  return at_least(confidence, config.min_confidence);
}

}  // namespace vesk::rules
