#include "util/file_write.hpp"
#include "util/text_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "support/e2e.hpp"

namespace vesk::util {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> directory_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(ReplaceFile, KeepsPermissionsAndAttributesAndLeavesNoTemporary) {
  testing::TempProject project({{"a.py", "old\r\n"}}, false);
  const fs::path a = project.path("a.py");
  ASSERT_EQ(::chmod(a.c_str(), 0750), 0);
  const bool attributes = ::setxattr(a.c_str(), "user.note", "kept", 4, 0) == 0;
  ASSERT_TRUE(replace_file(a, "new\xC3\xA9\r\n").ok());
  EXPECT_EQ(project.read("a.py"), "new\xC3\xA9\r\n");
  EXPECT_EQ(mode_of(a), 0750u);
  if (attributes) {
    char value[8] = {};
    EXPECT_EQ(::getxattr(a.c_str(), "user.note", value, sizeof value), 4);
    EXPECT_EQ(std::string(value), "kept");
  }
  EXPECT_EQ(directory_names(project.root()), std::vector<std::string>{"a.py"});
}

// A new file gets the permissions the umask leaves, as any file the user creates.
TEST(ReplaceFile, CreatesAMissingFile) {
  testing::TempProject project({}, false);
  const mode_t mask = ::umask(022);
  const bool created = replace_file(project.path("baseline.json"), "{}\n").ok();
  ::umask(mask);
  ASSERT_TRUE(created);
  EXPECT_EQ(project.read("baseline.json"), "{}\n");
  EXPECT_EQ(mode_of(project.path("baseline.json")), 0644u);
  EXPECT_EQ(directory_names(project.root()), std::vector<std::string>{"baseline.json"});
}

TEST(ReplaceFile, ReplacesTheFileBehindASymbolicLink) {
  testing::TempProject project({{"real/a.py", "old"}}, false);
  fs::create_symlink("real/a.py", project.path("link.py"));
  ASSERT_TRUE(replace_file(project.path("link.py"), "new").ok());
  EXPECT_TRUE(fs::is_symlink(project.path("link.py")));
  EXPECT_EQ(project.read("real/a.py"), "new");
  EXPECT_EQ(directory_names(project.path("real")), std::vector<std::string>{"a.py"});
}

TEST(ReplaceFile, MissingDirectoryFails) {
  testing::TempProject project({}, false);
  auto result = replace_file(project.path("no/such/dir/a.py"), "x");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().error, std::errc::no_such_file_or_directory);
}

