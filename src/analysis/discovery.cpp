#include "analysis/discovery.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "config/loader.hpp"
#include "source/display_path.hpp"
#include "util/confined_path.hpp"
#include "util/paths.hpp"

namespace vesk::analysis {

namespace fs = std::filesystem;

namespace {

// Component kinds in their sort order.
enum class Kind { Root, Current, Parent, Name };

constexpr bool is_separator(char c) { return c == '/' || c == '\\'; }

// The components of a path one at a time, without allocating: sorting deep paths must not cost
// a list per comparison.
class Components {
 public:
  // `nested`: the text continues a path that already has components (a name within a
  // directory), so a leading "." is an interior one and no root is possible.
  explicit Components(std::string_view text, bool nested = false)
      : text_(text), any_(nested), root_(!nested && !text.empty() && is_separator(text[0])) {}

  bool next(Kind& kind, std::string_view& name) {
    if (root_) {
      root_ = false;
      any_ = true;
      kind = Kind::Root;
      name = "/";
      return true;
    }
    while (true) {
      while (i_ < text_.size() && is_separator(text_[i_])) ++i_;
      if (i_ == text_.size()) return false;
      std::size_t j = i_;
      while (j < text_.size() && !is_separator(text_[j])) ++j;
      name = text_.substr(i_, j - i_);
      i_ = j;
      if (name == ".") {
        if (any_) continue;  // only a leading "." counts
        kind = Kind::Current;
      } else {
        kind = name == ".." ? Kind::Parent : Kind::Name;
      }
      any_ = true;
      return true;
    }
  }

 private:
  std::string_view text_;
  std::size_t i_ = 0;
  bool any_;
  bool root_;
};

// Component by component: kind, then name bytes; a path before everything below it.
int compare_components(Components a, Components b) {
  Kind ka{}, kb{};
  std::string_view na, nb;
  while (true) {
    const bool has_a = a.next(ka, na);
    const bool has_b = b.next(kb, nb);
    if (!has_a || !has_b) return int(has_a) - int(has_b);
    if (ka != kb) return ka < kb ? -1 : 1;
    if (const int c = na.compare(nb); c != 0) return c < 0 ? -1 : 1;
  }
}

bool has_python_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return name.substr(dot + 1) == "py";
}

analysis::LoadError io_error(const fs::path& directory, std::error_code error) {
  return {analysis::LoadError::Io{directory, error}};
}

analysis::LoadError io_error(const fs::path& directory, int error) {
  return io_error(directory, std::error_code(error, std::generic_category()));
}

// What a path is when it is neither a regular file nor a directory: the system would say only
// "Not a directory" of a FIFO, a socket or a device given as an input.
enum class SpecialFile { NamedPipe = 1, Socket, CharacterDevice, BlockDevice, Other };

class SpecialFileCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "special file"; }
  std::string message(int kind) const override {
    std::string_view what = "a special file";
    switch (static_cast<SpecialFile>(kind)) {
      case SpecialFile::NamedPipe: what = "a named pipe"; break;
      case SpecialFile::Socket: what = "a socket"; break;
      case SpecialFile::CharacterDevice: what = "a character device"; break;
      case SpecialFile::BlockDevice: what = "a block device"; break;
      case SpecialFile::Other: break;
    }
    return fmt::format("{}, not a regular file or directory", what);
  }
};

// The error of a directory that cannot be opened: for what is no directory at all, what it is.
analysis::LoadError open_error(const fs::path& directory, int error) {
  struct stat st {};
  if (error != ENOTDIR || ::stat(directory.c_str(), &st) != 0 || S_ISDIR(st.st_mode) ||
      S_ISREG(st.st_mode)) {
    return io_error(directory, error);
  }
  static const SpecialFileCategory category;
  const SpecialFile kind = S_ISFIFO(st.st_mode)   ? SpecialFile::NamedPipe
                           : S_ISSOCK(st.st_mode) ? SpecialFile::Socket
                           : S_ISCHR(st.st_mode)  ? SpecialFile::CharacterDevice
                           : S_ISBLK(st.st_mode)  ? SpecialFile::BlockDevice
                                                  : SpecialFile::Other;
  return io_error(directory, std::error_code(static_cast<int>(kind), category));
}

analysis::LoadError message_error(std::string text) {
  return {analysis::LoadError::Message{std::move(text)}};
}

void append_name(std::string& path, std::string_view name) {
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
}

