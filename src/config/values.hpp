#pragma once

// Renderer and platform of a render profile: values, order and text forms. Both format with
// fmt as their bare text form (util/enum_names.hpp).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/enum_names.hpp"
#include "util/result.hpp"

namespace vesk::config {

// Declaration order; for Renderer it is also the order by name. The one text form of each
// value is used wherever the value is shown or serialized.
enum class Renderer : std::uint8_t { Cairo, Opengl };
VESK_ENUM_NAMES(Renderer, "cairo", "opengl")

enum class Platform : std::uint8_t { Linux, Macos, Windows };
VESK_ENUM_NAMES(Platform, "linux", "macos", "windows")

// Command line and manim.cfg: ASCII letters folded to lower case, nothing trimmed. The error
// is "unknown renderer: {} (expected cairo|opengl)" with the text as given.
Result<Renderer, std::string> parse_renderer(std::string_view text);

// Whether `a` sorts before `b` by text form (byte order; a prefix first).
bool renderer_before_by_name(Renderer a, Renderer b);

// Text forms of `renderers`, same length and order, duplicates kept.
std::vector<std::string> renderer_names(const std::vector<Renderer>& renderers);

}  // namespace vesk::config
