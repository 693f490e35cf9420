#include "application/entry.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "knowledge/registry.hpp"

namespace vesk::application {
namespace {

// A pipe whose read end the test drains after the write.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    read_end = fds[0];
    write_end = fds[1];
  }
  ~Pipe() {
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
  }
  std::string drain() {
    ::close(write_end);
    write_end = -1;
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(read_end, buffer, sizeof buffer)) > 0) out.append(buffer, n);
    return out;
  }
};

Result<CommandOutcome, AppError> outcome(std::string out, std::optional<std::string> err,
                                         std::uint8_t code) {
  CommandOutcome result;
  result.stdout_text = std::move(out);
  result.stderr_text = std::move(err);
  result.exit_code = code;
  return result;
}

TEST(Entry, WritesStdoutThenStderrAndReturnsTheExitCode) {
  Pipe out, err;
  EXPECT_EQ(write_command_result(outcome("report\n", "summary\n", 1), out.write_end, err.write_end),
            1);
  EXPECT_EQ(out.drain(), "report\n");
  EXPECT_EQ(err.drain(), "summary\n");
}

TEST(Entry, EmptyAndAbsentTextsWriteNothing) {
  Pipe out, err;
  EXPECT_EQ(write_command_result(outcome("", std::nullopt, 0), out.write_end, err.write_end), 0);
  EXPECT_EQ(out.drain(), "");
  EXPECT_EQ(err.drain(), "");
}

TEST(Entry, AppErrorGoesToStderrWithExitCode2) {
  Pipe out, err;
  Result<CommandOutcome, AppError> error = make_err(AppError::message("unknown rule: mlc999"));
  EXPECT_EQ(write_command_result(error, out.write_end, err.write_end), 2);
  EXPECT_EQ(out.drain(), "");
  EXPECT_EQ(err.drain(), "vesk: error: unknown rule: mlc999\n");
}

TEST(Entry, FailedStdoutWriteIsAnInternalFailure) {
  Pipe err;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  ::close(fds[1]);  // fds[1] is now a closed descriptor
  EXPECT_EQ(write_command_result(outcome("report\n", "summary\n", 0), fds[1], err.write_end), 101);
  EXPECT_EQ(err.drain(), "failed printing to stdout: Bad file descriptor\n");
}

// A reader that has gone (stdout's, stderr's, or stdout's while the baseline went there) ends
// the run without a word.
TEST(Entry, ClosedPipeEndsQuietly) {
  std::signal(SIGPIPE, SIG_IGN);
  {
    Pipe out, err;
    ::close(out.read_end);
    out.read_end = -1;
    EXPECT_EQ(
        write_command_result(outcome("report\n", "summary\n", 1), out.write_end, err.write_end),
        kReaderGone);
    EXPECT_EQ(err.drain(), "");
  }
  {
    Pipe out, err;
    ::close(err.read_end);
    err.read_end = -1;
    EXPECT_EQ(
        write_command_result(outcome("report\n", "summary\n", 1), out.write_end, err.write_end),
        kReaderGone);
    EXPECT_EQ(out.drain(), "report\n");
  }
  {
    Pipe out, err;
    const Result<CommandOutcome, AppError> closed = make_err(AppError(AppError::OutputClosed{}));
    EXPECT_EQ(write_command_result(closed, out.write_end, err.write_end), kReaderGone);
    EXPECT_EQ(out.drain(), "");
    EXPECT_EQ(err.drain(), "");
  }
}

// A streamed document follows the text, and a refused piece stops the writer: nothing more is
// made for a reader that has gone.
TEST(Entry, StreamedStdoutFollowsTheTextAndStopsAtAFailedWrite) {
  const auto streamed = [](int* pieces_made, std::string head) {
    CommandOutcome result;
    result.stdout_text = std::move(head);
    result.stdout_writer = [pieces_made](util::TextSink sink) -> std::optional<AppError> {
      for (int i = 0; i < 3; ++i) {
        ++*pieces_made;
        if (!sink("piece\n")) break;
      }
      return std::nullopt;
    };
    return Result<CommandOutcome, AppError>(std::move(result));
  };
  {
    int made = 0;
    Pipe out, err;
    EXPECT_EQ(write_command_result(streamed(&made, "head\n"), out.write_end, err.write_end), 0);
    EXPECT_EQ(out.drain(), "head\npiece\npiece\npiece\n");
    EXPECT_EQ(err.drain(), "");
  }
  {
    std::signal(SIGPIPE, SIG_IGN);
    int made = 0;
    Pipe out, err;
    ::close(out.read_end);
    out.read_end = -1;
    EXPECT_EQ(write_command_result(streamed(&made, ""), out.write_end, err.write_end),
              kReaderGone);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(err.drain(), "");
  }
}

