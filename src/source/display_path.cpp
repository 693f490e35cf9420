#include "source/display_path.hpp"

#include "source/whatwg_encoding.hpp"
#include "util/paths.hpp"

namespace vesk::source {

std::string display_path(const std::filesystem::path& root, const std::filesystem::path& path) {
  using Kind = util::PathComponent::Kind;
  const std::filesystem::path relative = util::path_relative_to(path, root).value_or(path);
  std::string out;
  bool first = true;
  for (const auto& component : util::path_components(relative)) {
    if (!first) out.push_back('/');
    first = false;
    switch (component.kind) {
      case Kind::RootDir: out.push_back(char(std::filesystem::path::preferred_separator)); break;
      case Kind::CurDir: out += "."; break;
      case Kind::ParentDir: out += ".."; break;
      case Kind::Normal: out += display_name(component.name); break;
    }
  }
  if (first) return ".";
  return out;
}

std::string display_name(std::string_view name) {
  // The UTF-8 decoder replaces each maximal invalid subsequence with U+FFFD.
  return whatwg::decode(whatwg::Encoding::Utf8, name).text;
}

}  // namespace vesk::source
