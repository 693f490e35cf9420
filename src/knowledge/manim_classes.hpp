#pragma once

// The classes that `from manim import *` binds in the Manim release the base profile describes,
// whether the profile describes them or not: where each is defined, and which are scenes; and
// every other name it binds.

#include <optional>
#include <string_view>

namespace vesk::knowledge::api {

struct ManimClass {
  std::string_view qualified;  // where Manim defines it
  bool scene = false;          // `Scene` or a subclass of it
};

// The class a star import of the package binds under `name`.
std::optional<ManimClass> exported_class(std::string_view name);

// Whether a star import of the package binds `name`, as anything.
bool star_import_binds(std::string_view name);

// The class a name under the package denotes: `manim.` and the name the star import binds, or
// the qualified name where Manim defines it. None for any other name.
std::optional<ManimClass> package_class(std::string_view qualified);

}  // namespace vesk::knowledge::api
