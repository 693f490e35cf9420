#pragma once

#include "rules/rule.hpp"

// The rendering rules in registry order, one line each. The list declares their classes
// here and `rules::rendering_rules` appends them; each class is defined, with its metadata, in
// its own file beside this header (MLR101 in mlr101.cpp).
#define VESK_RENDERING_RULES(X) \
  X(Mlr101)                     \
  X(Mlr102)                     \
  X(Mlr103)                     \
  X(Mlr104)                     \
  X(Mlr105)                     \
  X(Mlr106)                     \
  X(Mlr107)                     \
  X(Mlr108)                     \
  X(Mlr109)                     \
  X(Mlr110)                     \
  X(Mlr111)                     \
  X(Mlr112)                     \
  X(Mlr113)                     \
  X(Mlr114)                     \
  X(Mlr115)                     \
  X(Mlr116)                     \
  X(Mlr117)                     \
  X(Mlr118)                     \
  X(Mlr119)                     \
  X(Mlr120)                     \
  X(Mlr121)                     \
  X(Mlr122)                     \
  X(Mlr123)                     \
  X(Mlr124)                     \
  X(Mlr125)                     \
  X(Mlr126)                     \
  X(Mlr127)

namespace vesk::rules::rendering {

VESK_RENDERING_RULES(VESK_DECLARE_RULE)

}  // namespace vesk::rules::rendering
