#include "util/confined_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <system_error>

#include "util/paths.hpp"
#include "util/regular_file.hpp"
#include "util/unicode.hpp"

namespace vesk::util {
namespace {

// More links than this on one path is a loop, as the kernel counts.
constexpr int kMaxLinks = 40;

bool has_prefix(const std::vector<PathComponent>& path, const std::vector<PathComponent>& prefix,
                std::size_t& rest) {
  if (prefix.size() > path.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (!(path[i] == prefix[i])) return false;
  }
  rest = prefix.size();
  return true;
}

}  // namespace

ConfinedRoot::ConfinedRoot(const std::filesystem::path& root) {
  std::error_code ec;
  given_ = std::filesystem::absolute(root, ec).lexically_normal();
  if (ec) given_.clear();
  auto canonical = std::filesystem::canonical(root, ec);
  if (!ec) canonical_ = std::move(canonical);
}

std::optional<std::vector<std::string>> ConfinedRoot::relative_components(
    const std::filesystem::path& path) const {
  if (!valid()) return std::nullopt;
  const auto components = path_components(path);
  std::size_t rest = 0;
  if (!has_prefix(components, path_components(canonical_), rest) &&
      (given_.empty() || !has_prefix(components, path_components(given_), rest))) {
    return std::nullopt;
  }
  std::vector<std::string> out;
  for (std::size_t i = rest; i < components.size(); ++i) {
    switch (components[i].kind) {
      case PathComponent::Kind::Normal: out.push_back(components[i].name); break;
      case PathComponent::Kind::ParentDir: out.emplace_back(".."); break;
      default: break;
    }
  }
  return out;
}

ConfinedRoot::Resolved ConfinedRoot::resolve(const std::filesystem::path& path) const {
  Resolved outside;
  if (!valid()) return outside;
  std::deque<std::string> pending;
  if (path.is_absolute()) {
    auto relative = relative_components(path);
    if (!relative) return outside;
    pending.assign(relative->begin(), relative->end());
  } else {
    for (const auto& component : path_components(path)) {
      if (component.kind == PathComponent::Kind::Normal) pending.push_back(component.name);
      if (component.kind == PathComponent::Kind::ParentDir) pending.emplace_back("..");
    }
  }
  // `depth` counts the components below the root that `current` holds; every prefix of it is a
  // directory inside the root that is not a link, so a look-up of `current / name` stays inside.
  std::filesystem::path current = canonical_;
  std::size_t depth = 0;
  int links = 0;
  bool is_directory = true;
  while (!pending.empty()) {
    const std::string name = std::move(pending.front());
    pending.pop_front();
    if (name == "..") {
      if (depth == 0) return outside;
      current = current.parent_path();
      --depth;
      is_directory = true;
      continue;
    }
    if (!is_directory) return {Resolved::Kind::Missing, {}, false};
    const std::filesystem::path next = current / name;
    struct stat info {};
    if (::lstat(next.c_str(), &info) != 0) return {Resolved::Kind::Missing, {}, false};
    if (S_ISLNK(info.st_mode)) {
      if (++links > kMaxLinks) return outside;
      std::error_code ec;
      const std::filesystem::path target = std::filesystem::read_symlink(next, ec);
      if (ec) return {Resolved::Kind::Missing, {}, false};
      std::vector<std::string> expanded;
      if (target.is_absolute()) {
        auto relative = relative_components(target);
        if (!relative) return outside;
        expanded = std::move(*relative);
        current = canonical_;
        depth = 0;
      } else {
        for (const auto& component : path_components(target)) {
          if (component.kind == PathComponent::Kind::Normal) expanded.push_back(component.name);
          if (component.kind == PathComponent::Kind::ParentDir) expanded.emplace_back("..");
        }
      }
      pending.insert(pending.begin(), expanded.begin(), expanded.end());
      is_directory = true;
      continue;
    }
    current = next;
    ++depth;
    is_directory = S_ISDIR(info.st_mode);
  }
  return {Resolved::Kind::Existing, current, is_directory};
}

std::optional<std::filesystem::path> ConfinedRoot::directory(
    const std::filesystem::path& path) const {
  Resolved resolved = resolve(path);
  if (resolved.kind != Resolved::Kind::Existing || !resolved.is_directory) return std::nullopt;
  return std::move(resolved.path);
}

std::optional<std::vector<std::string>> list_directory(const std::filesystem::path& directory) {
  std::error_code ec;
  std::filesystem::directory_iterator it(directory, ec);
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().native();
    if (is_valid_utf8(name)) names.push_back(std::move(name));
  }
  return names;
}

std::optional<CaseFoldedListing> CaseFoldedListing::of(const std::filesystem::path& directory) {
  auto names = list_directory(directory);
  if (!names) return std::nullopt;
  CaseFoldedListing listing;
  listing.entries_.reserve(names->size());
  for (std::string& name : *names) {
    std::string lowered = to_lower(name);
    listing.entries_.push_back({std::move(lowered), std::move(name)});
  }
  return listing;
}

std::optional<std::vector<std::string>> CaseFoldedListing::matches(const std::string& name) const {
  if (!is_valid_utf8(name)) return std::nullopt;
  const std::string wanted = to_lower(name);
  std::vector<std::string> out;
  for (const Entry& entry : entries_) {
    if (entry.lowered == wanted) out.push_back(entry.name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<std::vector<std::string>> case_insensitive_entries(
    const std::filesystem::path& directory, const std::string& name) {
  if (!is_valid_utf8(name)) return std::nullopt;
  const auto listing = CaseFoldedListing::of(directory);
  if (!listing) return std::nullopt;
  return listing->matches(name);
}

std::optional<std::string> read_regular_file(const std::filesystem::path& path,
                                             std::size_t max_bytes) {
  RegularFile file(path, /*follow_links=*/false);
  if (file.status() != RegularFile::Status::Open || file.size() > max_bytes) return std::nullopt;
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(file.size()));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = file.read(bytes.data() + done, bytes.size() - done);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  // A file that grew past the limit since it was opened is not judged either.
  char extra = 0;
  if (done != bytes.size() || file.read(&extra, 1) != 0) return std::nullopt;
  return bytes;
}

}  // namespace vesk::util
