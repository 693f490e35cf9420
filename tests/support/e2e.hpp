#pragma once

// End-to-end test support: run the real vesk binary (VESK_BINARY) and capture what it prints,
// and make throw-away project directories.
//
//   vesk::testing::TempProject project({{"scene.py", "from manim import *\n"}});
//   auto r = vesk::testing::run_vesk({"check", "."}, {.cwd = project.root()});
//   EXPECT_EQ(r.exit_code, 0);
//
// The child's environment is the test's own with NO_COLOR and COLUMNS removed (so results do
// not depend on the developer's shell), then RunOptions::env applied.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/build_paths.hpp"

extern char** environ;

namespace vesk::testing {

struct RunResult {
  std::string out;
  std::string err;
  int exit_code = -1;  // the exit status, or 128 + the signal number when killed by a signal
};

// A table row's expected run.
struct Expect {
  std::string out;
  std::string err;
  int exit_code;
};

inline void expect_run(const RunResult& r, const Expect& e) {
  EXPECT_EQ(r.out, e.out);
  EXPECT_EQ(r.err, e.err);
  EXPECT_EQ(r.exit_code, e.exit_code);
}

struct RunOptions {
  std::filesystem::path cwd{};                              // empty: the test's own directory
  std::map<std::string, std::optional<std::string>> env{};  // a value sets, nullopt removes
  std::optional<std::string> stdin_text{};                  // absent: /dev/null
  bool stdout_terminal = false;  // standard output is a pseudo-terminal (raw mode)
  bool close_stdout = false;     // standard output closed, as with `>&-`
  // Standard output a non-blocking pipe (as Node.js hands it over), read slowly: the reader
  // pauses after its first read, so the pipe fills.
  bool nonblocking_stdout = false;
  // Standard output a pipe whose reader has gone, as once `| head -1` has its line.
  bool stdout_reader_gone = false;
  // The largest file the child may write, as with `ulimit -f` (its signal at the default).
  std::optional<rlim_t> file_size_limit{};
  // The child's address space in bytes, as with `ulimit -v`.
  std::optional<rlim_t> address_space_limit{};
  // The most processes (threads included) the child's user may have, as with `ulimit -u`.
  std::optional<rlim_t> process_limit{};
  // The most files the child may hold open, as with `ulimit -n`.
  std::optional<rlim_t> open_file_limit{};
  // Called once, when standard output first has bytes to read and before any is read. The pipe
  // then holds one page, so a child writing more than three pages at once is still in its write.
  std::function<void()> at_first_output{};
};

namespace detail {

[[noreturn]] inline void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

inline std::vector<std::string> child_environment(const RunOptions& options) {
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    const auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    env[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
  }
  env.erase("NO_COLOR");
  env.erase("COLUMNS");
  for (const auto& [name, value] : options.env) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

inline std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace detail

// Runs `binary` with `args` and waits for it; throws std::runtime_error when the process
// cannot be started.
inline RunResult run_program(const std::string& binary, const std::vector<std::string>& args,
                             const RunOptions& options = {}) {
  std::vector<std::string> argv_texts{binary};
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  std::vector<std::string> env_texts = detail::child_environment(options);
  std::vector<char*> argv = detail::c_strings(argv_texts);
  std::vector<char*> envp = detail::c_strings(env_texts);
  const std::string cwd = options.cwd.string();

  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  int in_pipe[2] = {-1, -1};
  int out_read = -1;   // where the parent reads standard output
  int out_child = -1;  // what the child gets as standard output
  if (options.stdout_terminal) {
    out_read = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (out_read < 0 || ::grantpt(out_read) != 0 || ::unlockpt(out_read) != 0) {
      detail::fail("cannot open a pseudo-terminal");
    }
    out_child = ::open(::ptsname(out_read), O_RDWR | O_NOCTTY);
    if (out_child < 0) detail::fail("cannot open the pseudo-terminal's other side");
    termios raw{};
    ::tcgetattr(out_child, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(out_child, TCSANOW, &raw);
  } else if (!options.close_stdout) {
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) detail::fail("pipe");
    out_read = out_pipe[0];
    out_child = out_pipe[1];
    if (options.at_first_output && ::fcntl(out_read, F_SETPIPE_SZ, 4096) < 0) {
      detail::fail("F_SETPIPE_SZ");
    }
    if (options.stdout_reader_gone) {
      ::close(out_read);
      out_read = -1;
    }
  }
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) detail::fail("pipe");
  if (options.stdin_text && ::pipe2(in_pipe, O_CLOEXEC) != 0) detail::fail("pipe");
  const int dev_null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

  // Writing to a child that has already exited must not kill the test.
  ::signal(SIGPIPE, SIG_IGN);
  const pid_t pid = ::fork();
  if (pid < 0) detail::fail("fork");
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(options.stdin_text ? in_pipe[0] : dev_null, STDIN_FILENO);
    if (options.close_stdout) {
      ::close(STDOUT_FILENO);
    } else {
      ::dup2(out_child, STDOUT_FILENO);
      if (options.nonblocking_stdout) ::fcntl(STDOUT_FILENO, F_SETFL, O_NONBLOCK);
    }
    ::dup2(err_pipe[1], STDERR_FILENO);
    if (options.file_size_limit) {
      ::signal(SIGXFSZ, SIG_DFL);
      const rlimit limit{*options.file_size_limit, *options.file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
    }
    if (options.address_space_limit) {
      const rlimit limit{*options.address_space_limit, *options.address_space_limit};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(127);
    }
    if (options.process_limit) {
      const rlimit limit{*options.process_limit, *options.process_limit};
      if (::setrlimit(RLIMIT_NPROC, &limit) != 0) ::_exit(127);
    }
    if (options.open_file_limit) {
      const rlimit limit{*options.open_file_limit, *options.open_file_limit};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(127);
    }
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }

  if (out_child >= 0) ::close(out_child);
  ::close(err_pipe[1]);
  ::close(dev_null);
  int in_write = -1;
  if (options.stdin_text) {
    ::close(in_pipe[0]);
    in_write = in_pipe[1];
    ::fcntl(in_write, F_SETFL, O_NONBLOCK);
  }

  RunResult result;
  std::string_view pending = options.stdin_text ? std::string_view(*options.stdin_text) : "";
  if (in_write >= 0 && pending.empty()) {
    ::close(in_write);
    in_write = -1;
  }
  char buffer[65536];
  bool paused = false;
  bool output_seen = false;
  while (out_read >= 0 || err_pipe[0] >= 0 || in_write >= 0) {
    pollfd fds[3];
    nfds_t count = 0;
    if (out_read >= 0) fds[count++] = {out_read, POLLIN, 0};
    if (err_pipe[0] >= 0) fds[count++] = {err_pipe[0], POLLIN, 0};
    if (in_write >= 0) fds[count++] = {in_write, POLLOUT, 0};
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      detail::fail("poll");
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      const int fd = fds[i].fd;
      if (fd == in_write) {
        const ssize_t n = ::write(fd, pending.data(), pending.size());
        if (n > 0) pending.remove_prefix(static_cast<std::size_t>(n));
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || pending.empty()) {
          ::close(in_write);
          in_write = -1;
        }
        continue;
      }
      if (fd == out_read && !output_seen) {
        output_seen = true;
        if (options.at_first_output) options.at_first_output();
      }
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {  // end of file; a pseudo-terminal reports EIO once the child is gone
        ::close(fd);
        (fd == out_read ? out_read : err_pipe[0]) = -1;
        continue;
      }
      (fd == out_read ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      if (fd == out_read && options.nonblocking_stdout && !paused) {
        paused = true;
        ::usleep(200000);
      }
    }
  }

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) detail::fail("waitpid");
  }
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// Runs the vesk binary under test.
inline RunResult run_vesk(const std::vector<std::string>& args, const RunOptions& options = {}) {
  return run_program(VESK_BINARY, args, options);
}

