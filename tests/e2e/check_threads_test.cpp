// `vesk check` prints the same bytes whether the worker pool has one thread or eight: the pool
// sizes itself from the CPUs the process may run on, which taskset limits.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/scene_project.hpp"
#include "support/e2e.hpp"

namespace vesk::testing {
namespace {

namespace fs = std::filesystem;

// Each test probes this path with access and skips when it cannot be executed, so a machine
// without taskset reports a skip and not a failure.
constexpr const char* kTaskset = "/usr/bin/taskset";

// Builds the line `taskset -c <cpus> <binary> check <args>`. taskset sets the CPU mask and then
// becomes the command, so the exit code and texts in the result are those of the check.
RunResult check_on_cpus(const std::string& cpus, const std::vector<std::string>& args,
                        const fs::path& cwd) {
  std::vector<std::string> full{"-c", cpus, VESK_BINARY, "check"};
  full.insert(full.end(), args.begin(), args.end());
  return run_program(kTaskset, full, {.cwd = cwd});
}

void expect_same_on_one_and_eight(const fs::path& project) {
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  // CPU ranges are inclusive and start at 0: 16 CPUs give "0-7", 4 give "0-3". With a single CPU
  // the range is "0-0" and both runs have the same mask.
  const std::string eight = "0-" + std::to_string(online >= 8 ? 7 : online - 1);
  const std::vector<std::vector<std::string>> runs = {
      {"--format", "json", "--statistics", "--analysis-summary"},
      {"--format", "concise", "--select", "MLC", "--select", "MLR", "--select", "MLP", "--select",
       "MLD"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args[1]);
    const RunResult one = check_on_cpus("0", args, project);
    const RunResult many = check_on_cpus(eight, args, project);
    // Two runs that both stop with the same error would also compare equal, so the code must be 0
    // or 1 first.
    EXPECT_TRUE(one.exit_code == 0 || one.exit_code == 1) << one.err;
    EXPECT_EQ(one.exit_code, many.exit_code);
    EXPECT_EQ(one.out, many.out);
    EXPECT_EQ(one.err, many.err);
    EXPECT_FALSE(one.out.empty());
  }
}

TEST(CheckThreads, RuleFixturesGiveTheSameReportOnOneThreadAndEight) {
  if (::access(kTaskset, X_OK) != 0) GTEST_SKIP() << "no taskset";
  const TempProject project;
  fs::copy(fs::path(VESK_SOURCE_DIR) / "tests/rules/fixtures", project.root() / "fixtures",
           fs::copy_options::recursive);
  expect_same_on_one_and_eight(project.root());
}

TEST(CheckThreads, GeneratedScenesGiveTheSameReportOnOneThreadAndEight) {
  if (::access(kTaskset, X_OK) != 0) GTEST_SKIP() << "no taskset";
  const TempProject project({}, false);
  bench::write_scene_project(project.root(), {.scenes = 60, .statements = 150});
  expect_same_on_one_and_eight(project.root());
}

}  // namespace
}  // namespace vesk::testing