// A write that fails half-way (here: the file size limit, as a full disk would) leaves the
// original untouched and no temporary file behind.
TEST(ReplaceFile, FailedWriteKeepsTheOriginal) {
  testing::TempProject project({{"a.py", "original"}}, false);
  const std::string big(1 << 16, 'x');
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto result = replace_file(project.path("a.py"), big);
    ::_exit(!result.ok() && result.error().error == std::errc::file_too_large ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(project.read("a.py"), "original");
  EXPECT_EQ(directory_names(project.root()), std::vector<std::string>{"a.py"});
}

// Only a regular file is replaced, by a rename (fixes and baselines alike): a FIFO is refused
// without being opened, so no reader is waited for, and stays a FIFO; a replaced file keeps its
// owner where the process may set it.
TEST(ReplaceFile, RefusesWhatIsNotARegularFile) {
  testing::TempProject project({{"owned.py", "old"}}, false);
  ASSERT_EQ(::mkfifo(project.path("fifo").c_str(), 0600), 0);
  EXPECT_EQ(replaceable(project.path("fifo")), not_a_regular_file());
  EXPECT_EQ(replaceable(project.root()), not_a_regular_file());
  EXPECT_FALSE(replaceable(project.path("owned.py")));
  EXPECT_FALSE(replaceable(project.path("missing.json")));
  auto refused = replace_file(project.path("fifo"), "piped");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().error, not_a_regular_file());
  EXPECT_TRUE(fs::is_fifo(project.path("fifo")));

  const bool privileged = ::chown(project.path("owned.py").c_str(), 4321, 4322) == 0;
  ASSERT_TRUE(replace_file(project.path("owned.py"), "new").ok());
  EXPECT_EQ(project.read("owned.py"), "new");
  if (privileged) {
    struct stat st {};
    ASSERT_EQ(::stat(project.path("owned.py").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
  }
  EXPECT_EQ(directory_names(project.root()), (std::vector<std::string>{"fifo", "owned.py"}));
}

// The null device behind a link is written in place, the link kept. A link judged the null
// device before the analysis and swapped for a FIFO or a terminal before the write is judged
// again: the FIFO is never opened, so no reader is waited for.
TEST(ReplaceFile, WritesTheNullDeviceOnlyWhenItIsThereAtTheWrite) {
  testing::TempProject project({}, false);
  ASSERT_EQ(::mkfifo(project.path("fifo").c_str(), 0600), 0);
  const fs::path link = project.path("null.json");
  for (const char* swapped : {"fifo", "/dev/tty"}) {
    SCOPED_TRACE(swapped);
    fs::remove(link);
    fs::create_symlink("/dev/null", link);
    EXPECT_FALSE(replaceable(link));
    ASSERT_TRUE(replace_file(link, "{}\n").ok());
    EXPECT_EQ(fs::read_symlink(link), "/dev/null");
    fs::remove(link);
    fs::create_symlink(swapped, link);
    auto refused = replace_file(link, "{}\n");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().error, not_a_regular_file());
  }
  EXPECT_TRUE(fs::is_fifo(project.path("fifo")));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(directory_names(project.root()), (std::vector<std::string>{"fifo", "null.json"}));
}

// The components below the project root of `relative` ("/"-separated).
std::vector<std::string> components_of(const std::string& relative) {
  std::vector<std::string> out;
  for (const auto& part : fs::path(relative)) out.push_back(part.string());
  return out;
}

// Whether the file system grants this process a read lease on `path`.
bool leases_granted(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool granted = ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
  if (granted) ::fcntl(fd, F_SETLEASE, F_UNLCK);
  ::close(fd);
  return granted;
}

TreeFile::Status replace_in(const testing::TempProject& project, const std::string& relative,
                            std::string_view expected, std::string_view bytes) {
  auto file = TreeFile::open(project.root(), components_of(relative));
  if (!file.ok()) return file.error().status;
  return file.value().replace(expected, bytes).status;
}

// The new file takes the original's place with its mode and extended attributes; nothing else
// is left in the folder.
TEST(TreeFile, ReplacesTheFileKeepingModeAndAttributes) {
  testing::TempProject project({{"pkg/a.py", "old\n"}}, false);
  const fs::path a = project.path("pkg/a.py");
  ASSERT_EQ(::chmod(a.c_str(), 0640), 0);
  const bool attributes = ::setxattr(a.c_str(), "user.note", "kept", 4, 0) == 0;
  struct stat before {};
  ASSERT_EQ(::stat(a.c_str(), &before), 0);
  EXPECT_EQ(replace_in(project, "pkg/a.py", "old\n", "new\n"), TreeFile::Status::Replaced);
  EXPECT_EQ(project.read("pkg/a.py"), "new\n");
  struct stat after {};
  ASSERT_EQ(::stat(a.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(mode_of(a), 0640u);
  if (attributes) {
    char value[8] = {};
    EXPECT_EQ(::getxattr(a.c_str(), "user.note", value, sizeof value), 4);
    EXPECT_EQ(std::string(value), "kept");
  }
  EXPECT_EQ(directory_names(project.path("pkg")), std::vector<std::string>{"a.py"});
}

// A name that is, or becomes, a symbolic link is never written through, whatever it points to;
// the link stays as it is.
TEST(TreeFile, NeverWritesThroughALink) {
  testing::TempProject project({{"a.py", "x\n"}, {"real/b.py", "x\n"}}, false);
  testing::TempProject outside({{"secret.py", "x\n"}}, false);
  fs::create_directory_symlink(project.path("real"), project.path("linked"));
  fs::create_symlink(outside.path("secret.py"), project.path("c.py"));
  EXPECT_EQ(replace_in(project, "linked/b.py", "x\n", "y\n"), TreeFile::Status::Changed);
  EXPECT_EQ(replace_in(project, "c.py", "x\n", "y\n"), TreeFile::Status::Changed);

  // Swapped for a link once resolved, as a hostile tree may do between the checks and the write.
  auto a = TreeFile::open(project.root(), {"a.py"});
  ASSERT_TRUE(a.ok());
  fs::remove(project.path("a.py"));
  fs::create_symlink(outside.path("secret.py"), project.path("a.py"));
  EXPECT_EQ(a.value().replace("x\n", "y\n").status, TreeFile::Status::Changed);
  EXPECT_EQ(outside.read("secret.py"), "x\n");
  EXPECT_TRUE(fs::is_symlink(project.path("a.py")));
  EXPECT_EQ(project.read("real/b.py"), "x\n");
  EXPECT_EQ(directory_names(project.root()),
            (std::vector<std::string>{"a.py", "c.py", "linked", "real"}));
}

// What the user keeps from being written stays as it is, even for a process that could; so does
// a file that changed since it was loaded or is open for writing elsewhere.
TEST(TreeFile, LeavesAloneWhatShouldNotBeReplaced) {
  testing::TempProject project({{"ro.py", "x\n"}, {"frozen/a.py", "x\n"}, {"b.py", "x\n"}}, false);
  ASSERT_EQ(::chmod(project.path("ro.py").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(project.path("frozen").c_str(), 0555), 0);
  EXPECT_EQ(replace_in(project, "ro.py", "x\n", "y\n"), TreeFile::Status::ReadOnlyFile);
  EXPECT_EQ(replace_in(project, "frozen/a.py", "x\n", "y\n"), TreeFile::Status::ReadOnlyFolder);
  EXPECT_EQ(replace_in(project, "b.py", "other\n", "y\n"), TreeFile::Status::Changed);
  EXPECT_EQ(replace_in(project, "missing.py", "x\n", "y\n"), TreeFile::Status::Changed);
  {
    // Only where the system grants leases can a writer that keeps the file open be seen.
    const bool leases = leases_granted(project.path("b.py"));
    const int writer = ::open(project.path("b.py").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const auto status = replace_in(project, "b.py", "x\n", "y\n");
    ::close(writer);
    EXPECT_EQ(status, leases ? TreeFile::Status::InUse : TreeFile::Status::Replaced);
    project.write("b.py", "x\n");
  }
  EXPECT_EQ(project.read("ro.py"), "x\n");
  EXPECT_EQ(mode_of(project.path("ro.py")), 0444u);
  EXPECT_EQ(project.read("frozen/a.py"), "x\n");
  ASSERT_EQ(::chmod(project.path("frozen").c_str(), 0755), 0);
  EXPECT_EQ(directory_names(project.root()), (std::vector<std::string>{"b.py", "frozen", "ro.py"}));
  EXPECT_EQ(directory_names(project.path("frozen")), std::vector<std::string>{"a.py"});
}

// A save as editors make it: a new file renamed over `name` in `folder`.
void save_over(int folder, const std::string& name) {
  const int fd = ::openat(folder, "save.tmp", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "saved\n", 6), 6);
  ::close(fd);
  ASSERT_EQ(::renameat(folder, "save.tmp", folder, name.c_str()), 0);
}

// Sets or clears the immutable flag of `name` in `folder`; false where the process may not.
bool set_immutable(int folder, const char* name, bool on) {
  const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// A save that lands after the last look at the original (the moment is the test's) undoes the
// exchange: the file is the saved one and nothing is left beside it. Where the exchange cannot
// be undone because the new file's name is gone, the original is put back under it rather than
// left under the hidden name, which the next replacement would remove as stale.
TEST(TreeFile, ASaveAroundTheExchangeUndoesIt) {
  using Moment = TreeFile::Moment;
  struct Case {
    const char* name;
    Moment moment;
    std::function<void(int folder, const std::string& hidden)> act;
    std::string after;
    bool needs_leases;
  };
  const std::vector<Case> cases{
      {"saved over its name just before", Moment::BeforeExchange,
       [](int folder, const std::string&) { save_over(folder, "a.py"); }, "saved\n", false},
      // The open waits for the lease, which the exchange then finds broken.
      {"opened for writing just before", Moment::BeforeExchange,
       [](int folder, const std::string&) {
         const int writer = ::openat(folder, "a.py", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
         EXPECT_LT(writer, 0);
         if (writer >= 0) ::close(writer);
       },
       "x\n", true},
      {"the new file removed and a save on the original's hidden name", Moment::AfterExchange,
       [](int folder, const std::string& hidden) {
         ASSERT_EQ(::unlinkat(folder, "a.py", 0), 0);
         save_over(folder, hidden);
       },
       "saved\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempProject project({{"a.py", "x\n"}}, false);
    if (c.needs_leases && !leases_granted(project.path("a.py"))) continue;
    TreeFile::at_moment = [&](Moment moment, int folder, const std::string& hidden) {
      if (moment == c.moment) c.act(folder, hidden);
    };
    const TreeFile::Status status = replace_in(project, "a.py", "x\n", "y\n");
    TreeFile::at_moment = nullptr;
    EXPECT_EQ(status, TreeFile::Status::Changed);
    EXPECT_EQ(project.read("a.py"), c.after);
    EXPECT_EQ(directory_names(project.root()), std::vector<std::string>{"a.py"});
  }
}

// When the undo itself fails (here the new file became immutable) and the name stays taken,
// the changed original moves from the hidden name to one of its own, which the outcome names,
// instead of staying where the next replacement would remove it as stale.
TEST(TreeFile, AnUndoThatFailsKeepsTheChangedFile) {
  testing::TempProject project({{"a.py", "x\n"}}, false);
  bool immutable = false;
  TreeFile::at_moment = [&](TreeFile::Moment moment, int folder, const std::string& hidden) {
    if (moment != TreeFile::Moment::AfterExchange) return;
    immutable = set_immutable(folder, "a.py", true);
    save_over(folder, hidden);
  };
  auto file = TreeFile::open(project.root(), {"a.py"});
  ASSERT_TRUE(file.ok());
  const TreeFile::Outcome outcome = file.value().replace("x\n", "y\n");
  TreeFile::at_moment = nullptr;
  if (!immutable) GTEST_SKIP() << "the process may not make a file immutable";
  const int folder = ::open(project.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  set_immutable(folder, "a.py", false);
  ::close(folder);
  EXPECT_EQ(outcome.status, TreeFile::Status::Failed);
  EXPECT_EQ(outcome.error, std::errc::operation_not_permitted);
  EXPECT_EQ(outcome.kept, "a.py.vesk-kept-0");
  EXPECT_EQ(project.read("a.py"), "y\n");
  EXPECT_EQ(project.read("a.py.vesk-kept-0"), "saved\n");
  EXPECT_EQ(directory_names(project.root()),
            (std::vector<std::string>{"a.py", "a.py.vesk-kept-0"}));
}

// Temporary files a killed run left for a file go with its next replacement; anything else of
// that look (another file's, a user's name, a link, one a live run holds) stays.
TEST(TreeFile, RemovesStaleTemporariesOnly) {
  testing::TempProject project({{"a.py", "x\n"},
                                {".a.py.vesk-4000000-0.tmp", "stale"},
                                {".a.py.vesk-4000000-17.tmp", "stale"},
                                {".a.py.vesk-x-0.tmp", "mine"},
                                {".a.py.vesk-4000001-0.tmp", "held"},
                                {".b.py.vesk-4000000-0.tmp", "other"}},
                               false);
  fs::create_symlink("a.py", project.path(".a.py.vesk-4000002-0.tmp"));
  const int held = ::open(project.path(".a.py.vesk-4000001-0.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  EXPECT_EQ(replace_in(project, "a.py", "x\n", "y\n"), TreeFile::Status::Replaced);
  ::close(held);
  EXPECT_EQ(directory_names(project.root()),
            (std::vector<std::string>{".a.py.vesk-4000001-0.tmp", ".a.py.vesk-4000002-0.tmp",
                                      ".a.py.vesk-x-0.tmp", ".b.py.vesk-4000000-0.tmp", "a.py"}));
}

}  // namespace
}  // namespace vesk::util
