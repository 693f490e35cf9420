#include "application/entry.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "application/cli.hpp"
#include "application/dispatch.hpp"
#include "util/control_escape.hpp"
#include "util/file_write.hpp"
#include "util/pool.hpp"
#include "util/prefault.hpp"
#include "util/stack.hpp"

#if __has_include(<mimalloc.h>)
#include <mimalloc.h>
// Weak: only executables that link the allocator have it.
#pragma weak mi_register_error
#define VESK_HAS_MIMALLOC_ERRORS 1
#endif

namespace vesk::application {

namespace {

using util::write_all;

constexpr std::size_t kMainStackBytes = util::kThreadStackBytes;
constexpr int kInternalFailure = 101;

// Reports a failed console write. The report itself may fail too; the exit code says enough.
// A reader that has gone wants nothing more, not even the reason.
int write_failure(std::string_view stream, std::error_code error, int stderr_fd) {
  if (error == std::errc::broken_pipe) return kReaderGone;
  (void)write_all(stderr_fd, fmt::format("failed printing to {}: {}\n", stream, error.message()));
  return kInternalFailure;
}

// Standard error carries texts from the command line, the configuration, the baseline and the
// analysed files: whatever path led them here, no control character and no bidirectional control
// reaches the terminal or a CI log. Tabs and line feeds stay, for multi-line snippets.
std::string terminal_text(std::string_view text) { return util::escape_control_characters(text); }

int run_program(const std::vector<std::string>& args) {
  ParseResult parsed = parse_command_line(args);
  if (auto* early = std::get_if<EarlyExit>(&parsed)) {
    const int fd = early->to_stdout ? STDOUT_FILENO : STDERR_FILENO;
    if (auto ec = write_all(fd, early->to_stdout ? early->text : terminal_text(early->text))) {
      return write_failure(early->to_stdout ? "stdout" : "stderr", ec, STDERR_FILENO);
    }
    return early->exit_code;
  }
  auto result = run(std::move(std::get<Cli>(parsed)));
  return write_command_result(result, STDOUT_FILENO, STDERR_FILENO);
}

// A standard descriptor that the process was started without (as with `>&-`) gets a stand-in
// opened for the other direction: no file the program opens later can take its number and
// receive the report, and writing the report still fails (EBADF), as it must.
void reserve_closed_standard_fds() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int stand_in = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (stand_in >= 0 && stand_in != fd) {
      ::dup2(stand_in, fd);
      ::close(stand_in);
    }
  }
}

struct ThreadJob {
  const std::vector<std::string>* args;
  int exit_code;
};

// Whether the main thread's stack may grow to the program's stack size, its limit raised to
// that where it is lower and the hard limit allows.
bool own_stack_suffices() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_STACK, &limit) != 0) return false;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= kMainStackBytes) return true;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < kMainStackBytes) return false;
  limit.rlim_cur = kMainStackBytes;
  return ::setrlimit(RLIMIT_STACK, &limit) == 0;
}

void* thread_body(void* raw) {
  auto* job = static_cast<ThreadJob*>(raw);
  job->exit_code = run_program(*job->args);
  return nullptr;
}

void out_of_memory() {
  constexpr std::string_view kMessage = "vesk: error: out of memory\n";
  (void)write_all(STDERR_FILENO, kMessage);
  std::_Exit(2);
}

// The allocator's own report of a request it cannot meet. Its `new` does not see the handler
// above (it asks a stand-in of its own, which has none) and would abort without a word.
[[maybe_unused]] void allocator_error(int error, void*) {
  if (error == ENOMEM || error == EOVERFLOW) out_of_memory();
}

// A `std::bad_alloc` that nothing catches (one thrown by a library, or carried from a worker
// thread to the one waiting for it) is the same failure.
std::terminate_handler g_previous_terminate = nullptr;

[[noreturn]] void terminate_on_bad_alloc() {
  if (const std::exception_ptr thrown = std::current_exception()) {
    try {
      std::rethrow_exception(thrown);
    } catch (const std::bad_alloc&) {
      out_of_memory();
    } catch (...) {
    }
  }
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

}  // namespace

