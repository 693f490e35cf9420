/*
 * Text conversions for the renderer enum, all going through its one table of names so that
 * parsing, sorting and display agree.
 */
#include "config/values.hpp"

#include <fmt/core.h>

namespace vesk::config {

Result<Renderer, std::string> parse_renderer(std::string_view value) {
  if (auto r = util::enum_from_name_ignoring_ascii_case<Renderer>(value)) return *r;
  return make_err(fmt::format("unknown renderer: {} (expected cairo|opengl)", value));
}

// A strict comparison, false for equal renderers, so it can serve as a sort predicate.
bool renderer_before_by_name(Renderer a, Renderer b) {
  return util::enum_name(a) < util::enum_name(b);
}

std::vector<std::string> renderer_names(const std::vector<Renderer>& renderers) {
  std::vector<std::string> names;
  names.reserve(renderers.size());
  for (Renderer r : renderers) names.emplace_back(util::enum_name(r));
  return names;
}

}  // namespace vesk::config
