// The executable runs on mimalloc, not on the C library's allocator; when memory runs short it
// says so instead of aborting.

#include "support/e2e.hpp"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
