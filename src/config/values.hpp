#pragma once

// Renderer and platform of a render profile: values, order and text forms.

#include <fmt/core.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace vesk::config {

// Declaration order; for Renderer it is also the order by name.
enum class Renderer : std::uint8_t { Cairo, Opengl };
enum class Platform : std::uint8_t { Linux, Macos, Windows };

inline constexpr std::array<Renderer, 2> kAllRenderers{Renderer::Cairo, Renderer::Opengl};
inline constexpr std::array<Platform, 3> kAllPlatforms{Platform::Linux, Platform::Macos,
                                                       Platform::Windows};

// "cairo", "opengl" / "linux", "macos", "windows": the one text form, used wherever the value
// is shown or serialized.
std::string_view text(Renderer renderer);
std::string_view text(Platform platform);

// Command line and manim.cfg: ASCII letters folded to lower case, nothing trimmed. The error
// is "unknown renderer: {} (expected cairo|opengl)" with the text as given.
Result<Renderer, std::string> parse_renderer(std::string_view text);

// pyproject.toml: the exact text form only.
std::optional<Renderer> renderer_from_exact(std::string_view text);
std::optional<Platform> platform_from_exact(std::string_view text);

// Whether `a` sorts before `b` by text form (byte order; a prefix first).
bool renderer_before_by_name(Renderer a, Renderer b);

// Text forms of `renderers`, same length and order, duplicates kept.
std::vector<std::string> renderer_names(const std::vector<Renderer>& renderers);

}  // namespace vesk::config

// Both format as their bare text form: width, fill and alignment are not applied.
template <>
struct fmt::formatter<vesk::config::Renderer> {
  constexpr auto parse(format_parse_context& ctx) {
    auto it = ctx.begin();
    while (it != ctx.end() && *it != '}') ++it;
    return it;
  }
  template <typename Context>
  auto format(vesk::config::Renderer value, Context& ctx) const {
    auto t = vesk::config::text(value);
    return std::copy(t.begin(), t.end(), ctx.out());
  }
};

template <>
struct fmt::formatter<vesk::config::Platform> {
  constexpr auto parse(format_parse_context& ctx) {
    auto it = ctx.begin();
    while (it != ctx.end() && *it != '}') ++it;
    return it;
  }
  template <typename Context>
  auto format(vesk::config::Platform value, Context& ctx) const {
    auto t = vesk::config::text(value);
    return std::copy(t.begin(), t.end(), ctx.out());
  }
};
