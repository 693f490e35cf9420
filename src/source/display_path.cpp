#include "source/display_path.hpp"

#include "source/whatwg_encoding.hpp"
#include "util/paths.hpp"

namespace vesk::source {

namespace {

// The display path of a path that is `root`, a slash and plain ASCII names joined by single
// slashes: those names as they are. Empty for any other path. The general route below splits
// both paths into components and decodes every name, for each of a project's files.
std::string_view plain_rest(const std::string& root, const std::string& path) {
  if (root.empty() || root.back() == '/' || path.size() <= root.size() + 1 ||
      path[root.size()] != '/' || path.compare(0, root.size(), root) != 0) {
    return {};
  }
  const std::string_view rest = std::string_view(path).substr(root.size() + 1);
  std::size_t name_start = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && rest[i] != '/') {
      if (static_cast<unsigned char>(rest[i]) >= 0x80) return {};
      continue;
    }
    const std::string_view name = rest.substr(name_start, i - name_start);
    if (name.empty() || name == "." || name == "..") return {};
    name_start = i + 1;
  }
  return rest;
}

}  // namespace

namespace {

std::string shown_path(const std::filesystem::path& root, const std::filesystem::path& path,
                       bool decode_names) {
  using Kind = util::PathComponent::Kind;
  if (root.is_absolute()) {
    if (const std::string_view rest = plain_rest(root.native(), path.native()); !rest.empty()) {
      return std::string(rest);
    }
  }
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
      case Kind::Normal:
        out += decode_names ? display_name(component.name) : component.name;
        break;
    }
  }
  if (first) return ".";
  return out;
}

}  // namespace

std::string display_path(const std::filesystem::path& root, const std::filesystem::path& path) {
  return shown_path(root, path, true);
}

std::string byte_display_path(const std::filesystem::path& root,
                              const std::filesystem::path& path) {
  return shown_path(root, path, false);
}

std::string display_name(std::string_view name) {
  // The UTF-8 decoder replaces each maximal invalid subsequence with U+FFFD.
  return whatwg::decode(whatwg::Encoding::Utf8, name).text;
}

}  // namespace vesk::source