// A display path that names the root or lies below it: the display path of an entry is then
// this one and the entry's name.
bool below_display_root(std::string_view shown) {
  return shown == "." || !(shown.starts_with('/') || shown == ".." || shown.starts_with("../"));
}

struct Entry {
  std::string name;
  unsigned char type;  // the listing's d_type, DT_UNKNOWN when it does not say
  std::uint64_t inode;  // the listing's d_ino
};

// One directory being walked. Directories are opened relative to their parent's descriptor, so
// no path handed to the system grows with the depth of the tree, and the walked path, the
// display path and the canonical location are extended by one name per level instead of being
// worked out again from the root for every entry.
struct Frame {
  int fd = -1;  // closed while a child entered by name is walked: ".." leads back to it
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::size_t path_length = 0;   // of the walked path
  std::size_t shown_length = 0;  // of the display path, when `incremental`
  bool incremental = false;      // the display path extends by name (below the display root)
  bool inside = false;           // the canonical location lies in the project
  bool by_name = false;          // entered by name from the frame below, not through a link
  std::vector<Entry> entries;
  std::size_t next = 0;
};

// The entries of an open directory but "." and "..", sorted as their paths sort. Listed from
// the walk's own descriptor (a directory stream would want a copy of it, and three more system
// calls a directory); only its read position moves, which nothing else uses.
Result<std::vector<Entry>, int> list_entries(int fd) {
  std::vector<Entry> entries;
  alignas(dirent64) char buffer[32768];
  while (true) {
    const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return make_err(errno);
    }
    if (got == 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      const std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      entries.push_back({std::string(name), entry->d_type, entry->d_ino});
    }
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return compare_components(Components(a.name, true), Components(b.name, true)) < 0;
  });
  return entries;
}

// Opens a directory for the walk: a descriptor, its identity, search permission (a directory
// that can be listed but not searched is as unreadable as one that cannot be listed) and its
// entries. `fd` is owned by the frame from the start.
Result<Unit, int> fill_frame(Frame& frame, int fd) {
  frame.fd = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return make_err(errno);
  frame.device = st.st_dev;
  frame.inode = st.st_ino;
  if (::faccessat(fd, ".", X_OK, AT_EACCESS) != 0) return make_err(errno);
  auto entries = list_entries(fd);
  if (!entries.ok()) return make_err(entries.error());
  frame.entries = std::move(entries).value();
  return Unit{};
}

void close_frame(Frame& frame) {
  if (frame.fd >= 0) ::close(frame.fd);
  frame.fd = -1;
}

constexpr int kOpenDirectory = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

std::optional<FileIdentity> identity_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Of the paths (in sorted order) that name one file, the first. Only paths whose listed identity
// another one shares are looked at again, by the file they lead to: a file system that lists no
// inodes gives every entry the same, and a path that cannot be looked at stays.
std::vector<bool> first_paths_of_each_file(const std::vector<DiscoveredFile>& files) {
  std::vector<bool> kept(files.size(), true);
  std::vector<std::pair<FileIdentity, std::size_t>> listed;
  listed.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].identity) listed.emplace_back(*files[i].identity, i);
  }
  std::sort(listed.begin(), listed.end());
  for (std::size_t first = 0; first < listed.size();) {
    std::size_t end = first + 1;
    while (end < listed.size() && listed[end].first == listed[first].first) ++end;
    if (end - first > 1) {
      std::set<FileIdentity> seen;
      for (std::size_t k = first; k < end; ++k) {
        const std::size_t i = listed[k].second;
        const auto identity = identity_of(files[i].path);
        if (identity && !seen.insert(*identity).second) kept[i] = false;
      }
    }
    first = end;
  }
  return kept;
}

// Whether the path, its last component not followed, lies inside the root. Where a path leads is
// followed one component at a time and only while it stays inside: a link that leaves the root
// is read, but nothing it points at outside is looked at.
bool leads_inside(const util::ConfinedRoot& root, const fs::path& path) {
  std::error_code failed;
  const fs::path parent = fs::canonical(fs::absolute(path, failed).parent_path(), failed);
  return !failed && root.resolve(parent / path.filename()).kind ==
                        util::ConfinedRoot::Resolved::Kind::Existing;
}

// Back to the parent through "..", which must still be the directory left.
bool reopen_parent(Frame& parent, int child_fd) {
  parent.fd = ::openat(child_fd, "..", kOpenDirectory);
  struct stat st {};
  return parent.fd >= 0 && ::fstat(parent.fd, &st) == 0 && st.st_dev == parent.device &&
         st.st_ino == parent.inode;
}

