#pragma once

#include <string_view>

namespace vesk::util {

// The text after the last "." of a dotted name, the whole name without one: how messages name a
// class or a function, and the name a method is defined under.
inline std::string_view short_name(std::string_view dotted) {
  const auto dot = dotted.rfind('.');
  return dot == std::string_view::npos ? dotted : dotted.substr(dot + 1);
}

}  // namespace vesk::util
