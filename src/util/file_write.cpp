#include "util/file_write.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "util/text_file.hpp"

namespace vesk::util {
namespace {

namespace fs = std::filesystem;

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// The standard output or error descriptor that is open on the file `st` describes, if any.
// Replacing that file would leave the report in an unlinked inode, writing it through a
// descriptor of its own would let the report overwrite it, and a socket cannot be opened.
int standard_descriptor_of(const struct stat& st) {
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat open {};
    if (::fstat(fd, &open) == 0 && open.st_dev == st.st_dev && open.st_ino == st.st_ino) return fd;
  }
  return -1;
}

// The null device takes whatever is written at once and keeps none of it, so a baseline sent
// there is thrown away as asked. It is known by its device number, /dev/null's: a link to it or
// a node of its own is the same device, a terminal or any other device (which may block a
// writer, or keep what it is given) is not.
bool null_device(const struct stat& st) {
  struct stat null {};
  return S_ISCHR(st.st_mode) && ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
         st.st_rdev == null.st_rdev;
}

// Writes `bytes` to the null device at `path`. The path is resolved once, by an open that opens
// nothing (`O_PATH`); what it found is judged on that descriptor and written through it, opened
// again by its /proc link, so what is swapped in after the judgement (a FIFO, a terminal, even a
// regular file) is never opened, written or replaced: anything but the null device is refused.
std::error_code write_null_device(const fs::path& path, std::string_view bytes) {
  const int found = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (found < 0) return last_error();
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } const found_held{found};
  struct stat st {};
  if (::fstat(found, &st) != 0) return last_error();
  if (!null_device(st)) return not_a_regular_file();
  const std::string link = fmt::format("/proc/self/fd/{}", found);
  const int fd = ::open(link.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  // Without /proc the device cannot be opened again, but what it would do with the bytes is
  // known: nothing.
  if (fd < 0) return errno == ENOENT ? std::error_code() : last_error();
  const std::error_code error = write_all(fd, bytes);
  if (::close(fd) != 0 && !error) return last_error();
  return error;
}

// Extended attributes (ACLs, labels, the user's own) follow the content to the new file where
// the system lets this process set them; one that cannot be copied is left behind.
void copy_extended_attributes(int from, int to) {
  const ssize_t listed = ::flistxattr(from, nullptr, 0);
  if (listed <= 0) return;
  std::string names(static_cast<std::size_t>(listed), '\0');
  const ssize_t got = ::flistxattr(from, names.data(), names.size());
  if (got <= 0) return;
  names.resize(static_cast<std::size_t>(got));
  std::string value;
  for (std::size_t at = 0; at < names.size();) {
    const char* name = names.c_str() + at;
    at += std::char_traits<char>::length(name) + 1;
    const ssize_t size = ::fgetxattr(from, name, nullptr, 0);
    if (size < 0) continue;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t read = ::fgetxattr(from, name, value.data(), value.size());
    if (read < 0) continue;
    (void)::fsetxattr(to, name, value.data(), static_cast<std::size_t>(read), 0);
  }
}

// Whether the descriptor's file holds exactly `bytes`, read from its start.
Result<bool, std::error_code> descriptor_holds(int fd, std::string_view bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return make_err(last_error());
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != bytes.size()) return false;
  std::array<char, 65536> buffer{};
  std::uint64_t offset = 0;
  while (true) {
    const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return make_err(last_error());
    }
    if (got == 0) return offset == bytes.size();
    const auto n = static_cast<std::size_t>(got);
    if (offset + n > bytes.size() || bytes.substr(offset, n) != std::string_view(buffer.data(), n))
      return false;
    offset += n;
  }
}

