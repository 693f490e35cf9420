#pragma once

// One whole `vesk check` in a child process of its own, measured from outside by the operating
// system's accounting: the benchmarks that time how a check grows share it.

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "application/entry.hpp"
#include "util/pool.hpp"

namespace vesk::bench {

struct Run {
  double wall_ms = 0;
  double cpu_ms = 0;
  double peak_mb = 0;
  int exit_code = -1;
};

// `vesk check . --format json` and `extra` in `dir`, in a child process with `threads` workers
// (0: one a core), its output dropped; `binary` names another executable to run, if any.
inline Run check_in_child(const std::filesystem::path& dir, std::size_t threads,
                          const std::vector<std::string>& extra, const std::string& binary = {}) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    std::exit(2);
  }
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 || chdir(dir.c_str()) != 0) _exit(3);
    std::vector<std::string> args = {"vesk", "check", ".", "--format", "json"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (!binary.empty()) {
      if (threads > 0) {
        // Its pool takes one worker a processor it may run on.
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) _exit(4);
        cpu_set_t held;
        CPU_ZERO(&held);
        std::size_t taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < threads; ++cpu) {
          if (!CPU_ISSET(cpu, &allowed)) continue;
          CPU_SET(cpu, &held);
          ++taken;
        }
        if (sched_setaffinity(0, sizeof held, &held) != 0) _exit(4);
      }
      execv(binary.c_str(), argv.data());
      _exit(4);
    }
    vesk::util::init_worker_pool(threads);
    _exit(vesk::application::process_main(static_cast<int>(args.size()), argv.data()));
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  Run run;
  run.wall_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  run.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
  run.peak_mb = double(usage.ru_maxrss) / 1024.0;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace vesk::bench
