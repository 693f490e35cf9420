#pragma once

#include "rules/rule.hpp"

// The performance rules in registry order, one line each. The list declares their classes
// here and `rules::performance_rules` appends them; each class is defined, with its metadata, in
// its own file beside this header (MLP201 in mlp201.cpp).
#define VESK_PERFORMANCE_RULES(X) \
  X(Mlp201)                       \
  X(Mlp202)                       \
  X(Mlp203)                       \
  X(Mlp204)                       \
  X(Mlp205)                       \
  X(Mlp206)                       \
  X(Mlp207)                       \
  X(Mlp208)                       \
  X(Mlp209)                       \
  X(Mlp210)                       \
  X(Mlp211)                       \
  X(Mlp212)                       \
  X(Mlp213)                       \
  X(Mlp214)                       \
  X(Mlp215)                       \
  X(Mlp216)                       \
  X(Mlp217)                       \
  X(Mlp218)                       \
  X(Mlp219)                       \
  X(Mlp220)                       \
  X(Mlp221)                       \
  X(Mlp222)                       \
  X(Mlp223)                       \
  X(Mlp224)                       \
  X(Mlp225)                       \
  X(Mlp226)                       \
  X(Mlp227)

namespace vesk::rules::performance {

VESK_PERFORMANCE_RULES(VESK_DECLARE_RULE)

}  // namespace vesk::rules::performance
