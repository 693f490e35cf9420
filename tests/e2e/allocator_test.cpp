// The executable runs on mimalloc, not on the C library's allocator; when memory or threads run
// short it says so, or makes do, instead of aborting.

#include "support/e2e.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using vesk::testing::run_vesk;
using vesk::testing::TempProject;

TEST(Allocator, MimallocServesTheProcess) {
#ifdef VESK_SANITIZED
  GTEST_SKIP() << "the sanitizers' allocator serves a sanitized build";
#endif
  const auto r = run_vesk({"rules"}, {.env = {{"MIMALLOC_VERBOSE", "1"}}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.err.find("mimalloc: process init"), std::string::npos) << r.err;
}

constexpr rlim_t kMiB = 1024 * 1024;

// A scene that needs a few hundred megabytes to analyse.
std::string long_scene() {
  std::string scene =
      "from manim import *\nclass A(Scene):\n    def construct(self):\n        d = Dot()\n";
  for (int i = 0; i < 16000; ++i) scene += "        self.play(d.animate.shift(RIGHT))\n";
  return scene;
}

TEST(Allocator, RunningOutOfMemoryIsAnError) {
#ifdef VESK_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the cap";
#endif
  if (::access("/usr/bin/taskset", X_OK) != 0) GTEST_SKIP() << "no taskset";
  const TempProject project({{"scene.py", long_scene()}});
  for (const char* command : {"check", "static-facts"}) {
    SCOPED_TRACE(command);
    // On one CPU: the worker pool starts no thread of its own.
    const auto r = vesk::testing::run_program(
        "/usr/bin/taskset", {"-c", "0", VESK_BINARY, command, "."},
        {.cwd = project.root(), .address_space_limit = 160 * kMiB});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vesk: error: out of memory\n");
    EXPECT_EQ(r.exit_code, 2);
  }
}

// Under a tight address-space cap a small run either finishes as it does unlimited or says it
// ran out of memory, even before `main`; from 100 MiB on it finishes, whatever room the stacks
// and the worker pool would want.
TEST(Allocator, SmallRunsFitUnderTightCaps) {
#ifdef VESK_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the cap";
#endif
  const TempProject project({{"a.py", "from manim import *\nclass A(Scene):\n"
                                      "    def construct(self):\n        d = Dot()\n"
                                      "        self.play(FadeIn(d))\n"}});
  const std::vector<std::string> check = {"check", "--no-cache", "--format", "concise", "."};
  const auto unlimited_check = run_vesk(check, {.cwd = project.root()});
  const auto unlimited_version = run_vesk({"--version"});
  ASSERT_EQ(unlimited_check.exit_code, 0) << unlimited_check.err;
  ASSERT_EQ(unlimited_version.exit_code, 0);
  for (const rlim_t mib : {50, 60, 70, 80, 100, 150, 300, 450, 590, 620, 650, 1150, 1200}) {
    SCOPED_TRACE(std::to_string(mib) + " MiB");
    const vesk::testing::RunOptions capped{.cwd = project.root(),
                                           .address_space_limit = mib * kMiB};
    for (const auto& [args, unlimited] :
         {std::pair{std::vector<std::string>{"--version"}, &unlimited_version},
          std::pair{check, &unlimited_check}}) {
      SCOPED_TRACE(args.front());
      const auto r = run_vesk(args, capped);
      if (mib < 100 && r.exit_code == 2) {
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "vesk: error: out of memory\n");
        continue;
      }
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.out, unlimited->out);
      EXPECT_EQ(r.err, unlimited->err);
    }
  }
}

// Under an address-space cap or a limit on processes the worker pool cannot start a thread for
// every CPU: the run makes do with fewer and prints the report it prints unlimited, or, with too
// little memory for the analysis, the out-of-memory error; it never aborts.
TEST(Allocator, ThreadsThatCannotStartAreDoneWithout) {
#ifdef VESK_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the cap";
#endif
  if (::access("/usr/bin/taskset", X_OK) != 0) GTEST_SKIP() << "no taskset";
  const TempProject project({{"a.py", "from manim import *\nclass A(Scene):\n"
                                      "    def construct(self):\n        d = Dot()\n"
                                      "        self.add(d)\n"
                                      "        self.play(d.animate.shift(RIGHT))\n"}});
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  const std::string cpus = "0-" + std::to_string(online >= 8 ? 7 : online - 1);
  const auto run = [&](vesk::testing::RunOptions options) {
    options.cwd = project.root();
    return vesk::testing::run_program(
        "/usr/bin/taskset", {"-c", cpus, VESK_BINARY, "check", "--no-cache", "."}, options);
  };
  const auto unlimited = run({});
  ASSERT_EQ(unlimited.exit_code, 0) << unlimited.err;
  struct Case {
    const char* name;
    vesk::testing::RunOptions options;
  };
  std::vector<Case> cases;
  for (const rlim_t mib : {300, 500, 800, 1200, 1600}) {
    cases.push_back({"address space", {.address_space_limit = mib * kMiB}});
  }
  // A limit on processes binds only a user without the privilege to pass it.
  if (::geteuid() != 0) {
    cases.push_back({"processes", {.process_limit = 1}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " +
                 std::to_string(c.options.address_space_limit.value_or(0) / kMiB));
    const auto r = run(c.options);
    if (r.exit_code == 2) {
      EXPECT_EQ(r.err, "vesk: error: out of memory\n");
    } else {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.out, unlimited.out);
      EXPECT_EQ(r.err, "");
    }
  }
}

}  // namespace