// A streamed document that cannot be made whole ends with its error and exit code 2 after the
// part already written.
TEST(Entry, StreamedStdoutThatCannotBeMadeEndsWithItsError) {
  CommandOutcome result;
  result.stdout_writer = [](util::TextSink sink) -> std::optional<AppError> {
    (void)sink("{\n");
    return AppError::message("cannot read back the static facts held in a temporary file");
  };
  Pipe out, err;
  EXPECT_EQ(write_command_result(std::move(result), out.write_end, err.write_end), 2);
  EXPECT_EQ(out.drain(), "{\n");
  EXPECT_EQ(err.drain(),
            "vesk: error: cannot read back the static facts held in a temporary file\n");
}

// Work after the report runs once the report and the standard-error text are written (both
// reached their pipes before it began), and its text follows on standard error; a report that
// cannot be written does not skip it.
TEST(Entry, WorkAfterStdoutFollowsTheReport) {
  const auto later = [](std::string* seen, const int* out_read, const int* err_read) {
    CommandOutcome result;
    result.stdout_text = "report\n";
    result.stderr_text = "summary\n";
    result.exit_code = 1;
    result.after_stdout = [seen, out_read, err_read]() -> std::optional<std::string> {
      *seen = "ran:";
      for (const int* fd : {out_read, err_read}) {
        char buffer[64];
        const ssize_t n = *fd >= 0 ? ::read(*fd, buffer, sizeof buffer) : 0;
        if (n > 0) seen->append(buffer, static_cast<std::size_t>(n));
      }
      return "warning\n";
    };
    return Result<CommandOutcome, AppError>(std::move(result));
  };
  {
    Pipe out, err;
    std::string seen;
    EXPECT_EQ(write_command_result(later(&seen, &out.read_end, &err.read_end), out.write_end,
                                   err.write_end),
              1);
    EXPECT_EQ(seen, "ran:report\nsummary\n");
    EXPECT_EQ(err.drain(), "warning\n");
  }
  {
    std::signal(SIGPIPE, SIG_IGN);
    Pipe out, err;
    ::close(out.read_end);
    out.read_end = -1;
    std::string seen;
    const int no_read = -1;
    EXPECT_EQ(
        write_command_result(later(&seen, &out.read_end, &no_read), out.write_end, err.write_end),
        kReaderGone);
    EXPECT_EQ(seen, "ran:");
    EXPECT_EQ(err.drain(), "");
  }
}

TEST(EntryDeathTest, FailedAllocationEndsWithAMessageAndExitCode2) {
#ifdef VESK_SANITIZED
  GTEST_SKIP() << "the sanitizers report a failed allocation themselves";
#endif
  EXPECT_EXIT(
      {
        install_out_of_memory_handler();
        // More than any machine has: the allocator cannot meet it.
        volatile std::size_t size = std::size_t{1} << 60;
        void* p = ::operator new(size);
        ::operator delete(p);
      },
      ::testing::ExitedWithCode(2), "^vesk: error: out of memory\n$");
}

// One that nothing catches, thrown on another thread, ends the same way.
TEST(EntryDeathTest, UncaughtBadAllocEndsWithAMessageAndExitCode2) {
  EXPECT_EXIT(
      {
        install_out_of_memory_handler();
        std::thread([] { throw std::bad_alloc(); }).join();
      },
      ::testing::ExitedWithCode(2), "^vesk: error: out of memory\n$");
}

TEST(Entry, AppErrorDisplayTexts) {
  EXPECT_EQ(AppError::io("dir/base\xFF.json", std::make_error_code(std::errc::permission_denied))
                .display(),
            "io error on dir/base\xEF\xBF\xBD.json: Permission denied");
  EXPECT_EQ(AppError::config("invalid pyproject.toml at x: y").display(),
            "invalid pyproject.toml at x: y");
  const knowledge::KnowledgeProfileError unknown{
      knowledge::KnowledgeProfileError::Unknown{"nope", "upstream_0_20"}};
  EXPECT_EQ(AppError::knowledge_profile(unknown).display(), unknown.fmt());
}

}  // namespace
}  // namespace vesk::application
