#pragma once

// What SVG import cannot convert in a project's SVG file, read by a fail-closed scanner of a
// small XML subset: anything it does not understand leaves the file unjudged.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::rules::rendering::svg_assets {

// The issue texts of an SVG document ("unresolved href `#x`", "unsupported <text>"), in byte
// order without repeats; none when the text is outside the scanner's subset.
std::optional<std::vector<std::string>> scan_svg_text(std::string_view text);

}  // namespace vesk::rules::rendering::svg_assets
