#pragma once

// Python escapes that swallow a TeX command in a non-raw string literal: `\f` of `\frac` is a
// form feed to Python, so TeX never sees the command.

#include <string>
#include <string_view>
#include <vector>

namespace vesk::rules::rendering::tex {

struct EscapeCollision {
  std::string escape;        // the backslash and the escape letter, `\f`
  std::string command;       // the letter run the escape starts, "frac"
  std::string control_name;  // "form feed"
  bool operator==(const EscapeCollision&) const = default;
};

// The collisions in a literal's source text (quotes and prefix included), in order.
std::vector<EscapeCollision> escape_collisions(std::string_view source);

}  // namespace vesk::rules::rendering::tex
