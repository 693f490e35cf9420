#pragma once

#include "rules/rule.hpp"

// The lifecycle rules in registry order, one line each. The list declares their classes
// here and `rules::lifecycle_rules` appends them; each class is defined, with its metadata, in
// its own file beside this header (MLC104 in mlc104.cpp).
#define VESK_LIFECYCLE_RULES(X) \
  X(Mlc101)                     \
  X(Mlc102)                     \
  X(Mlc103)                     \
  X(Mlc104)                     \
  X(Mlc105)                     \
  X(Mlc106)                     \
  X(Mlc107)                     \
  X(Mlc108)                     \
  X(Mlc109)                     \
  X(Mlc110)                     \
  X(Mlc111)                     \
  X(Mlc112)                     \
  X(Mlc113)                     \
  X(Mlc114)                     \
  X(Mlc115)                     \
  X(Mlc116)                     \
  X(Mlc117)                     \
  X(Mlc118)                     \
  X(Mlc119)                     \
  X(Mlc120)                     \
  X(Mlc121)                     \
  X(Mlc122)                     \
  X(Mlc123)                     \
  X(Mlc124)                     \
  X(Mlc125)                     \
  X(Mlc126)                     \
  X(Mlc127)                     \
  X(Mlc128)                     \
  X(Mlc129)

namespace vesk::rules::lifecycle {

VESK_LIFECYCLE_RULES(VESK_DECLARE_RULE)

}  // namespace vesk::rules::lifecycle