void install_out_of_memory_handler() {
  std::set_new_handler(out_of_memory);
  const std::terminate_handler previous = std::set_terminate(terminate_on_bad_alloc);
  if (previous != terminate_on_bad_alloc) g_previous_terminate = previous;
#ifdef VESK_HAS_MIMALLOC_ERRORS
  if (&mi_register_error != nullptr) mi_register_error(allocator_error, nullptr);
#endif
}

namespace {

int write_error(const AppError& error, int stderr_fd) {
  if (std::holds_alternative<AppError::OutputClosed>(error.value)) return kReaderGone;
  std::string text = fmt::format("vesk: error: {}\n", error.display());
  if (error.hint) text += fmt::format("vesk: hint: {}\n", *error.hint);
  if (auto ec = write_all(stderr_fd, terminal_text(text))) {
    return write_failure("stderr", ec, stderr_fd);
  }
  return 2;
}

}  // namespace

int write_command_result(const Result<CommandOutcome, AppError>& result, int stdout_fd,
                         int stderr_fd) {
  if (!result.ok()) return write_error(result.error(), stderr_fd);
  const CommandOutcome& outcome = result.value();
  std::error_code failed = write_all(stdout_fd, outcome.stdout_text);
  std::optional<AppError> error;
  if (!failed && outcome.stdout_writer) {
    error = outcome.stdout_writer([&](std::string_view piece) {
      failed = write_all(stdout_fd, piece);
      return !failed;
    });
  }
  std::error_code stderr_failed;
  if (!failed && !error && outcome.stderr_text) {
    stderr_failed = write_all(stderr_fd, terminal_text(*outcome.stderr_text));
  }
  const std::optional<std::string> later =
      outcome.after_stdout ? outcome.after_stdout() : std::nullopt;
  if (failed) return write_failure("stdout", failed, stderr_fd);
  // What was written already stays: the error and its exit code say the document is cut.
  if (error) return write_error(*error, stderr_fd);
  if (!stderr_failed && later) stderr_failed = write_all(stderr_fd, terminal_text(*later));
  if (stderr_failed) return write_failure("stderr", stderr_failed, stderr_fd);
  return outcome.exit_code;
}

int process_main(int argc, char** argv) {
  install_out_of_memory_handler();
  util::retain_freed_pages();
  const bool huge_pages = util::allocate_in_huge_pages();
  util::leave_memory_to_exit();
  util::let_work_size_pool();
  // A closed pipe surfaces as a failed write, so the run decides how to end: a reader that has
  // gone ends it below, once every step of the run (the cache among them) has finished.
  std::signal(SIGPIPE, SIG_IGN);
  // Likewise a write past the file-size limit: the cache then fails with EFBIG like any other
  // write error and the run goes on without it.
  std::signal(SIGXFSZ, SIG_IGN);
  reserve_closed_standard_fds();

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  // The process's own stack grows as it is used, so it takes address space only as deep as the
  // run goes (a cap on it leaves room for the heap): where its limit can be raised far enough,
  // the program runs there. Otherwise, and where the huge-page area is made, on a thread whose
  // whole stack is reserved at once: the main thread's heap began before the area and goes on
  // filling memory the system gave in small pages, which costs a run some 4% of its time, while
  // a new thread's heap starts in the area.
  ThreadJob job{&args, 0};
  bool started = false;
  if (huge_pages || !own_stack_suffices()) {
    pthread_attr_t attr;
    pthread_t thread;
    if (pthread_attr_init(&attr) == 0) {
      if (pthread_attr_setstacksize(&attr, kMainStackBytes) == 0 &&
          pthread_create(&thread, &attr, thread_body, &job) == 0) {
        started = true;
      }
      pthread_attr_destroy(&attr);
    }
    if (started) pthread_join(thread, nullptr);
  }
  if (!started) {
    // A thread that could not start leaves the process's own stack, raised as far as it may be.
    if (huge_pages) own_stack_suffices();
    job.exit_code = run_program(args);
  }
  if (job.exit_code == kReaderGone) {
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
  }
  return job.exit_code;
}

}  // namespace vesk::application
