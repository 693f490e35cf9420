// The developer scripts a newcomer runs first.

#include <string>

#include <gtest/gtest.h>

#include "support/e2e.hpp"

namespace vesk::testing {
namespace {

// A first build takes minutes and prints nothing of its own, so the script says so on stderr
// before it starts, and standard output stays the tool's. Its estimate knows the compiler cache:
// with one that holds earlier builds the build may take seconds. The build is stopped as soon as
// the line is seen.
TEST(VeskScript, FirstBuildSaysSoOnStderrBeforeItStarts) {
  struct Case {
    bool cache_filled;
    std::string estimate;  // up to the minutes, which depend on the machine
    std::string ending;
  };
  const Case cases[] = {
      {false, "; about ", " idle cores, longer on busy ones"},
      {true,
       "; seconds if the compiler cache holds an earlier build of these sources, else about ",
       " idle cores"},
  };
  const std::string script = std::string(VESK_SOURCE_DIR) + "/scripts/vesk";
  const std::string shell =
      "setsid \"$0\" --version >\"$1/out\" 2>\"$1/err\" & pid=$!\n"
      "for _ in $(seq 1200); do [ -s \"$1/err\" ] && break; sleep 0.05; done\n"
      "kill -TERM -- -\"$pid\" 2>/dev/null; wait \"$pid\" 2>/dev/null\n"
      "head -n 1 \"$1/err\"; echo \"stdout bytes: $(wc -c <\"$1/out\")\"\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cache_filled ? "a filled compiler cache" : "an empty compiler cache");
    TempProject scratch({}, false);
    const std::string cache = (scratch.root() / "ccache").string();
    if (c.cache_filled) {
      scratch.write("unit.cpp", "int unit() { return 1; }\n");
      const auto filled =
          run_program("/bin/sh",
                      {"-c", "ccache c++ -c \"$0/unit.cpp\" -o \"$0/unit.o\"",
                       scratch.root().string()},
                      {.env = {{"CCACHE_DIR", cache}}});
      ASSERT_EQ(filled.exit_code, 0) << filled.err;
    }
    const auto r = run_program(
        "/bin/bash", {"-c", shell, script, scratch.root().string()},
        {.env = {{"VESK_RELEASE_DIR", (scratch.root() / "release").string()},
                 {"CCACHE_DIR", cache}}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("scripts/vesk: building vesk for the first time" + c.estimate))
        << r.out;
    EXPECT_TRUE(r.out.ends_with(c.ending + "\nstdout bytes: 0\n")) << r.out;
  }
}

}  // namespace
}  // namespace vesk::testing