bool same_inode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A synced temporary file in `directory`, named `name`, filled with `bytes` and given the
// original's owner, extended attributes (read from `original`) and mode; without an original
// (`st` null) it gets the permissions a new file gets. It has no name until it is complete where
// the file system can make one so (a run killed while writing leaves nothing behind), else it is
// created under its name. The returned descriptor holds its lock until it is closed.
Result<int, std::error_code> write_temporary(int directory, const std::string& name, int original,
                                             const struct stat* st, std::string_view bytes) {
  // 0666 lets the umask decide for a file that did not exist before.
  const mode_t created = st != nullptr ? 0600 : 0666;
  int fd = ::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, created);
  const bool anonymous = fd >= 0;
  if (!anonymous) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
      return make_err(last_error());
    fd = ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  created);
    if (fd < 0) return make_err(last_error());
  }
  auto fail = [&](std::error_code error) -> Result<int, std::error_code> {
    ::close(fd);
    if (!anonymous) ::unlinkat(directory, name.c_str(), 0);
    return make_err(error);
  };
  // Locked while this run may still use it: a later run removes only unlocked ones.
  ::flock(fd, LOCK_EX | LOCK_NB);
  if (const auto error = write_all(fd, bytes)) return fail(error);
  if (st != nullptr) {
    // A user can only choose a group of its own; the mode comes after, as a change of owner
    // may have cleared bits of it.
    if (::fchown(fd, st->st_uid, st->st_gid) != 0)
      (void)::fchown(fd, static_cast<uid_t>(-1), st->st_gid);
    copy_extended_attributes(original, fd);
    if (::fchmod(fd, st->st_mode & 07777) != 0) return fail(last_error());
  }
  if (::fsync(fd) != 0) return fail(last_error());
  if (anonymous) {
    // Naming a descriptor directly takes a privilege; its /proc link does not.
    if (::linkat(fd, "", directory, name.c_str(), AT_EMPTY_PATH) != 0) {
      const std::string link = fmt::format("/proc/self/fd/{}", fd);
      if (::linkat(AT_FDCWD, link.c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return fail(last_error());
    }
  }
  return fd;
}

// A temporary file for `name` in `directory` under the first free name, as `write_temporary`
// makes it; its descriptor and name.
Result<std::pair<int, std::string>, std::error_code> write_beside(int directory,
                                                                  std::string_view name,
                                                                  int original,
                                                                  const struct stat* st,
                                                                  std::string_view bytes) {
  for (unsigned attempt = 0;; ++attempt) {
    std::string temporary = fmt::format(".{}.vesk-{}-{}.tmp", name, ::getpid(), attempt);
    auto written = write_temporary(directory, temporary, original, st, bytes);
    if (written.ok()) return std::pair{written.value(), std::move(temporary)};
    if (written.error() != std::errc::file_exists || attempt >= 100) return make_err(written.error());
  }
}

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether `entry` is a temporary file this code names for `name`: "." name ".vesk-" pid "-"
// attempt ".tmp".
bool temporary_name_of(std::string_view entry, std::string_view name) {
  const std::string prefix = fmt::format(".{}.vesk-", name);
  if (!entry.starts_with(prefix) || !entry.ends_with(".tmp")) return false;
  entry = entry.substr(prefix.size(), entry.size() - prefix.size() - 4);
  const auto dash = entry.find('-');
  return dash != std::string_view::npos && all_digits(entry.substr(0, dash)) &&
         all_digits(entry.substr(dash + 1));
}

// Temporary files for `name` that a killed run left in `directory`: named as this code names
// them, regular, owned by this user or by the file's owner (whom they were given), and not
// locked by a run still using them. Nothing else is touched.
void remove_stale_temporaries(int directory, std::string_view name, uid_t owner) {
  const int listing = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return;
  }
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir)) {
    if (temporary_name_of(entry->d_name, name)) stale.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  for (const std::string& entry : stale) {
    const int fd =
        ::openat(directory, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
        (held.st_uid == ::geteuid() || held.st_uid == owner) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(directory, entry.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_inode(held, named)) {
      ::unlinkat(directory, entry.c_str(), 0);
    }
    ::close(fd);
  }
}

// SIGIO tells a lease holder that another program opens the file; the lease is read instead, so
// the signal must not end the process while a lease is held.
class SigioIgnored {
 public:
  SigioIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    restore_ = ::sigaction(SIGIO, &ignore, &previous_) == 0;
  }
  ~SigioIgnored() {
    if (restore_) ::sigaction(SIGIO, &previous_, nullptr);
  }
  SigioIgnored(const SigioIgnored&) = delete;
  SigioIgnored& operator=(const SigioIgnored&) = delete;

 private:
  struct sigaction previous_ {};
  bool restore_ = false;
};

}  // namespace

