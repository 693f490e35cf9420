// The executable runs on mimalloc, not on the C library's allocator; when memory or threads run
// short it says so, or makes do, instead of aborting.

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
  const TempProject project({{"scene.py", long_scene()}});
  for (const char* command : {"check", "static-facts"}) {
    SCOPED_TRACE(command);
    const auto r = run_vesk({command, "."},
                            {.cwd = project.root(), .address_space_limit = 160 * kMiB});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vesk: error: out of memory\n");
    EXPECT_EQ(r.exit_code, 2);
  }
}

// Under an address-space cap the worker pool cannot start a thread for every CPU: it starts
// fewer, and the report is the same.
TEST(Allocator, ThreadsThatCannotStartAreDoneWithout) {
#ifdef VESK_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the cap";
#endif
  const TempProject project({{"a.py", "from manim import *\nclass A(Scene):\n"
                                      "    def construct(self):\n        self.add(Dot())\n"}});
  const auto free = run_vesk({"check", "--no-cache", "."}, {.cwd = project.root()});
  for (const rlim_t cap : {rlim_t{900}, rlim_t{1300}, rlim_t{2048}}) {
    SCOPED_TRACE(cap);
    const auto r = run_vesk({"check", "--no-cache", "."},
                            {.cwd = project.root(), .address_space_limit = cap * kMiB});
    EXPECT_EQ(r.out, free.out);
    EXPECT_EQ(r.err, free.err);
    EXPECT_EQ(r.exit_code, free.exit_code);
  }
}

}  // namespace
