#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::util {

// One component of a path under the host's rules: repeated separators and "." components
// inside the path are dropped; a leading "." of a relative path is kept.
struct PathComponent {
  enum class Kind { RootDir, CurDir, ParentDir, Normal };
  Kind kind;
  std::string name;  // the bytes of a Normal component

  bool operator==(const PathComponent&) const = default;
};

std::vector<PathComponent> path_components(const std::filesystem::path& path);

// The order of std::filesystem::path (component by component, repeated separators as one, a
// final separator as an empty last name), read from the texts: building a path splits it into
// parts, each allocated, and comparing two walks them part by part, which made sets of deep
// paths cost the square of their depth. Negative, zero or positive.
int compare_path_text(std::string_view a, std::string_view b);

// How many bytes two texts begin with alike, compared a block at a time.
std::size_t common_prefix_length(std::string_view a, std::string_view b);

// The order of `compare_path_text`, for sets of path texts.
struct PathOrder {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    return compare_path_text(a, b) < 0;
  }
};

// Moves `at` (in a range of path texts in `PathOrder`, each the `text` of an element) up to the
// first that is not before `path`, and says whether that one is `path`: paths asked in the same
// order walk the range once, each compared with its neighbours only.
template <class Iterator, class Text = std::identity>
bool seek_path(Iterator& at, Iterator end, std::string_view path, Text text = {}) {
  while (at != end && compare_path_text(text(*at), path) < 0) ++at;
  return at != end && compare_path_text(text(*at), path) == 0;
}

// `path` relative to `base`, component by component, with ".." steps where they differ. When
// exactly one of them is absolute: `path` itself if it is the absolute one, otherwise nothing.
// Nothing also when `base` has a ".." where the two differ.
std::optional<std::filesystem::path> path_relative_to(const std::filesystem::path& path,
                                                      const std::filesystem::path& base);

// Whether the canonical `path` lies in the canonical `root` (symbolic links resolved); false
// when either cannot be made canonical, e.g. because it does not exist.
bool is_within_root(const std::filesystem::path& root, const std::filesystem::path& path);

// A path as text for messages: its bytes, with ill-formed UTF-8 replaced by U+FFFD.
std::string display_path_text(const std::filesystem::path& path);

// `is_within_root` for many paths under one root: the root is made canonical once.
class RootScope {
 public:
  explicit RootScope(const std::filesystem::path& root);
  bool contains(const std::filesystem::path& path) const;

 private:
  std::optional<std::vector<PathComponent>> root_;  // absent when the root has no canonical form
};

}  // namespace vesk::util
