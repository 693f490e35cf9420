// The command line end to end: the real binary, its exit codes and where its texts go.

#include "support/e2e.hpp"

#include <gtest/gtest.h>

namespace {

using vesk::testing::expect_run;
using vesk::testing::run_vesk;
using vesk::testing::RunOptions;
using vesk::testing::RunResult;

// A marker and not a text to look for: expect_case compares it by content and then checks the
// general form of a usage error.
const char* const kUsageError = "<usage error>";

// One run of the binary and what it must give. The two texts are fragments to be found in their
// streams, not whole outputs, but an empty one demands a silent stream.
struct Case {
  std::vector<std::string> args;
  int exit_code;
  std::string stdout_has;  // empty: standard output must be empty
  std::string stderr_has;  // empty: standard error must be empty; kUsageError: a usage error
};

// Runs the binary once and checks the exit code and both streams with EXPECT, so one bad row shows
// all its differences and the rows after it still run.
void expect_case(const Case& c) {
  const RunResult r = run_vesk(c.args);
  // Nearly every row shares the same few assertions, so the arguments and both streams go into
  // each failure message to tell which row it was.
  const std::string where =
      testing::PrintToString(c.args) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
  EXPECT_EQ(r.exit_code, c.exit_code) << where;
  if (c.stdout_has.empty()) {
    EXPECT_EQ(r.out, "") << where;
  } else {
    EXPECT_NE(r.out.find(c.stdout_has), std::string::npos) << where;
  }
  if (c.stderr_has.empty()) {
    EXPECT_EQ(r.err, "") << where;
  } else if (c.stderr_has == kUsageError) {
    // rfind with position 0 can match only at the start, so this is a prefix test: "error: " must
    // open the stream, while the usage line may stand anywhere.
    EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << where;
    EXPECT_NE(r.err.find("Usage: vesk"), std::string::npos) << where;
  } else {
    EXPECT_NE(r.err.find(c.stderr_has), std::string::npos) << where;
  }
}

TEST(CommandLine, HelpVersionAndRefusedCommands) {
  // The first row runs with no arguments: the usage goes to standard error with code 2, and no
  // "error: " prefix is asked for. Help that was requested goes to standard output with code 0.
  // "che" and "static" show that a shortened command name is refused and not completed.
  const Case cases[] = {
      {{}, 2, "", "Usage: vesk <COMMAND>"},
      {{"--help"}, 0, "Static lifecycle and performance analysis for Manim scenes", ""},
      {{"--version"}, 0, "vesk 0.3.0", ""},
      {{"-V"}, 0, "vesk 0.3.0", ""},
      {{"check", "--version"}, 2, "", kUsageError},
      {{"coverage", "-V"}, 2, "", kUsageError},
      {{"help", "coverage"}, 0, "Usage: vesk coverage [OPTIONS] [PATHS]...", ""},
      {{"coverage", "--help"}, 0, "Usage: vesk coverage [OPTIONS] [PATHS]...", ""},
      {{"help", "nope"}, 2, "", kUsageError},
      {{"che"}, 2, "", kUsageError},
      {{"static"}, 2, "", kUsageError},
      {{"static-fact"}, 2, "", kUsageError},
      {{"lint"}, 2, "", kUsageError},
      {{"--fix"}, 2, "", kUsageError},
      {{"config", "extra"}, 2, "", kUsageError},
      {{"cost", "--profile", "p", "a.py"}, 2, "", kUsageError},
      {{"coverage", "--renderer", "cairo"}, 2, "", kUsageError},
      {{"static-facts", "--select", "MLC"}, 2, "", kUsageError},
      {{"change-impact", "old", "new"}, 2, "", kUsageError},
      {{"source-bridge", "proj"}, 2, "", kUsageError},
      {{"check", ""}, 2, "", kUsageError},
      {{"cost", ""}, 2, "", kUsageError},
  };
  for (const Case& c : cases) expect_case(c);
  // The rows above look for the usage line only; this holds the two ways of asking for help to the
  // same bytes.
  EXPECT_EQ(run_vesk({"help", "coverage"}).out, run_vesk({"coverage", "--help"}).out);
}

TEST(CommandLine, ValueParserMessages) {
  // The messages quote the value untrimmed, so "json " leaves two spaces before the bracket.
  // 4294967296 is 2^32, one more than an unsigned 32-bit number can hold. The literals with
  // \xC3\x97 are split in two because a hex escape takes every hex digit after it and would
  // swallow the 1080.
  const Case cases[] = {
      {{"check", "--format", "xml"},
       2,
       "",
       "unknown format: xml (expected concise|rich|full|json|sarif|github)"},
      {{"check", "--format", "json "},
       2,
       "",
       "unknown format: json  (expected concise|rich|full|json|sarif|github)"},
      {{"coverage", "--format", "yaml"}, 2, "", "unknown format: yaml (expected text|json)"},
      {{"check", "--color", "yes"}, 2, "", "unknown color mode: yes (expected auto|always|never)"},
      {{"check", "--fail-level", "fatal"}, 2, "", "unknown severity: fatal"},
      {{"check", "--min-confidence", "none"}, 2, "", "unknown confidence: none"},
      {{"check", "--renderer", "vulkan"},
       2,
       "",
       "unknown renderer: vulkan (expected cairo|opengl)"},
      {{"static-facts", "--renderer", " cairo"},
       2,
       "",
       "unknown renderer:  cairo (expected cairo|opengl)"},
      {{"check", "--resolution", "-1x720"},
       2,
       "",
       "invalid resolution: -1x720 (expected WIDTHxHEIGHT, e.g. 1920x1080)"},
      {{"check", "--resolution", "1280"},
       2,
       "",
       "invalid resolution: 1280 (expected WIDTHxHEIGHT, e.g. 1920x1080)"},
      {{"check", "--resolution",
        "1920\xC3\x97"
        "1080"},
       2,
       "",
       "invalid resolution: 1920\xC3\x97"
       "1080 (expected WIDTHxHEIGHT, e.g. 1920x1080)"},
      {{"change-impact", "--before", "a", "--after", "b", "--resolution", "4294967296x1"},
       2,
       "",
       "invalid resolution: 4294967296x1 (expected WIDTHxHEIGHT, e.g. 1920x1080)"},
      {{"source-bridge", "p", "--request", "r", "--fps", "abc"}, 2, "", kUsageError},
      {{"check", "--fps", ""}, 2, "", kUsageError},
  };
  for (const Case& c : cases) expect_case(c);
}

TEST(CommandLine, DuplicateSingleValueOptions) {
  // Repeating is refused even when both values agree, as with json twice. Options that collect
  // values, such as --select, may be repeated, which the accepted forms below show.
  const Case cases[] = {
      {{"check", "--fix", "--fix"}, 2, "", kUsageError},
      {{"check", "--format", "json", "--format", "json"}, 2, "", kUsageError},
      {{"check", "--fps", "30", "--fps", "30"}, 2, "", kUsageError},
      {{"cost", "a.py", "--scene", "A", "--scene", "B"}, 2, "", kUsageError},
      {{"coverage", "--format", "text", "--format", "json"}, 2, "", kUsageError},
      {{"change-impact", "--before", "a", "--before", "a", "--after", "b"}, 2, "", kUsageError},
  };
  for (const Case& c : cases) expect_case(c);
}

// `--unsafe-fixes` without `--fix` is refused after parsing, before anything is looked at, so
// it shows that everything before it parsed.
TEST(CommandLine, AcceptedFormsReachTheCheckCommand) {
  // Matched whole, so a usage error, which also exits with 2, cannot pass for this refusal.
  const std::string refused = "vesk: error: --unsafe-fixes requires --fix\n";
  const std::vector<std::vector<std::string>> accepted = {
      {"x"},
      {"--format", "JSON"},
      {"--format", "Json"},
      {"--color", "ALWAYS"},
      {"--resolution", " 1280 X +720 "},
      {"--resolution", "0x0"},
      {"--fps", ".5"},
      {"--fps", "6e1"},
      {"--fps", "-1"},
      {"--fps=-1"},
      {"--fps", "nan"},
      {"--fps", "-inf"},
      {"--fail-level", "Warning"},
      {"--min-confidence", "LOW"},
      {"--renderer", "OpenGL"},
      {"--select", "MLC101", "--select", "MLR", "--ignore", "MLC101,MLR102"},
      {"--profile", "ALL"},
      {"--baseline", "b.json", "--write-baseline", "b.json"},
      {"--no-cache", "--statistics", "--analysis-summary", "missing/dir", "--", "-weird"},
  };
  // Taken by value because the insert below changes the list.
  for (auto args : accepted) {
    // The prefix goes in front because the last row contains `--`: anything appended after that
    // would be read as a path and not as an option.
    args.insert(args.begin(), {"check", "--unsafe-fixes"});
    const RunResult r = run_vesk(args);
    EXPECT_EQ(r.exit_code, 2) << testing::PrintToString(args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, refused) << testing::PrintToString(args);
  }
}

// The descriptor is closed before the program writes, so the write fails with EBADF, whose system
// text is "Bad file descriptor". Code 101 keeps this apart from the 2 of a usage error.
TEST(CommandLine, FailedStdoutWrite) {
  const RunResult r = run_vesk({"--version"}, {.close_stdout = true});
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_EQ(r.err, "failed printing to stdout: Bad file descriptor\n");
  // Help on a closed stdout fails the same way; usage errors do not touch stdout.
  EXPECT_EQ(run_vesk({"help"}, {.close_stdout = true}).exit_code, 101);
  EXPECT_EQ(run_vesk({"lint"}, {.close_stdout = true}).exit_code, 2);
}

// A non-blocking standard output that fills is waited for, not taken for a failed write: the
// whole document arrives.
TEST(CommandLine, NonBlockingStdoutThatFills) {
  std::string scene = "from manim import *\nclass Long(Scene):\n    def construct(self):\n";
  // Each round adds a new object and its own play call, which makes the facts document long enough
  // for the size check below.
  for (int i = 0; i < 150; ++i) {
    scene += "        d" + std::to_string(i) + " = Dot()\n        self.play(FadeIn(d" +
             std::to_string(i) + "))\n";
  }
  const vesk::testing::TempProject project({{"scene.py", scene}});
  const RunResult blocking = run_vesk({"static-facts"}, {.cwd = project.root()});
  ASSERT_EQ(blocking.exit_code, 0) << blocking.err;
  // Linux gives a pipe 65536 bytes by default. The document must be more than four times that,
  // 262144 bytes, or the second run might never meet a full pipe and would prove nothing.
  ASSERT_GT(blocking.out.size(), std::size_t{4} * 65536);
  const RunResult r =
      run_vesk({"static-facts"}, {.cwd = project.root(), .nonblocking_stdout = true});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, blocking.out);
}