// An entry of the walk as what it leads to: a link followed, its type and identity those of its
// target.
struct EntryTarget {
  unsigned char type;
  FileIdentity identity;
  bool link;
};

// None for an entry the walk skips: one gone since it was listed, a link that leads outside the
// root or nowhere, and anything but a link in a directory outside the root.
std::optional<EntryTarget> entry_target(const util::ConfinedRoot& root, const Frame& frame,
                                        const Entry& entry, const std::string& entry_path) {
  unsigned char type = entry.type;
  FileIdentity identity{frame.device, entry.inode};
  if (type == DT_UNKNOWN) {
    struct stat st {};
    if (::fstatat(frame.fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  }
  const bool link = type == DT_LNK;
  if (link) {
    // Where a link leads is settled by its canonical location; a broken link has none.
    if (!leads_inside(root, fs::path(entry_path))) return std::nullopt;
    struct stat st {};
    if (::fstatat(frame.fd, entry.name.c_str(), &st, 0) != 0) return std::nullopt;
    type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  } else if (!frame.inside) {
    return std::nullopt;
  }
  return EntryTarget{type, identity, link};
}

}  // namespace

bool path_less(const fs::path& a, const fs::path& b) {
  return compare_components(Components(a.native()), Components(b.native())) < 0;
}

bool same_path(const fs::path& a, const fs::path& b) {
  return compare_components(Components(a.native()), Components(b.native())) == 0;
}

Result<Unit, analysis::LoadError> walk_directory(const fs::path& directory, const WalkScope& scope,
                                                 const config::GlobSet& file_matcher,
                                                 const config::GlobSet& directory_matcher,
                                                 VisitedDirectories& visited,
                                                 std::vector<DiscoveredFile>& result,
                                                 const BeforeListing& before_listing) {
  const util::ConfinedRoot root(scope.within_root);

  // Depth first with an explicit stack, so deep trees cannot exhaust the call stack.
  std::vector<Frame> stack;
  auto close_all = [&] {
    for (Frame& frame : stack) close_frame(frame);
  };
  std::string path = directory.native();  // the walked path of the top frame
  std::string shown;  // its display path, when incremental; empty for the display root itself
  auto set_shown = [&](std::string_view display) { shown.assign(display == "." ? "" : display); };

  // False for a directory already walked; the system's error when it cannot be read.
  // `where` as text: a deep folder made a path is split into all its parts.
  auto enter = [&](int fd, const std::string& where, Frame frame) -> Result<bool, int> {
    if (before_listing) before_listing(fs::path(where));
    if (auto filled = fill_frame(frame, fd); !filled.ok()) {
      close_frame(frame);
      return make_err(filled.error());
    }
    if (!visited.emplace(frame.device, frame.inode).second) {
      close_frame(frame);
      return false;
    }
    stack.push_back(std::move(frame));
    return true;
  };

  {
    const int fd = ::open(path.c_str(), kOpenDirectory);
    if (fd < 0) return make_err(open_error(directory, errno));
    Frame first;
    first.path_length = path.size();
    first.inside = leads_inside(root, directory);
    const std::string display = source::display_path(scope.display_root, directory);
    first.incremental = below_display_root(display);
    if (first.incremental) set_shown(display);
    first.shown_length = shown.size();
    auto entered = enter(fd, directory.native(), std::move(first));
    if (!entered.ok()) return make_err(io_error(directory, entered.error()));
  }

  std::string entry_path;
  std::string entry_shown;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.entries.size()) {
      Frame done = std::move(frame);
      stack.pop_back();
      if (!stack.empty()) {
        Frame& parent = stack.back();
        path.resize(parent.path_length);
        if (parent.incremental) shown.resize(parent.shown_length);
        if (parent.fd < 0 && !reopen_parent(parent, done.fd)) {
          close_frame(done);
          close_all();
          return make_err(
              message_error(fmt::format("io error on {}: directory moved while it was walked",
                                        util::display_path_text(fs::path(path)))));
        }
      }
      close_frame(done);
      continue;
    }
    const Entry& entry = frame.entries[frame.next++];
    entry_path.assign(path);
    append_name(entry_path, entry.name);

    const std::optional<EntryTarget> target = entry_target(root, frame, entry, entry_path);
    if (!target) continue;

    if (frame.incremental) {
      entry_shown.assign(shown);
      if (!entry_shown.empty()) entry_shown += '/';
      entry_shown += source::display_name(entry.name);
    } else {
      entry_shown = source::display_path(scope.display_root, fs::path(entry_path));
    }

    if (target->type != DT_DIR) {
      if (has_python_extension(entry.name) &&
          !config::glob_set_matches(file_matcher, entry_shown)) {
        result.push_back({fs::path(entry_path), target->identity});
      }
      continue;
    }
    // The analysis cache's folder holds no sources, and may be unreadable to this user.
    if (entry.name == "__pycache__" || entry.name == ".git" || entry.name == ".vesk-cache")
      continue;
    if (config::glob_set_matches(directory_matcher, entry_shown)) continue;

    // A directory removed since its parent was listed (a build folder churning) cannot be
    // opened, or, opened, listed: it is no longer there to walk.
    const int fd = ::openat(frame.fd, entry.name.c_str(), kOpenDirectory);
    if (fd < 0) {
      const int error = errno;
      if (error == ENOENT) continue;
      close_all();
      return make_err(io_error(fs::path(entry_path), error));
    }
    Frame child;
    child.inside = true;
    child.by_name = !target->link;
    child.path_length = entry_path.size();
    child.incremental = frame.incremental || below_display_root(entry_shown);
    const std::size_t parent = stack.size() - 1;
    auto entered = enter(fd, entry_path, std::move(child));
    if (!entered.ok()) {
      if (entered.error() == ENOENT) continue;
      close_all();
      return make_err(io_error(fs::path(entry_path), entered.error()));
    }
    if (!entered.value()) continue;
    path = entry_path;
    if (stack.back().incremental) set_shown(entry_shown);
    stack.back().shown_length = shown.size();
    // Only the directories on the way down through links stay open; the others are reopened
    // through "..", so a deep tree never holds a descriptor per level.
    if (stack.back().by_name) close_frame(stack[parent]);
  }
  return Unit{};
}