// A fresh directory under the system temp directory, removed with everything in it when the
// object goes. It holds an empty pyproject.toml unless `with_pyproject` is false or `files`
// brings its own, so that no configuration further up is found. Files are given as
// {"relative/path", "content"} pairs; more can be added with write().
class TempProject {
 public:
  using Files = std::initializer_list<std::pair<std::string_view, std::string_view>>;

  explicit TempProject(Files files = {}, bool with_pyproject = true) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vesk-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) detail::fail("mkdtemp");
    root_ = std::filesystem::canonical(pattern);
    if (with_pyproject) write("pyproject.toml", "");
    for (const auto& [relative, content] : files) write(relative, content);
  }
  ~TempProject() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempProject(const TempProject&) = delete;
  TempProject& operator=(const TempProject&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path path(const std::string& relative) const { return root_ / relative; }

  // Writes `content` byte for byte to the file at `relative` (a "/"-separated path), creating
  // its directories.
  void write(std::string_view relative, std::string_view content) const {
    const auto file = root_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!stream) throw std::runtime_error("cannot write " + file.string());
  }

  std::string read(const std::string& relative) const {
    std::ifstream stream(root_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
  }

 private:
  std::filesystem::path root_;
};

// A chain of `depth` directories named `name` below `root` holding `file`, made and removed
// through descriptors, since its paths pass the system's path limit.
class DeepChain {
 public:
  DeepChain(const std::filesystem::path& root, int depth, const std::string& name,
            const std::string& file, const std::string& content)
      : depth_(depth), name_(name), file_(file) {
    fds_.push_back(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int i = 0; i < depth; ++i) {
      ::mkdirat(fds_.back(), name.c_str(), 0755);
      fds_.push_back(::openat(fds_.back(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    const int fd = ::openat(fds_.back(), file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
  }
  ~DeepChain() {
    ::unlinkat(fds_.back(), file_.c_str(), 0);
    for (int i = depth_; i > 0; --i) {
      ::close(fds_[static_cast<std::size_t>(i)]);
      ::unlinkat(fds_[static_cast<std::size_t>(i) - 1], name_.c_str(), AT_REMOVEDIR);
    }
    ::close(fds_.front());
  }
  DeepChain(const DeepChain&) = delete;
  DeepChain& operator=(const DeepChain&) = delete;

 private:
  int depth_;
  std::string name_;
  std::string file_;
  std::vector<int> fds_;
};

}  // namespace vesk::testing
