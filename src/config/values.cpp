#include "config/values.hpp"

#include "util/ascii.hpp"

namespace vesk::config {

std::string_view text(Renderer renderer) {
  switch (renderer) {
    case Renderer::Cairo: return "cairo";
    case Renderer::Opengl: return "opengl";
  }
  util::internal_failure("invalid Renderer value");
}

std::string_view text(Platform platform) {
  switch (platform) {
    case Platform::Linux: return "linux";
    case Platform::Macos: return "macos";
    case Platform::Windows: return "windows";
  }
  util::internal_failure("invalid Platform value");
}

std::optional<Renderer> renderer_from_exact(std::string_view value) {
  for (Renderer r : kAllRenderers) {
    if (text(r) == value) return r;
  }
  return std::nullopt;
}

std::optional<Platform> platform_from_exact(std::string_view value) {
  for (Platform p : kAllPlatforms) {
    if (text(p) == value) return p;
  }
  return std::nullopt;
}

Result<Renderer, std::string> parse_renderer(std::string_view value) {
  if (auto r = renderer_from_exact(util::ascii_lower(value))) return *r;
  return make_err(fmt::format("unknown renderer: {} (expected cairo|opengl)", value));
}

bool renderer_before_by_name(Renderer a, Renderer b) { return text(a) < text(b); }

std::vector<std::string> renderer_names(const std::vector<Renderer>& renderers) {
  std::vector<std::string> names;
  names.reserve(renderers.size());
  for (Renderer r : renderers) names.emplace_back(text(r));
  return names;
}

}  // namespace vesk::config
