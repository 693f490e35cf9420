#pragma once

#include "rules/rule.hpp"

// The portability rules in registry order, one line each. The list declares their classes
// here and `rules::portability_rules` appends them; each class is defined, with its metadata, in
// its own file beside this header (MLD301 in mld301.cpp).
#define VESK_PORTABILITY_RULES(X) \
  X(Mld301)                       \
  X(Mld302)                       \
  X(Mld303)                       \
  X(Mld304)                       \
  X(Mld305)                       \
  X(Mld306)                       \
  X(Mld307)

namespace vesk::rules::portability {

VESK_PORTABILITY_RULES(VESK_DECLARE_RULE)

}  // namespace vesk::rules::portability
