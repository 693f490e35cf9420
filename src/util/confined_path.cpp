#include "util/confined_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

std::vector<std::string> normal_names(const std::filesystem::path& path) {
  std::vector<std::string> out;
  for (auto& component : path_components(path)) {
    if (component.kind == PathComponent::Kind::Normal) out.push_back(std::move(component.name));
  }
  return out;
}

// The parts of a path's text from `pos` on, as `path_components` gives them: repeated
// separators and "." parts are passed over, ".." is a part.
struct TextParts {
  std::string_view text;
  std::size_t pos = 0;

  // The next part, with `pos` just after it; false at the end.
  bool next(std::string_view& part) {
    while (true) {
      while (pos < text.size() && text[pos] == '/') ++pos;
      if (pos == text.size()) return false;
      const std::size_t end = std::min(text.find('/', pos), text.size());
      part = text.substr(pos, end - pos);
      pos = end;
      if (part != ".") return true;
    }
  }
};

// Whether a failed look-up tells that the path is not there (a part missing, or no folder, or
// one this user may not search), rather than that the look-up itself could not be made.
bool absent(int error) {
  return error == ENOENT || error == ENOTDIR || error == EACCES || error == EPERM;
}

}  // namespace

ConfinedRoot::ConfinedRoot(const std::filesystem::path& root) {
  std::error_code ec;
  given_ = std::filesystem::absolute(root, ec).lexically_normal();
  if (ec) given_.clear();
  auto canonical = std::filesystem::canonical(root, ec);
  if (!ec) canonical_ = std::move(canonical);
  given_names_ = normal_names(given_);
  canonical_names_ = normal_names(canonical_);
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

std::optional<std::size_t> ConfinedRoot::root_end(std::string_view path) const {
  if (!valid() || !path.starts_with('/')) return std::nullopt;
  const auto after = [&](const std::vector<std::string>& names) -> std::optional<std::size_t> {
    TextParts parts{path, 0};
    std::string_view part;
    for (const std::string& name : names) {
      if (!parts.next(part) || part != name) return std::nullopt;
    }
    // The root "/" ends after its separator.
    return std::max<std::size_t>(parts.pos, 1);
  };
  if (auto end = after(canonical_names_)) return end;
  if (given_.empty()) return std::nullopt;
  return after(given_names_);
}

// The state of a resolution after a part of the asked path, and what the memo keeps of it.
struct ConfinedRoot::Memo::Node {
  struct State {
    Resolved::Kind kind = Resolved::Kind::Existing;
    // Every prefix of it below the root is a directory inside the root that is not a link, so
    // a look-up of `current` joined with a name stays inside.
    std::string current;
    std::size_t depth = 0;  // the components below the root that `current` holds
    int links = 0;
    bool is_directory = true;
    bool is_regular = false;
    bool as_written = true;
    int error = 0;  // Unknown: why
  };
  State state;
  std::map<std::string, std::unique_ptr<Node>, std::less<>> children;
};

// The nodes, and the folder last gone into, open: a look-up from it walks one name, where one
// from the root walks every folder on the way.
struct ConfinedRoot::Memo::Tree {
  Node top;
  const Node* open = nullptr;
  int fd = -1;
  // The path resolved last: its text, where its parts below the root begin, the end of each
  // part taken, and the node after each (`top` first).
  std::string text;
  std::size_t start = 0;
  std::vector<std::size_t> ends;
  std::vector<Node*> nodes{&top};

  Tree() = default;
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  ~Tree() {
    if (fd >= 0) ::close(fd);
  }
  // Keeps `node`, the folder `fd` holds (which may be -1), open in place of the last.
  void keep(const Node* node, int folder) {
    if (fd >= 0) ::close(fd);
    open = folder >= 0 ? node : nullptr;
    fd = folder;
  }
  // How many parts `path`, whose parts begin at `from`, shares with the path resolved last:
  // those that end where both texts are still alike, the last of them followed by a separator
  // or the end in both.
  std::size_t shared(std::string_view path, std::size_t from) const {
    if (from != start) return 0;
    const std::size_t common = common_prefix_length(text, path);
    std::size_t count = static_cast<std::size_t>(
        std::lower_bound(ends.begin(), ends.end(), common) - ends.begin());
    if (count < ends.size() && ends[count] == common &&
        (common == path.size() || path[common] == '/')) {
      ++count;
    }
    return count;
  }
};

ConfinedRoot::Memo::Memo() = default;
ConfinedRoot::Memo::~Memo() = default;
ConfinedRoot::Memo::Memo(Memo&&) noexcept = default;
ConfinedRoot::Memo& ConfinedRoot::Memo::operator=(Memo&&) noexcept = default;

int ConfinedRoot::Memo::folder(std::string_view canonical) const {
  if (!tree_ || tree_->open == nullptr || tree_->open->state.current != canonical) return -1;
  return tree_->fd;
}

ConfinedRoot::Resolved ConfinedRoot::resolve_text(std::string_view path, Memo* memo) const {
  Resolved outside;
  if (!valid()) return outside;
  std::size_t from = 0;
  if (path.starts_with('/')) {
    const auto end = root_end(path);
    if (!end) return outside;
    from = *end;
  }
  TextParts parts{path, from};
  using Kind = Resolved::Kind;
  using State = Memo::Node::State;
  State state{Kind::Existing, canonical_.native(), 0, 0, true, false, true, 0};
  Memo::Node* node = nullptr;
  Memo::Tree* tree = nullptr;
  if (memo != nullptr) {
    if (!memo->tree_) {
      memo->tree_ = std::make_unique<Memo::Tree>();
      memo->tree_->top.state = state;
    }
    tree = memo->tree_.get();
    const std::size_t shared = tree->shared(path, from);
    node = tree->nodes[shared];
    if (shared > 0) parts.pos = tree->ends[shared - 1];
    tree->ends.resize(shared);
    tree->nodes.resize(shared + 1);
    tree->text.assign(path);
    tree->start = from;
    // A part that could not be followed decides every path through it.
    std::string_view name;
    while (node->state.kind == Kind::Existing) {
      const std::size_t before = parts.pos;
      if (!parts.next(name)) break;
      const auto child = node->children.find(name);
      if (child == node->children.end()) {
        parts.pos = before;
        break;
      }
      node = child->second.get();
      tree->ends.push_back(parts.pos);
      tree->nodes.push_back(node);
    }
    state = node->state;
  }
  // One part at a time, the parts a link leads to before the ones after it. `from`: a
  // descriptor of the folder `state.current` names, for the first look-up.
  const auto step = [&](std::deque<std::string>& pending, int from) {
    while (!pending.empty()) {
      const std::string name = std::move(pending.front());
      pending.pop_front();
      if (name == "..") {
        state.as_written = false;
        if (state.depth == 0) return Kind::Outside;
        state.current.erase(std::max<std::size_t>(state.current.rfind('/'), 1));
        --state.depth;
        state.is_directory = true;
        continue;
      }
      if (!state.is_directory) return Kind::Missing;
      std::string next = state.current;
      if (!next.ends_with('/')) next.push_back('/');
      next += name;
      struct stat info {};
      const int found = from >= 0 ? ::fstatat(from, name.c_str(), &info, AT_SYMLINK_NOFOLLOW)
                                  : ::lstat(next.c_str(), &info);
      from = -1;
      if (found != 0) {
        if (absent(errno)) return Kind::Missing;
        state.error = errno;
        return Kind::Unknown;
      }
      if (S_ISLNK(info.st_mode)) {
        state.as_written = false;
        if (++state.links > kMaxLinks) return Kind::Outside;
        std::error_code ec;
        const std::filesystem::path target = std::filesystem::read_symlink(next, ec);
        if (ec) {
          if (absent(ec.value())) return Kind::Missing;
          state.error = ec.value();
          return Kind::Unknown;
        }
        std::vector<std::string> expanded;
        if (target.is_absolute()) {
          auto relative = relative_components(target);
          if (!relative) return Kind::Outside;
          expanded = std::move(*relative);
          state.current = canonical_.native();
          state.depth = 0;
        } else {
          for (const auto& component : path_components(target)) {
            if (component.kind == PathComponent::Kind::Normal) expanded.push_back(component.name);
            if (component.kind == PathComponent::Kind::ParentDir) expanded.emplace_back("..");
          }
        }
        pending.insert(pending.begin(), expanded.begin(), expanded.end());
        state.is_directory = true;
        continue;
      }
      state.current = std::move(next);
      ++state.depth;
      state.is_directory = S_ISDIR(info.st_mode);
      state.is_regular = S_ISREG(info.st_mode);
    }
    return Kind::Existing;
  };
  std::deque<std::string> pending;
  std::string_view name;
  // Without a memo, the folder `state.current` names, open while it is one gone into by name.
  int local = -1;
  while (state.kind == Kind::Existing && parts.next(name)) {
    pending.assign(1, std::string(name));
    const int here = name == ".."       ? -1
                     : tree == nullptr ? local
                     : tree->open == node ? tree->fd
                                          : -1;
    const int links = state.links;
    state.kind = step(pending, here);
    int folder = -1;
    const bool gone_into = state.kind == Kind::Existing && state.is_directory && name != ".." &&
                           state.links == links;
    if (gone_into) {
      // The folder just gone into by its name, for the parts and paths below it that come next.
      constexpr int kFolder = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
      const std::string named(name);
      folder = here >= 0 ? ::openat(here, named.c_str(), kFolder)
                         : ::open(state.current.c_str(), kFolder);
    }
    if (node == nullptr) {
      if (local >= 0) ::close(local);
      local = folder;
      continue;
    }
    auto& child = node->children[std::string(name)];
    child = std::make_unique<Memo::Node>(Memo::Node{state, {}});
    if (gone_into) tree->keep(child.get(), folder);
    node = child.get();
    tree->ends.push_back(parts.pos);
    tree->nodes.push_back(node);
  }
  if (local >= 0) ::close(local);
  if (state.kind != Kind::Existing) return {state.kind, {}, false, false, false, state.error};
  return {Kind::Existing, std::move(state.current), state.is_directory, state.is_regular,
          state.as_written};
}

std::optional<std::filesystem::path> ConfinedRoot::directory(const std::filesystem::path& path,
                                                             Memo* memo) const {
  Resolved resolved = resolve(path, memo);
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
  return of_names(std::move(*names));
}

CaseFoldedListing CaseFoldedListing::of_names(std::vector<std::string> names) {
  CaseFoldedListing listing;
  listing.entries_.reserve(names.size());
  for (std::string& name : names) {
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