Result<ExcludeMatchers, std::string> compile_exclude(const std::vector<std::string>& exclude) {
  auto file_matcher = config::compile_glob_set(exclude);
  if (!file_matcher.ok()) return make_err(std::move(file_matcher).error());
  std::vector<std::string> directory_patterns;
  directory_patterns.reserve(exclude.size());
  for (std::string pattern : exclude) {
    while (pattern.ends_with("/**")) pattern.resize(pattern.size() - 3);
    directory_patterns.push_back(std::move(pattern));
  }
  auto directory_matcher = config::compile_glob_set(directory_patterns);
  if (!directory_matcher.ok()) return make_err(std::move(directory_matcher).error());
  return ExcludeMatchers{std::move(file_matcher).value(), std::move(directory_matcher).value()};
}

Result<std::vector<fs::path>, analysis::LoadError> discover_python_files(
    const std::vector<fs::path>& inputs, const fs::path& root,
    const std::vector<std::string>& exclude) {
  auto matchers = compile_exclude(exclude);
  if (!matchers.ok()) return make_err(message_error(std::move(matchers).error()));
  const auto& [file_matcher, directory_matcher] = matchers.value();

  std::vector<DiscoveredFile> result;
  VisitedDirectories visited;
  for (const auto& input : inputs) {
    std::error_code ec;
    if (fs::is_regular_file(input, ec)) {
      result.push_back({input, identity_of(input)});
      continue;
    }
    // A directory from another project is walked within that project, shown against ours.
    auto input_root = config::loader::find_project_root({input});
    if (!input_root.ok()) return make_err(message_error(std::move(input_root).error()));
    const WalkScope scope{std::move(input_root).value(), root};
    auto walked = walk_directory(input, scope, file_matcher, directory_matcher, visited, result);
    if (!walked.ok()) return make_err(std::move(walked).error());
  }
  // The walk lists each directory in order, so one input's files come sorted already.
  const auto by_path = [](const DiscoveredFile& a, const DiscoveredFile& b) {
    return path_less(a.path, b.path);
  };
  if (!std::is_sorted(result.begin(), result.end(), by_path)) {
    std::stable_sort(result.begin(), result.end(), by_path);
  }
  result.erase(std::unique(result.begin(), result.end(),
                           [](const DiscoveredFile& a, const DiscoveredFile& b) {
                             return same_path(a.path, b.path);
                           }),
               result.end());
  const std::vector<bool> kept = first_paths_of_each_file(result);
  std::vector<fs::path> paths;
  paths.reserve(result.size());
  for (std::size_t i = 0; i < result.size(); ++i) {
    if (kept[i]) paths.push_back(std::move(result[i].path));
  }
  return paths;
}

}  // namespace vesk::analysis