std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // A descriptor handed over non-blocking (as Node.js and some CI runners do) is full, not
      // broken: wait until the reader has taken some.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd writable{fd, POLLOUT, 0};
        if (::poll(&writable, 1, -1) >= 0 || errno == EINTR) continue;
      }
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<TreeFile, TreeFile::Outcome> TreeFile::open(const fs::path& root,
                                                   const std::vector<std::string>& components) {
  auto failed = [](int error) {
    const bool changed = error == ENOENT || error == ENOTDIR || error == ELOOP;
    return make_err(Outcome{changed ? Status::Changed : Status::Failed,
                            std::error_code(error, std::generic_category()), {}});
  };
  if (components.empty()) return failed(ENOTDIR);
  int directory = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return failed(errno);
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    const int next =
        ::openat(directory, components[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    ::close(directory);
    if (next < 0) return failed(error);
    directory = next;
  }
  // Without waiting: a FIFO swapped in is judged on the descriptor, not read.
  const int file = ::openat(directory, components.back().c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file < 0) {
    const int error = errno;
    ::close(directory);
    return failed(error);
  }
  TreeFile opened(directory, file, components.back());
  struct stat st {};
  if (::fstat(file, &st) != 0) return failed(errno);
  if (!S_ISREG(st.st_mode)) return failed(ENOENT);
  return opened;
}

TreeFile::TreeFile(TreeFile&& other) noexcept
    : directory_(std::exchange(other.directory_, -1)),
      file_(std::exchange(other.file_, -1)),
      name_(std::move(other.name_)) {}

TreeFile::~TreeFile() {
  if (file_ >= 0) ::close(file_);
  if (directory_ >= 0) ::close(directory_);
}

TreeFile::Outcome TreeFile::replace(std::string_view expected, std::string_view bytes) {
  auto system_error = [] { return Outcome{Status::Failed, last_error(), {}}; };
  struct stat st {};
  struct stat folder {};
  if (::fstat(file_, &st) != 0 || ::fstat(directory_, &folder) != 0) return system_error();
  // No write permission is the user's "leave it alone", which a privileged process would
  // otherwise override; a rename would override it for anyone.
  if ((st.st_mode & 0222) == 0) return {Status::ReadOnlyFile, {}, {}};
  if ((folder.st_mode & 0222) == 0) return {Status::ReadOnlyFolder, {}, {}};
  if (::faccessat(directory_, name_.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == EACCES || errno == EPERM) return {Status::ReadOnlyFile, {}, {}};
    return system_error();
  }
  if (::faccessat(directory_, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    if (errno == EACCES || errno == EPERM) return {Status::ReadOnlyFolder, {}, {}};
    return system_error();
  }

  remove_stale_temporaries(directory_, name_, st.st_uid);
  auto written = write_beside(directory_, name_, file_, &st, bytes);
  if (!written.ok()) return {Status::Failed, written.error(), {}};
  const int locked = written.value().first;
  const std::string& temporary = written.value().second;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } const lock_held{locked};
  auto remove_temporary = [&] { ::unlinkat(directory_, temporary.c_str(), 0); };

  // A read lease is granted only while no one has the file open for writing, and an open for
  // writing while it is held waits until it is given back, which shows here: whoever starts a
  // save between this check and the exchange finds the original where it was.
  const SigioIgnored sigio;
  bool leased = ::fcntl(file_, F_SETLEASE, F_RDLCK) == 0;
  if (!leased && errno == EAGAIN) {
    remove_temporary();
    return {Status::InUse, {}, {}};
  }
  auto release = [&] {
    if (leased) ::fcntl(file_, F_SETLEASE, F_UNLCK);
    leased = false;
  };
  // The original as it is now: the same file under its name, holding what was loaded.
  auto original_intact = [&](const char* name) -> Result<bool, std::error_code> {
    struct stat now {};
    if (::fstatat(directory_, name, &now, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return false;
      return make_err(last_error());
    }
    if (!same_inode(now, st)) return false;
    if (leased && ::fcntl(file_, F_GETLEASE) != F_RDLCK) return false;
    return descriptor_holds(file_, expected);
  };
  auto intact = original_intact(name_.c_str());
  if (!intact.ok() || !intact.value()) {
    remove_temporary();
    release();
    if (!intact.ok()) return {Status::Failed, intact.error(), {}};
    return {Status::Changed, {}, {}};
  }

  // Under the temporary name after the exchange, the original must not look stale to another run.
  (void)::flock(file_, LOCK_EX | LOCK_NB);
  if (at_moment) at_moment(Moment::BeforeExchange, directory_, temporary);
  if (::renameat2(directory_, temporary.c_str(), directory_, name_.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) {
      const Outcome failed = system_error();
      remove_temporary();
      release();
      return failed;
    }
    // A file system that cannot exchange: the plain rename, with nothing to check after it.
    if (::renameat(directory_, temporary.c_str(), directory_, name_.c_str()) != 0) {
      const Outcome failed = system_error();
      remove_temporary();
      release();
      return failed;
    }
  } else {
    if (at_moment) at_moment(Moment::AfterExchange, directory_, temporary);
    // The original now has the temporary name: a save that reached it (a write to it, or a
    // writer waiting on the lease) or replaced it just before the exchange undoes the exchange.
    auto kept = original_intact(temporary.c_str());
    if (!kept.ok() || !kept.value()) {
      const bool undone = ::renameat2(directory_, temporary.c_str(), directory_, name_.c_str(),
                                      RENAME_EXCHANGE) == 0;
      const std::error_code error = last_error();
      if (undone) {
        remove_temporary();
        release();
        if (!kept.ok()) return {Status::Failed, kept.error(), {}};
        return {Status::Changed, {}, {}};
      }
      const Outcome left = leave_original(temporary, error);
      release();
      return left;
    }
    remove_temporary();
  }
  release();
  ::fsync(directory_);
  return {Status::Replaced, {}, {}};
}

// After an exchange that could not be undone, the original (with the edit that called for the
// undo) is under the hidden name, which the next replacement of this file removes as stale. It
// goes back where its name was freed, else to a name of its own that no run removes.
TreeFile::Outcome TreeFile::leave_original(const std::string& hidden, std::error_code error) {
  if (::renameat2(directory_, hidden.c_str(), directory_, name_.c_str(), RENAME_NOREPLACE) == 0) {
    ::fsync(directory_);
    return {Status::Changed, {}, {}};
  }
  if (errno == ENOENT) return {Status::Failed, error, {}};  // taken away by whoever changed it
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string kept = fmt::format("{}.vesk-kept-{}", name_, attempt);
    if (::renameat2(directory_, hidden.c_str(), directory_, kept.c_str(), RENAME_NOREPLACE) == 0) {
      ::fsync(directory_);
      return {Status::Failed, error, std::move(kept)};
    }
    if (errno != EEXIST) break;
  }
  return {Status::Failed, error, hidden};
}

std::error_code replaceable(const struct stat& st) {
  if (S_ISREG(st.st_mode) || standard_descriptor_of(st) >= 0 || null_device(st)) return {};
  return not_a_regular_file();
}

std::error_code replaceable(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? std::error_code() : last_error();
  return replaceable(st);
}

Result<Unit, ReplaceError> replace_file(const fs::path& path, std::string_view bytes) {
  auto failed = [](std::error_code error) { return make_err(ReplaceError{error}); };
  std::error_code ec;
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return failed(last_error());
  fs::path target;
  if (exists) {
    if (const int fd = standard_descriptor_of(st); fd >= 0) {
      if (const auto error = write_all(fd, bytes)) return make_err(ReplaceError{error, true});
      return Unit{};
    }
    if (null_device(st)) {
      if (const auto error = write_null_device(path, bytes)) return failed(error);
      return Unit{};
    }
    // Opening a FIFO for writing waits for a reader, maybe forever; a device is no file to keep.
    if (const std::error_code refused = replaceable(st)) return failed(refused);
    target = fs::canonical(path, ec);
  } else {
    target = fs::absolute(path, ec);
  }
  if (ec) return failed(ec);

  struct Descriptors {
    int folder = -1;
    int original = -1;
    int temporary = -1;
    ~Descriptors() {
      for (const int fd : {folder, original, temporary}) {
        if (fd >= 0) ::close(fd);
      }
    }
  } open;
  open.folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (open.folder < 0) return failed(last_error());
  // Only its extended attributes are read; without read permission they stay behind.
  if (exists) open.original = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  const std::string name = target.filename().string();
  auto written = write_beside(open.folder, name, open.original, exists ? &st : nullptr, bytes);
  if (!written.ok()) return failed(written.error());
  open.temporary = written.value().first;
  const std::string& temporary = written.value().second;
  if (::renameat(open.folder, temporary.c_str(), open.folder, name.c_str()) != 0) {
    const std::error_code error = last_error();
    ::unlinkat(open.folder, temporary.c_str(), 0);
    return failed(error);
  }
  // Makes the rename durable; a failure here does not undo the replacement.
  ::fsync(open.folder);
  return Unit{};
}

}  // namespace vesk::util
