/*
 * Treats paths as sequences of names split at "/" instead of raw bytes. path_components builds
 * owned lists, which path_relative_to walks in step and build_path joins into a path again, and
 * which RootScope compares once symbolic links are resolved. compare_path_text takes the other
 * route: it skips the shared beginning found by common_prefix_length and reads names straight from
 * the two texts through TextNames, without allocating. RootScope alone asks the file system and
 * keeps state, the root's components, set once by its constructor.
 */
#include "util/paths.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "util/control_escape.hpp"
#include "util/unicode.hpp"

namespace vesk::util {

// For reading, not for use as a key: paths that differ in their ill-formed bytes can give the same
// text.
std::string display_path_text(const std::filesystem::path& path) {
  return escape_line(lossy_utf8(path.native()));
}

std::vector<PathComponent> path_components(const std::filesystem::path& path) {
  using Kind = PathComponent::Kind;
  const std::string& text = path.native();
  std::vector<PathComponent> out;
  // An upper bound, so the list never grows again: a component ends at a separator or at the end
  // of the text, and a root uses up the leading separator. "/a" reserves 2 and fills 2.
  out.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '/')) + 1);
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (n > 0 && text[0] == '/') {
    out.push_back({Kind::RootDir, {}});
    while (i < n && text[i] == '/') ++i;
  }
  while (i < n) {
    std::size_t end = text.find('/', i);
    if (end == std::string::npos) end = n;
    const std::string_view piece(text.data() + i, end - i);
    if (piece == ".") {
      // Kept as the very first piece alone: "./a" gives CurDir and a, "a/./b" gives a and b, and
      // "/." gives just RootDir.
      if (out.empty() && i == 0) out.push_back({Kind::CurDir, {}});
    } else if (piece == "..") {
      // Not folded with the name before it: where that name is a symbolic link, "a/.." need not
      // lead back to where it started.
      out.push_back({Kind::ParentDir, {}});
    } else if (!piece.empty()) {
      out.push_back({Kind::Normal, std::string(piece)});
    }
    i = end;
    while (i < n && text[i] == '/') ++i;
  }
  return out;
}

namespace {

// The names of a path's text from `pos` on, as std::filesystem::path iterates them after its
// root. `after_name`: a name comes before `pos`, so a final separator gives an empty one.
struct TextNames {
  std::string_view text;
  std::size_t pos = 0;
  bool after_name = false;

  bool next(std::string_view& name) {
    const std::size_t start = pos;
    while (pos < text.size() && text[pos] == '/') ++pos;
    if (pos == text.size()) {
      // "a/" gives "a", then an empty name, then ends because `pos` no longer moves; "/" gives no
      // name at all.
      if (pos == start || !after_name) return false;
      after_name = false;
      name = {};
      return true;
    }
    const std::size_t end = std::min(text.find('/', pos), text.size());
    name = text.substr(pos, end - pos);
    pos = end;
    after_name = true;
    return true;
  }
};

}  // namespace

std::size_t common_prefix_length(std::string_view a, std::string_view b) {
  // Equal blocks are passed by memcmp, large ones and then small ones inside the one that
  // differs, a word at a time only inside the small one.
  const std::size_t shorter = std::min(a.size(), b.size());
  std::size_t common = 0;
  for (const std::size_t block : {std::size_t{1024}, std::size_t{64}}) {
    while (common + block <= shorter &&
           std::memcmp(a.data() + common, b.data() + common, block) == 0) {
      common += block;
    }
  }
  // Then a word at a time: the first differing byte is the lowest one of the words' difference.
  while (common + sizeof(std::uint64_t) <= shorter) {
    std::uint64_t x = 0, y = 0;
    std::memcpy(&x, a.data() + common, sizeof x);
    std::memcpy(&y, b.data() + common, sizeof y);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little) {
        // If the words first differ in their third byte, the lowest set bit of the XOR is one of
        // bits 16 to 23, and dividing by 8 gives 2. On other byte orders the byte loop below finds
        // the place.
        return common + static_cast<std::size_t>(std::countr_zero(x ^ y)) / 8;
      }
      break;
    }
    common += sizeof x;
  }
  while (common < shorter && a[common] == b[common]) ++common;
  return common;
}