// A reader that has gone (`vesk check | head -1`) ends the run as it ends `cat`: by SIGPIPE,
// without a word, whether the report, a streamed document or a baseline was on its way there.
// A check cut so leaves the cache as a whole run does.
TEST(CommandLine, ClosedPipeOnStdoutEndsQuietly) {
  // The second file is the single byte 0xff, which is not valid UTF-8, so the check has a file it
  // cannot decode beside an ordinary scene.
  const vesk::testing::TempProject project(
      {{"scene.py", "from manim import *\nclass S(Scene):\n    def construct(self):\n"
                    "        self.play(FadeIn(Dot()))\n"},
       {"bad.py", "\xff"}});
  const RunOptions gone{.cwd = project.root(), .stdout_reader_gone = true};
  const std::vector<std::vector<std::string>> cases{
      {"--version"},
      {"check"},
      {"check", "--write-baseline", "/dev/stdout"},
      {"static-facts"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    // SIGPIPE is 13 on Linux, so the expected code is 128 + 13 = 141, the form a shell gives to a
    // death by signal.
    expect_run(run_vesk(args, gone), {"", "", 128 + SIGPIPE});
  }
  // The reference report is made without the cache, so nothing the cut runs left behind can shape
  // it.
  const RunResult full = run_vesk({"check", "--no-cache"}, {.cwd = project.root()});
  ASSERT_EQ(full.exit_code, 1);
  // The first round meets the cache as the cut runs left it, the second as a whole run left it.
  // Both must match the uncached report.
  for (int i = 0; i < 2; ++i) {
    expect_run(run_vesk({"check"}, {.cwd = project.root()}), {full.out, "", 1});
  }
}

// Checks the helpers themselves, since the other end-to-end tests rely on them for input,
// environment, working directory and temporary files.
TEST(Harness, TerminalStdinEnvironmentAndTempProject) {
  EXPECT_EQ(run_vesk({"--version"}, {.stdout_terminal = true}).out, "vesk 0.3.0\n");
  EXPECT_EQ(vesk::testing::run_program("/bin/cat", {}, {.stdin_text = "abc"}).out, "abc");
  // An environment entry with a value sets the variable, and one with nullopt removes it from the
  // child.
  const RunResult env = vesk::testing::run_program(
      "/usr/bin/env", {}, {.env = {{"VESK_TEST_SET", "1"}, {"HOME", std::nullopt}}});
  // The added newline lets the first variable be matched like the others, as a whole name at the
  // start of a line.
  const std::string lines = "\n" + env.out;
  EXPECT_NE(lines.find("\nVESK_TEST_SET=1\n"), std::string::npos);
  EXPECT_EQ(lines.find("\nHOME="), std::string::npos);
  EXPECT_EQ(lines.find("\nNO_COLOR="), std::string::npos);

  // Declared outside the block so that the path outlives the project and its removal can be
  // checked.
  std::filesystem::path root;
  {
    vesk::testing::TempProject project({{"pkg/scene.py", "x = 1\r\n"}});
    root = project.root();
    // The carriage return must survive both writing and reading, so there is no newline
    // translation.
    EXPECT_EQ(project.read("pkg/scene.py"), "x = 1\r\n");
    // The project was given only the scene, so this file comes from TempProject itself.
    EXPECT_TRUE(std::filesystem::exists(project.path("pyproject.toml")));
    const RunResult pwd = vesk::testing::run_program("/bin/pwd", {}, {.cwd = project.path("pkg")});
    EXPECT_EQ(pwd.out, project.path("pkg").string() + "\n");
  }
  EXPECT_FALSE(std::filesystem::exists(root));
}

}  // namespace
