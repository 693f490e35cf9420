/*
 * Exercises replacing, staging and comparing files against real files in a temporary project
 * directory. A replacement is done in one call, or in two steps where staged content is later
 * committed or discarded. Tests read the content back and many also list the directory, so a
 * leftover temporary file shows up as an extra name. The case of a failing write runs in a forked
 * child, because the limit that provokes it applies to the whole process.
 */
#include "util/file_write.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "support/e2e.hpp"

namespace vesk::util {
namespace {

namespace fs = std::filesystem;

// Directory iteration has no defined order, so the names are sorted to compare with a literal
// list.
std::vector<std::string> directory_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Follows symbolic links. The mask drops the file type and keeps the permission, set-id and sticky
// bits; if stat fails, the expectation is recorded and the zeroed struct gives 0.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(ReplaceFile, KeepsPermissionsAndLeavesNoTemporary) {
  testing::TempProject project({{"a.py", "old\r\n"}}, false);
  // 0750 has execute bits, which a newly created file does not normally get, so the mode must have
  // been carried over from the old file.
  ASSERT_EQ(::chmod(project.path("a.py").c_str(), 0750), 0);
  ASSERT_TRUE(replace_file(project.path("a.py"), "new\xC3\xA9\r\n").ok());
  EXPECT_EQ(project.read("a.py"), "new\xC3\xA9\r\n");
  EXPECT_EQ(mode_of(project.path("a.py")), 0750u);
  EXPECT_EQ(directory_names(project.root()), std::vector<std::string>{"a.py"});
}

TEST(ReplaceFile, CreatesAMissingFile) {
  testing::TempProject project({}, false);
  ASSERT_TRUE(replace_file(project.path("baseline.json"), "{}\n").ok());
  EXPECT_EQ(project.read("baseline.json"), "{}\n");
  EXPECT_EQ(directory_names(project.root()), std::vector<std::string>{"baseline.json"});
}

TEST(ReplaceFile, ReplacesTheFileBehindASymbolicLink) {
  testing::TempProject project({{"real/a.py", "old"}}, false);
  // The link target is relative to the directory of the link, here the project root.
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
  EXPECT_EQ(result.error(), std::errc::no_such_file_or_directory);
}

TEST(StagedWrite, NothingChangesUntilCommitted) {
  testing::TempProject project({{"a.py", "one"}, {"b.py", "two"}}, false);
  // Both writes are staged before either is finished, so the reads below show that staging alone
  // leaves the targets as they were.
  auto a = stage_write(project.path("a.py"), "ONE");
  auto b = stage_write(project.path("b.py"), "TWO");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(project.read("a.py"), "one");
  EXPECT_EQ(project.read("b.py"), "two");
  ASSERT_TRUE(commit_write(a.value()).ok());
  discard_write(b.value());
  EXPECT_EQ(project.read("a.py"), "ONE");
  EXPECT_EQ(project.read("b.py"), "two");
  EXPECT_EQ(directory_names(project.root()), (std::vector<std::string>{"a.py", "b.py"}));
}

// A write that fails half-way (here: the file size limit, as a full disk would) leaves the
// original untouched and no temporary file behind.
TEST(FileHolds, JudgesByContent) {
  testing::TempProject project({{"a.py", "abc"}, {"dir/b.py", ""}}, false);
  ASSERT_EQ(::mkfifo(project.path("fifo").c_str(), 0600), 0);
  fs::create_symlink("a.py", project.path("link.py"));
  struct Case {
    std::string path;
    std::string bytes;
    bool holds;
  };
  // A shorter or longer text does not match, and whatever cannot be read as a regular file gives a
  // plain false, not an error. The empty regular file in the last row does hold "", which tells it
  // apart from a missing file, a directory or a FIFO.
  const std::vector<Case> cases = {
      {"a.py", "abc", true},    {"link.py", "abc", true}, {"a.py", "abd", false},
      {"a.py", "ab", false},    {"a.py", "abcd", false},  {"a.py", "", false},
      {"missing.py", "", false}, {"a.py/x", "", false},   {"dir", "", false},
      {"fifo", "", false},      {"dir/b.py", "", true},
  };
  for (const auto& c : cases) {
    auto holds = file_holds(project.path(c.path), c.bytes);
    ASSERT_TRUE(holds.ok()) << c.path;
    EXPECT_EQ(holds.value(), c.holds) << c.path << " " << c.bytes;
  }
}

TEST(ReplaceFile, FailedWriteKeepsTheOriginal) {
  testing::TempProject project({{"a.py", "original"}}, false);
  const std::string big(1 << 16, 'x');
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // SIGXFSZ kills the process by default; with it ignored, a write beyond the limit fails with
  // EFBIG instead. The child leaves through _exit, so it runs no destructors on the project it
  // shares with the parent.
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // 4096 bytes are allowed and 65536 are written, so the write cannot complete.
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto result = replace_file(project.path("a.py"), big);
    ::_exit(!result.ok() && result.error() == std::errc::file_too_large ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(project.read("a.py"), "original");
  EXPECT_EQ(directory_names(project.root()), std::vector<std::string>{"a.py"});
}

// Only a regular file is replaced by a rename (fixes and baselines alike): a FIFO is written in
// place and stays a FIFO; a replaced file keeps its owner where the process may set it.
TEST(ReplaceFile, WritesWhatIsNotARegularFileInPlace) {
  testing::TempProject project({{"owned.py", "old"}}, false);
  ASSERT_EQ(::mkfifo(project.path("fifo").c_str(), 0600), 0);
  // O_NONBLOCK lets the open return without a writer, and the open reader keeps the writing side
  // from waiting. The 5 bytes fit in the pipe, so one thread can write first and read afterwards.
  const int reader = ::open(project.path("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(replace_file(project.path("fifo"), "piped").ok());
  char buffer[16] = {};
  EXPECT_EQ(::read(reader, buffer, sizeof buffer), 5);
  ::close(reader);
  EXPECT_EQ(std::string(buffer), "piped");
  EXPECT_TRUE(fs::is_fifo(project.path("fifo")));

  // Giving a file away normally needs privilege; without it the ownership checks are skipped and
  // the content is still checked.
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

}  // namespace
}  // namespace vesk::util