int compare_path_text(std::string_view a, std::string_view b) {
  const bool rooted_a = a.starts_with('/'), rooted_b = b.starts_with('/');
  // TextNames does not report a root, so "/a" and "a" would otherwise compare equal.
  if (rooted_a != rooted_b) return rooted_a ? 1 : -1;
  // The bytes both share hold the same names up to the last separator among them; only the
  // names from there on are compared one by one.
  const std::size_t common = common_prefix_length(a, b);
  if (common == a.size() && common == b.size()) return 0;
  const std::size_t slash = a.substr(0, common).rfind('/');
  std::size_t from = 0;
  bool after_name = false;
  if (slash != std::string_view::npos) {
    // Starts on the separator, not after it, so that next() still sees a final one: "a/" and "a//"
    // then both give an empty last name and compare equal.
    from = slash;
    after_name = a.substr(0, slash).find_first_not_of('/') != std::string_view::npos;
  }
  TextNames left{a, from, after_name}, right{b, from, after_name};
  std::string_view x, y;
  while (true) {
    const bool more_left = left.next(x), more_right = right.next(y);
    if (!more_left || !more_right) return more_left ? 1 : more_right ? -1 : 0;
    // Whole names decide, not the joined bytes: "a/b" sorts before "a-b" because "a" is a prefix
    // of "a-b", although "/" is the greater byte.
    if (const int order = x.compare(y); order != 0) return order;
  }
}

namespace {

std::filesystem::path build_path(const std::vector<PathComponent>& components) {
  using Kind = PathComponent::Kind;
  std::string text;
  for (const auto& c : components) {
    if (c.kind == Kind::RootDir) {
      text.assign(1, '/');
      continue;
    }
    // Keeps "/" followed by "a" from becoming "//a", and a relative path from gaining a leading
    // separator.
    if (!text.empty() && text.back() != '/') text.push_back('/');
    switch (c.kind) {
      case Kind::CurDir: text += "."; break;
      case Kind::ParentDir: text += ".."; break;
      default: text += c.name; break;
    }
  }
  return std::filesystem::path(text);
}

}  // namespace

std::optional<std::filesystem::path> path_relative_to(const std::filesystem::path& path,
                                                      const std::filesystem::path& base) {
  using Kind = PathComponent::Kind;
  const bool path_absolute = path.is_absolute();
  if (path_absolute != base.is_absolute()) {
    if (path_absolute) return path;
    return std::nullopt;
  }
  const auto a = path_components(path);
  const auto b = path_components(base);
  std::vector<PathComponent> out;
  std::size_t ia = 0, ib = 0;
  const PathComponent parent{Kind::ParentDir, {}};
  while (true) {
    const bool has_a = ia < a.size(), has_b = ib < b.size();
    if (!has_a && !has_b) break;
    if (has_a && !has_b) {
      out.insert(out.end(), a.begin() + std::ptrdiff_t(ia), a.end());
      break;
    }
    if (!has_a) {
      // The path ended first, so the rest of the base is climbed: "/a" relative to "/a/b/c" is
      // "../..". Equal paths give an empty path.
      out.push_back(parent);
      ++ib;
      continue;
    }
    const PathComponent& ca = a[ia++];
    const PathComponent& cb = b[ib++];
    if (out.empty() && ca == cb) continue;
    if (cb.kind == Kind::CurDir) {
      out.push_back(ca);
      continue;
    }
    if (cb.kind == Kind::ParentDir) return std::nullopt;
    // For "/a/b/c" relative to "/a/d", the root and "a" are skipped as equal, "d" costs one "..",
    // and "b" and "c" follow: "../b/c".
    out.push_back(parent);
    for (; ib < b.size(); ++ib) out.push_back(parent);
    out.push_back(ca);
    out.insert(out.end(), a.begin() + std::ptrdiff_t(ia), a.end());
    break;
  }
  return build_path(out);
}

RootScope::RootScope(const std::filesystem::path& root) {
  std::error_code ec;
  auto canonical_root = std::filesystem::canonical(root, ec);
  // On failure `root_` stays absent, and contains() then answers false for every path.
  if (!ec) root_ = path_components(canonical_root);
}

bool RootScope::contains(const std::filesystem::path& path) const {
  if (!root_) return false;
  std::error_code ec;
  const auto canonical_path = std::filesystem::canonical(path, ec);
  if (ec) return false;
  const auto p = path_components(canonical_path);
  const auto& r = *root_;
  // A root with more components cannot be a prefix. Comparing components keeps "/a/bc" out of
  // "/a/b", which a text prefix test would let in; the root itself counts as contained.
  if (r.size() > p.size()) return false;
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (!(r[i] == p[i])) return false;
  }
  return true;
}

bool is_within_root(const std::filesystem::path& root, const std::filesystem::path& path) {
  return RootScope(root).contains(path);
}

}  // namespace vesk::util
