/*
 * Checks how paths are shown, how the source limits word their messages, and how files are read
 * from disk. The first two are plain tables; the rest use a fixture that gives each test an empty
 * directory. Three readers are compared there: read_source_file explains a refusal in words, while
 * read_regular_file and read_regular_file_into merely give no value, the latter reading through a
 * buffer that the caller keeps.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "source/display_path.hpp"
#include "source/limits.hpp"
#include "source/read.hpp"

namespace {

namespace fs = std::filesystem;
using vesk::source::display_path;
using vesk::source::read_regular_file;
using vesk::source::read_regular_file_into;
using vesk::source::ReadBuffer;
using vesk::source::read_source_file;
using vesk::source::SourceLimitError;

TEST(DisplayPath, Table) {
  struct Case {
    std::string root, path, expected;
  };
  // Paths are compared by whole components, which is why /rs is not inside /r. Single dots and
  // doubled slashes drop out, but ".." is kept as written: "/r/a/../b.py" shows as "a/../b.py",
  // with no look at the disk. Bytes that are not UTF-8 turn into U+FFFD, a truncated sequence into
  // a single one.
  const Case cases[] = {
      {"/r", "/r", "."},
      {"/r", "/r/", "."},
      {"/r", "/r/sub/x.py", "sub/x.py"},
      {"/r", "/s/x.py", "../s/x.py"},
      {"/r/a", "/r/b/c/x.py", "../b/c/x.py"},
      {"/r", "/r/./a//b.py", "a/b.py"},
      {"/r", "rel/x.py", "rel/x.py"},  // not comparable: shown as given
      {"r", "r/x.py", "x.py"},
      {".", "./x.py", "x.py"},
      {"r", "/abs/x.py", "//abs/x.py"},  // the root directory, then its components
      {"/r",
       "/r/a\xFF"
       "b.py",
       "a\xEF\xBF\xBD"
       "b.py"},
      {"/r", "/r/\xE2\x82", "\xEF\xBF\xBD"},
      {"/r", "/r/\xC3\xA9/x.py", "\xC3\xA9/x.py"},
      {"/r", "/r/a/../b.py", "a/../b.py"},
      {"/r", "/r/a/b/", "a/b"},
      {"/r", "/rs/x.py", "../rs/x.py"},
      {"/r/", "/r/x.py", "x.py"},
      {"/r/./s", "/r/./s/x.py", "x.py"},
      {"/r/../s", "/r/../s/x.py", "x.py"},
      {"/r//s", "/r/s/x.py", "x.py"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(display_path(c.root, c.path), c.expected) << c.root << " " << c.path;
}

TEST(SourceLimits, Messages) {
  using Kind = SourceLimitError::Kind;
  // The value is the measured size or depth and appears first in the message; the limit after it
  // follows from the kind.
  const std::pair<SourceLimitError, const char*> cases[] = {
      {{Kind::SourceTooLarge, 4194305},
       "cannot analyze file: 4194305 bytes exceeds the 4194304-byte source limit"},
      {{Kind::BracketDepth, 97},
       "cannot analyze file: bracket nesting depth 97 exceeds the limit of 96"},
      {{Kind::IndentationDepth, 97},
       "cannot analyze file: indentation depth 97 exceeds the limit of 96"},
      {{Kind::PrefixOperatorRun, 65},
       "cannot analyze file: a run of 65 prefix operators exceeds the limit of 64"},
      {{Kind::LogicalLineTokens, 8193},
       "cannot analyze file: a logical line of 8193 tokens exceeds the limit of 8192"},
  };
  for (const auto& [error, message] : cases) EXPECT_EQ(error.message(), message);
}

class ReadSourceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time out of each other's files.
    dir_ = fs::temp_directory_path() / ("vesk-read-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left behind.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path write(const std::string& name, const std::string& bytes) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the path is handed out for reading.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }
  fs::path dir_;
};

TEST_F(ReadSourceFile, RegularFilesAndRefusals) {
  // The explicit length 8 keeps the zero byte and the 0xFF after it; without it the string would
  // end at "x = 1\n". Reading must return both unchanged, as nothing is decoded yet.
  const auto ok = write("a.py", std::string("x = 1\n\0\xFF", 8));
  EXPECT_EQ(read_source_file(ok).value(), std::string("x = 1\n\0\xFF", 8));
  EXPECT_EQ(read_regular_file(ok).value(), std::string("x = 1\n\0\xFF", 8));
  EXPECT_EQ(read_source_file(write("empty.py", "")).value(), "");

  fs::create_symlink(ok, dir_ / "link.py");
  EXPECT_EQ(read_source_file(dir_ / "link.py").value(), std::string("x = 1\n\0\xFF", 8));

  const auto missing = read_source_file(dir_ / "missing.py");
  EXPECT_EQ(missing.error(), "cannot read file: No such file or directory");
  EXPECT_FALSE(read_regular_file(dir_ / "missing.py").has_value());

  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling.py");
  EXPECT_EQ(read_source_file(dir_ / "dangling.py").error(),
            "cannot read file: No such file or directory");

  const std::string not_regular =
      "cannot read file: not a regular file (a directory, symlink target, socket, device, or FIFO "
      "cannot be "
      "analyzed)";
  fs::create_directories(dir_ / "x.py");
  EXPECT_EQ(read_source_file(dir_ / "x.py").error(), not_regular);
  // No process writes to this FIFO, so an ordinary blocking open for reading would hang the test
  // instead of failing it.
  ASSERT_EQ(::mkfifo((dir_ / "y.py").c_str(), 0644), 0);
  EXPECT_EQ(read_source_file(dir_ / "y.py").error(), not_regular);  // and does not block
  EXPECT_FALSE(read_regular_file(dir_ / "y.py").has_value());
  EXPECT_EQ(read_source_file("/dev/null").error(), not_regular);
}

TEST_F(ReadSourceFile, SizeLimit) {
  // The limit is inclusive: 4194304 bytes are read, one more is refused.
  const auto at_limit = write("big.py", std::string(4194304, 'x'));
  EXPECT_EQ(read_source_file(at_limit).value().size(), 4194304u);
  const auto over = write("bigger.py", std::string(4194305, 'x'));
  EXPECT_EQ(read_source_file(over).error(),
            "cannot analyze file: 4194305 bytes exceeds the 4194304-byte source limit");
  EXPECT_FALSE(read_regular_file(over).has_value());
}

// One buffer read through, largest file first: every read gives read_regular_file's answer,
// with no bytes left over from an earlier, longer file.
TEST_F(ReadSourceFile, ReusedBufferGivesTheSameBytesAndRefusals) {
  std::string large(300000, 'a');
  large[299999] = 'z';
  fs::create_directories(dir_ / "dir.py");
  ASSERT_EQ(::mkfifo((dir_ / "fifo.py").c_str(), 0644), 0);
  // Braced initializers run from left to right, so small.py is on disk when the last entry names
  // it again. That second read follows the largest files, where leftover bytes would show.
  const fs::path paths[] = {write("large.py", large),
                            write("small.py", std::string("x = 1\n\0\xFF", 8)),
                            write("empty.py", ""),
                            dir_ / "missing.py",
                            dir_ / "dir.py",
                            dir_ / "fifo.py",
                            write("limit.py", std::string(4194304, 'b')),
                            write("over.py", std::string(4194305, 'c')),
                            dir_ / "small.py"};
  ReadBuffer buffer;
  for (const auto& path : paths) {
    SCOPED_TRACE(path.filename().string());
    const auto expected = read_regular_file(path);
    const auto got = read_regular_file_into(path, buffer);
    ASSERT_EQ(got.has_value(), expected.has_value());
    if (got) {
      // Compared with == inside EXPECT_TRUE, so a mismatch does not print contents of up to
      // 4194304 bytes. The check comes before the next turn uses the buffer again.
      EXPECT_TRUE(*got == *expected);
    }
  }
}

TEST_F(ReadSourceFile, Unreadable) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const auto path = write("secret.py", "x\n");
  // Removing a file depends on the rights of its directory, so TearDown can still delete this one.
  fs::permissions(path, fs::perms::none);
  EXPECT_EQ(read_source_file(path).error(), "cannot read file: Permission denied");
  EXPECT_FALSE(read_regular_file(path).has_value());
}

}  // namespace
