// The developer scripts a newcomer runs first.

#include <string>

#include <gtest/gtest.h>

#include "support/e2e.hpp"

namespace vesk::testing {
namespace {

// A first build takes minutes and prints nothing of its own, so the script says so on stderr
// before it starts, and standard output stays the tool's. The build is stopped as soon as the
// line is seen.
TEST(VeskScript, FirstBuildSaysSoOnStderrBeforeItStarts) {
  TempProject scratch({}, false);
  const std::string script = std::string(VESK_SOURCE_DIR) + "/scripts/vesk";
  const std::string shell =
      "setsid \"$0\" --version >\"$1/out\" 2>\"$1/err\" & pid=$!\n"
      "for _ in $(seq 1200); do [ -s \"$1/err\" ] && break; sleep 0.05; done\n"
      "kill -TERM -- -\"$pid\" 2>/dev/null; wait \"$pid\" 2>/dev/null\n"
      "head -n 1 \"$1/err\"; echo \"stdout bytes: $(wc -c <\"$1/out\")\"\n";
  const auto r = run_program(
      "/bin/bash", {"-c", shell, script, scratch.root().string()},
      {.env = {{"VESK_RELEASE_DIR", (scratch.root() / "release").string()}}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("scripts/vesk: building vesk for the first time; about "))
      << r.out;
  EXPECT_NE(r.out.find(" idle cores, longer on busy ones\nstdout bytes: 0\n"), std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace vesk::testing
