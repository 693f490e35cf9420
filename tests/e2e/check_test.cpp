// The check command end to end: the real binary on small projects in temp directories.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/e2e.hpp"
#include "support/golden.hpp"
#include "util/json.hpp"
#include "util/unicode.hpp"

namespace {

using vesk::testing::DeepChain;
using vesk::testing::run_program;
using vesk::testing::run_vesk;
using vesk::testing::RunOptions;
using vesk::testing::RunResult;
using vesk::testing::TempProject;

using Files = std::vector<std::pair<std::string, std::string>>;

const std::string kInvalidByte = "cannot decode file as utf-8 (invalid byte at offset 0)";
const std::string kBom = "\xef\xbb\xbf";

std::string mlc000(const std::string& path, const std::string& message,
                   const std::string& position = "1:1") {
  return path + ":" + position + ": MLC000 error " + message + "\n";
}

void write_all(const TempProject& project, const Files& files) {
  for (const auto& [path, content] : files) project.write(path, content);
}

using vesk::testing::Expect;
using vesk::testing::expect_run;

// The example project's README names exactly the rules that `check` reports there.
TEST(CheckE2e, ExamplesReadmeNamesTheReportedRules) {
  const std::filesystem::path examples = std::filesystem::path(VESK_SOURCE_DIR) / "examples";
  const auto r = run_vesk({"check", "--no-cache", "--format", "concise", "."}, {.cwd = examples});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  const auto rule_ids = [](const std::string& text) {
    static const std::regex id("\\bML[CRPD][0-9]{3}\\b");
    std::set<std::string> ids;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), id);
         it != std::sregex_iterator(); ++it) {
      ids.insert(it->str());
    }
    return ids;
  };
  std::ifstream readme(examples / "README.md");
  const std::string text((std::istreambuf_iterator<char>(readme)), {});
  EXPECT_EQ(rule_ids(text), rule_ids(r.out)) << r.out;
}

TEST(CheckE2e, CleanFile) {
  TempProject project({{"scene.py", "from manim import *\n\nx = 1\n"}});
  expect_run(run_vesk({"check"}, {.cwd = project.root()}), {"", "", 0});
  expect_run(run_vesk({"check", "--statistics"}, {.cwd = project.root()}),
             {"", "     0  total\n", 0});
  // No Python file at all: nothing loaded, nothing reported.
  TempProject empty;
  expect_run(run_vesk({"check", "--statistics", "--format", "concise"}, {.cwd = empty.root()}),
             {"", "     0  total\n", 0});
}

TEST(CheckE2e, UndecodableFilesInDisplayPathOrder) {
  TempProject project;
  write_all(project, {
                         {"pyproject.toml", "[tool.vesk]\nexclude = [\"gen/**\", \"skip_*.py\"]\n"},
                         {"B.py", "\xff\n"},
                         {"a.py", "\xff\n"},
                         {"a/z.py", "\xff\n"},
                         {"b.py", "\xff\n"},
                         {".GIT/e.py", "\xff\n"},
                         {"foo.tar.py", "\xff\n"},
                         // Excluded, skipped, or not Python files.
                         {"gen/g.py", "\xff\n"},
                         {"skip_me.py", "\xff\n"},
                         {".git/h.py", "\xff\n"},
                         {"__pycache__/c.py", "\xff\n"},
                         {"a/__pycache__/d.py", "\xff\n"},
                         {"notes.txt", "\xff\n"},
                         {"c.pyc", "\xff\n"},
                         {"d.PY", "\xff\n"},
                     });
  const std::string six = mlc000(".GIT/e.py", kInvalidByte) + mlc000("B.py", kInvalidByte) +
                          mlc000("a.py", kInvalidByte) + mlc000("a/z.py", kInvalidByte) +
                          mlc000("b.py", kInvalidByte) + mlc000("foo.tar.py", kInvalidByte);
  const auto cwd = RunOptions{.cwd = project.root()};
  struct Case {
    std::vector<std::string> args;
    Expect expect;
  };
  const std::vector<Case> cases{
      {{"check"}, {six, "", 1}},
      {{"check", "--statistics"}, {six, "     6  MLC000\n     6  total\n", 1}},
      {{"check", "."}, {six, "", 1}},
      {{"check", "--format", "concise", "--no-cache"}, {six, "", 1}},
      {{"check", "--ignore", "MLC"}, {"", "", 0}},
      {{"check", "--ignore", "MLC000", "--statistics"}, {"", "     0  total\n", 0}},
      {{"check", "--select", "MLR"}, {"", "", 0}},
      {{"check", "--select", "MLC000", "--fail-level", "error"}, {six, "", 1}},
      {{"check", "--min-confidence", "certain"}, {six, "", 1}},
      {{"check", "--select", "mlc"},
       {"", "vesk: error: unknown rule selector in select: mlc\n", 2}},
      // Named files are used even when excluded; a directory input is walked.
      {{"check", "gen/g.py", "a"},
       {mlc000("a/z.py", kInvalidByte) + mlc000("gen/g.py", kInvalidByte), "", 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    expect_run(run_vesk(c.args, cwd), c.expect);
  }
}

TEST(CheckE2e, PerFileIgnoresAndSuppressionOfMlc000) {
  TempProject project;
  write_all(project,
            {
                {"pyproject.toml",
                 "[tool.vesk]\n[tool.vesk.per-file-ignores]\n\"legacy/**\" = [\"MLC000\"]\n"
                 "\"other.py\" = [\"MLR\"]\n"},
                {"legacy/old.py", "\xff\n"},
                {"other.py", "\xff\n"},
            });
  expect_run(run_vesk({"check"}, {.cwd = project.root()}),
             {mlc000("other.py", kInvalidByte), "", 1});

  TempProject bad;
  write_all(bad, {{"pyproject.toml", "[tool.vesk.per-file-ignores]\n\"[z-a].py\" = [\"MLC\"]\n"},
                  {"a.py", "\xff\n"}});
  const auto r = run_vesk({"check"}, {.cwd = bad.root()});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_TRUE(r.err.starts_with("vesk: error: invalid exclude glob: ")) << r.err;
}

TEST(CheckE2e, Decoding) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;  // empty: decodes and reports nothing
  };
  const std::vector<Case> cases{
      {"invalid byte after text", "x = 1\n\xff",
       "cannot decode file as utf-8 (invalid byte at offset 6)"},
      {"truncated sequence", "x = '\xc3'\n",
       "cannot decode file as utf-8 (invalid byte at offset 5)"},
      {"offset after BOM", kBom + "ab\xfe",
       "cannot decode file as utf-8 (invalid byte at offset 2)"},
      {"invalid line 1 ignores declaration", "x = 1 \xff\n# coding: latin-1\n",
       "cannot decode file as utf-8 (invalid byte at offset 6)"},
      {"utf-8-sig refused", "# coding: utf-8-sig\nx = 1\n",
       "source encoding utf-8-sig is not supported by vesk; the file is skipped"},
      {"BOM with latin-1", kBom + "# -*- coding: latin-1 -*-\nx = 1\n",
       "declared encoding latin-1 conflicts with the UTF-8 byte order mark; Python rejects this "
       "file (encoding problem: latin-1 with BOM)"},
      {"undecodable euc-kr", "# coding: euc-kr\nx = '\x80'\n",
       "cannot decode file with declared encoding euc-kr"},
      {"BOM with utf-8", kBom + "# coding: utf-8\nx = 1\n", ""},
      {"latin-1", "# -*- coding: Latin-1 -*-\nx = '\xe9\x80'\n", ""},
      {"cp932 after shebang", "#!/usr/bin/env python\n# coding: cp932\nx = '\x82\xa0'\n", ""},
      {"EUC_JP", "# vim: set fileencoding=EUC_JP :\nx = '\xa4\xa2'\n", ""},
      {"iso-8859-9 with C1 bytes", "# coding: iso-8859-9\nx = '\x80\x9f\xd0'\n", ""},
      {"ascii as windows-1252", "# coding: ascii\nx = '\x80'\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempProject project({{"m.py", c.bytes}});
    const auto r = run_vesk({"check"}, {.cwd = project.root()});
    if (c.message.empty()) {
      expect_run(r, {"", "", 0});
    } else {
      expect_run(r, {mlc000("m.py", c.message), "", 1});
    }
  }
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

std::string nested_blocks(std::size_t depth) {
  std::string out;
  for (std::size_t i = 0; i < depth; ++i) out += repeat(" ", i) + "if x:\n";
  return out + repeat(" ", depth) + "pass\n";
}

TEST(CheckE2e, Limits) {
  struct Case {
    const char* name;
    std::string at_limit;
    std::string over;
    std::string message;
  };
  const std::vector<Case> cases{
      {"bracket depth", "x = " + repeat("(", 96) + "1" + repeat(")", 96) + "\n",
       "x = " + repeat("(", 97) + "1" + repeat(")", 97) + "\n",
       "cannot analyze file: bracket nesting depth 97 exceeds the limit of 96"},
      {"indentation depth", nested_blocks(96), nested_blocks(97),
       "cannot analyze file: indentation depth 97 exceeds the limit of 96"},
      // Brackets between the operators do not break the run.
      {"prefix operators", "x = " + repeat("-", 64) + "1\n",
       "x = " + repeat("-(", 40) + repeat("-", 25) + "1" + repeat(")", 40) + "\n",
       "cannot analyze file: a run of 65 prefix operators exceeds the limit of 64"},
      // x = [1, ..., 1,] : 4 + 2 * 4094 tokens; without the last comma, 3 + 2 * 4095 - 1 + 1.
      {"logical line tokens", "x = [" + repeat("1, ", 4094) + "]\n",
       "x = [" + repeat("1, ", 4094) + "1]\n",
       "cannot analyze file: a logical line of 8193 tokens exceeds the limit of 8192"},
      {"source size", "#" + repeat("a", 4194302) + "\n", "#" + repeat("a", 4194303) + "\n",
       "cannot analyze file: 4194305 bytes exceeds the 4194304-byte source limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempProject project({{"at.py", c.at_limit}, {"over.py", c.over}});
    expect_run(run_vesk({"check", "--statistics"}, {.cwd = project.root()}),
               {mlc000("over.py", c.message), "     1  MLC000\n     1  total\n", 1});
  }
}

TEST(CheckE2e, SyntaxErrorAtItsPositionOthersStillReported) {
  // The column counts characters: the "\xc3\xa9" before the error is one.
  TempProject project({{"a.py", "\xff\n"},
                       {"b.py", "x = 1\ny = \"\xc3\xa9\" + \"abc\nz = 2\n"},
                       {"d.py", "x = 1\n"}});
  expect_run(
      run_vesk({"check"}, {.cwd = project.root()}),
      {mlc000("a.py", kInvalidByte) +
           mlc000("b.py", "syntax error: unterminated string literal (detected at line 2)", "2:11"),
       "", 1});
}

TEST(CheckE2e, FullAndGithubFormats) {
  TempProject project({{"a,b:c.py", "\xff\n"}});
  const auto cwd = RunOptions{.cwd = project.root()};
  expect_run(run_vesk({"check", "--format", "full"}, cwd),
             {"a,b:c.py:1:1: MLC000 error " + kInvalidByte +
                  "\n    The file cannot be analyzed and is skipped; every other selected file is "
                  "still analyzed.\n",
              "", 1});
  expect_run(run_vesk({"check", "--format", "github"}, cwd),
             {"::error file=a%2Cb%3Ac.py,line=1,col=1,endLine=1,endColumn=1,title=MLC000::" +
                  kInvalidByte + "\n",
              "", 1});
}

// Files of very different sizes, so that workers finish out of order.
void write_mixed_project(const TempProject& project) {
  for (int i = 0; i < 120; ++i) {
    const std::string name = "pkg" + std::to_string(i % 7) + "/m" + std::to_string(i) + ".py";
    std::string content;
    if (i % 3 == 0) {
      content = repeat("x = 1\n", (i % 11) * 5000) + "\xff\n";
    } else if (i % 3 == 1) {
      content = "x = " + repeat("(", 97) + "1" + repeat(")", 97) + "\n";
    } else {
      content = repeat("y = [1, 2, 3]\n", (i % 5) * 5000);
    }
    project.write(name, content);
  }
}

TEST(CheckE2e, OutputIsIdenticalAcrossRunsAndCpuCounts) {
  TempProject project;
  write_mixed_project(project);
  const auto cwd = RunOptions{.cwd = project.root()};
  for (const char* format : {"concise", "json"}) {
    SCOPED_TRACE(format);
    const auto first = run_vesk({"check", "--format", format}, cwd);
    EXPECT_EQ(first.exit_code, 1);
    EXPECT_EQ(first.err, "");
    for (int i = 0; i < 3; ++i) {
      const auto again = run_vesk({"check", "--format", format}, cwd);
      EXPECT_EQ(again.out, first.out);
    }
    if (::access("/usr/bin/taskset", X_OK) == 0) {
      const auto one_cpu = run_program("/usr/bin/taskset",
                                       {"-c", "0", VESK_BINARY, "check", "--format", format}, cwd);
      EXPECT_EQ(one_cpu.exit_code, 1);
      EXPECT_EQ(one_cpu.out, first.out);
    }
  }
  // Concise lines come in display path order; every file has its one finding.
  const auto r = run_vesk({"check", "--format", "concise"}, cwd);
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < r.out.size();) {
    const auto end = r.out.find('\n', start);
    lines.push_back(r.out.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(lines.size(), 80u);
  EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
}

TEST(CheckE2e, DirectoriesFifosAndUnreadableFiles) {
  TempProject project({{"x.py/inner.py", "x = 1\n"}, {"ok.py", "x = 1\n"}});
  ASSERT_EQ(::mkfifo(project.path("y.py").c_str(), 0644), 0);
  const auto cwd = RunOptions{.cwd = project.root()};
  // The directory x.py is walked; the FIFO met by the walk is reported, not read.
  expect_run(run_vesk({"check"}, cwd),
             {mlc000("y.py",
                     "cannot read file: not a regular file (a directory, symlink target, socket, "
                     "device, or FIFO cannot be analyzed)"),
              "", 1});
  // An input that is neither a file nor a directory is named with what it is, by every command
  // that walks its inputs; the FIFO is not opened for reading, so nothing waits for a writer.
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = project.path("s.py").string();
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(sock);
  const std::vector<std::pair<std::vector<std::string>, std::string>> special{
      {{"check", "y.py"}, "y.py: a named pipe"},
      {{"cost", "y.py"}, "y.py: a named pipe"},
      {{"coverage", "y.py"}, "y.py: a named pipe"},
      {{"check", "s.py"}, "s.py: a socket"},
  };
  for (const auto& [args, named] : special) {
    expect_run(
        run_vesk(args, cwd),
        {"", "vesk: error: io error on " + named + ", not a regular file or directory\n", 2});
  }
}

TEST(CheckE2e, UnreadableFile) {
  TempProject project({{"ok.py", "x = 1\n"}, {"secret.py", "x = 1\n"}});
  ASSERT_EQ(::chmod(project.path("secret.py").c_str(), 0), 0);
  std::vector<std::string> prefix;
  if (::geteuid() == 0) {
    // Root reads everything: run as nobody, who may enter the project but not read the file.
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root without setpriv";
    ASSERT_EQ(::chmod(project.root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(project.path("ok.py").c_str(), 0644), 0);
    ASSERT_EQ(::chmod(project.path("pyproject.toml").c_str(), 0644), 0);
    prefix = {"--reuid=65534", "--regid=65534", "--clear-groups", VESK_BINARY};
  }
  std::vector<std::string> args = prefix;
  for (const char* a : {"check", "--no-cache"}) args.push_back(a);
  const auto r = prefix.empty() ? run_vesk({"check", "--no-cache"}, {.cwd = project.root()})
                                : run_program("/usr/bin/setpriv", args, {.cwd = project.root()});
  expect_run(r, {mlc000("secret.py", "cannot read file: Permission denied"), "", 1});
}

// An input that cannot be walked is named as it was given, not by where it led.
TEST(CheckE2e, AnInputThatIsNoDirectoryIsNamedAsGiven) {
  expect_run(run_vesk({"check", "/dev/stdin"}),
             {"",
              "vesk: error: io error on /dev/stdin: a character device, not a regular file or "
              "directory\n",
              2});
}

TEST(CheckE2e, UnsafeFixesWithoutFixTouchesNothing) {
  expect_run(run_vesk({"check", "--unsafe-fixes", "/does/not/exist"}),
             {"", "vesk: error: --unsafe-fixes requires --fix\n", 2});
}

}  // namespace

namespace {

TEST(CheckE2e, StandardErrorOrderWithCoverageSummary) {
  TempProject project({{"a.py", "x = 1\n"}, {"b.py", "\xff"}});
  const auto cwd = RunOptions{.cwd = project.root()};
  const auto coverage = run_vesk({"coverage"}, cwd);
  ASSERT_EQ(coverage.exit_code, 0);
  ASSERT_FALSE(coverage.out.empty());
  // Nothing carries a fix, so --fix adds no summary line.
  expect_run(run_vesk({"check", "--statistics", "--fix", "--analysis-summary"}, cwd),
             {mlc000("b.py", kInvalidByte), "     1  MLC000\n     1  total\n" + coverage.out, 1});
  expect_run(run_vesk({"check", "--fix"}, cwd), {mlc000("b.py", kInvalidByte), "", 1});
  expect_run(run_vesk({"check", "--analysis-summary", "--ignore", "MLC000"}, cwd),
             {"", coverage.out, 0});
}

// Where a class may be a scene on a base the analysis cannot see (a slide deck's), standard error
// says so after the summaries, with the report and the exit code as they are. Every run that
// analyses says it, with the cache or without; a repeated run of the unchanged project is
// answered whole from the cache and says nothing. A scene found alone leaves it out.
TEST(CheckE2e, AClassOnAnUnseenBaseIsHinted) {
  const std::string deck =
      "from manim import *\nfrom manim_slides import Slide\n\n\nclass Deck(Slide):\n"
      "    def construct(self):\n        self.play(Create(Circle()))\n"
      "        self.next_slide()\n";
  const std::string hint =
      "vesk: hint: `Deck` (slides/deck.py:5) may be a scene on a base class the analysis cannot "
      "follow, and was not analysed: a scene on a class of another library, such as a slide "
      "deck's, is not analysed\n";
  TempProject project({{"slides/deck.py", deck}, {"slides/notes.py", "x = 1\n"}});
  const auto cwd = RunOptions{.cwd = project.root()};
  // Stored, then from the cache, then after an edit the stored components answer in part.
  expect_run(run_vesk({"check", "."}, cwd), {"", hint, 0});
  ASSERT_TRUE(std::filesystem::exists(project.path(".vesk-cache")));
  expect_run(run_vesk({"check", "."}, cwd), {"", "", 0});
  project.write("slides/notes.py", "x = 2\n");
  expect_run(run_vesk({"check", "."}, cwd), {"", hint, 0});
  expect_run(run_vesk({"check", ".", "--no-cache"}, cwd), {"", hint, 0});
  expect_run(run_vesk({"check", "."}, cwd), {"", "", 0});
  // Standard output is the report alone, in every format, cached or not.
  for (const std::string format : {"json", "sarif", "github", "full"}) {
    const auto uncached = run_vesk({"check", "--format", format, "--no-cache"}, cwd);
    EXPECT_EQ(uncached.err, hint) << format;
    expect_run(run_vesk({"check", "--format", format}, cwd), {uncached.out, "", 0});
  }
  // After the statistics and the coverage summary; a finding's report and exit code stay.
  const auto coverage = run_vesk({"coverage"}, cwd);
  ASSERT_EQ(coverage.exit_code, 0);
  expect_run(run_vesk({"check", "--statistics", "--analysis-summary"}, cwd),
             {"", "     0  total\n" + coverage.out + hint, 0});
  project.write("slides/bad.py", "\xff");
  expect_run(run_vesk({"check"}, cwd), {mlc000("slides/bad.py", kInvalidByte), hint, 1});
  expect_run(run_vesk({"check"}, cwd), {mlc000("slides/bad.py", kInvalidByte), "", 1});

  // A scene found alone: no hint.
  TempProject found({{"slides/intro.py", "from manim import *\n\n\nclass Intro(Scene):\n"
                                         "    def construct(self):\n"
                                         "        self.play(Create(Circle()))\n"}});
  for (int run = 0; run < 2; ++run) {
    expect_run(run_vesk({"check", "."}, {.cwd = found.root()}), {"", "", 0});
  }
}

TEST(CheckE2e, Baseline) {
  TempProject project({{"a.py", "\xff"}, {"b.py", "\xfe"}});
  const auto cwd = RunOptions{.cwd = project.root()};
  const std::string a = mlc000("a.py", kInvalidByte);
  const std::string b = mlc000("b.py", kInvalidByte);
  expect_run(run_vesk({"check", "--write-baseline", "base.json"}, cwd), {a + b, "", 1});
  const std::string written = project.read("base.json");
  EXPECT_TRUE(written.starts_with("{\n  \"schema_version\": ")) << written;
  EXPECT_TRUE(written.ends_with("}\n"));

  project.write("c.py", "\xff");
  const std::string c = mlc000("c.py", kInvalidByte);
  expect_run(run_vesk({"check", "--baseline", "base.json", "--statistics"}, cwd),
             {c, "     1  MLC000\n     1  total\n", 1});
  // Written before the baseline filters: the new baseline records all three.
  expect_run(run_vesk({"check", "--baseline", "base.json", "--write-baseline", "all.json"}, cwd),
             {c, "", 1});
  expect_run(run_vesk({"check", "--baseline", "all.json", "--statistics"}, cwd),
             {"", "     0  total\n", 0});

  project.write("bad.json", "{}");
  project.write("latin.json", "\xff");
  std::filesystem::create_directory(project.path("dir.json"));
  struct Case {
    std::vector<std::string> args;
    std::string err_prefix;
  };
  const std::vector<Case> cases{
      {{"check", "--baseline", "nope.json"},
       "vesk: error: io error on nope.json: No such file or directory\n"},
      {{"check", "--baseline", "bad.json"}, "vesk: error: cannot use baseline bad.json: "},
      {{"check", "--baseline", "latin.json"}, "vesk: error: io error on latin.json: "},
      {{"check", "--write-baseline", "dir.json"},
       "vesk: error: io error on dir.json: not a regular file\n"},
      {{"check", "--write-baseline", "no/such/dir.json"},
       "vesk: error: io error on no/such/dir.json: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto r = run_vesk(c.args, cwd);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(r.err.starts_with(c.err_prefix)) << r.err;
  }
}

// Two names that are not UTF-8 can show as one display path: each file's findings are still
// matched against its own suppressions and its own tokens, never the other file's.
TEST(CheckE2e, FilesWhoseNamesShowAlikeKeepTheirOwnSuppressionsAndBaseline) {
  const std::string scene =
      "from manim import *\n\nclass S(Scene):\n    def construct(self):\n        self.wait(0)";
  const std::string finding =
      "a\xEF\xBF\xBD.py:5:19: MLC104 error Use a positive `duration`: "
      "the literal `0` is non-positive and playing it aborts the render.\n";
  {
    // The first file's suppression does not hide the second file's finding.
    TempProject project(
        {{"a\xfe.py", scene + "  # vesk: ignore[MLC104]\n"}, {"a\xff.py", scene + "\n"}});
    expect_run(run_vesk({"check", "--no-cache"}, {.cwd = project.root()}), {finding, "", 1});
  }
  // A change to the first file, away from its own finding, leaves the second file's finding
  // recorded in the baseline.
  const std::string tail = "\n        x = 1\n        y = 2\n        z = ";
  TempProject project({{"a\xfe.py", scene + tail + "3\n"}, {"a\xff.py", "\n\n" + scene + "\n"}});
  const auto cwd = RunOptions{.cwd = project.root()};
  const std::string both =
      finding + "a\xEF\xBF\xBD.py:7:19:" + finding.substr(finding.find(" MLC104"));
  expect_run(run_vesk({"check", "--write-baseline", "base.json"}, cwd), {both, "", 1});
  project.write("a\xfe.py", scene + tail + "4\n");
  expect_run(run_vesk({"check", "--baseline", "base.json"}, cwd), {"", "", 0});
}

// `--write-baseline` taken for a flag swallows the next word as its path. A path naming a file
// the run reads (a source, a Python file, any project's configuration, through a link or a hard
// link) is refused before anything is written; every file keeps its bytes and nothing is left
// beside it.
TEST(CheckE2e, WriteBaselineNeverReplacesAnInput) {
  TempProject project({{"scene.py", "\xff"},
                       {"other.py", "\xfe"},
                       {"notes.txt", "x = 1\n"},
                       {"manim.cfg", "[CLI]\n"},
                       {"sub/keep.txt", ""},
                       {"sub/manim.cfg", "[CLI]\nframe_rate = 30\n"},
                       {"setup.cfg", "[metadata]\n"},
                       {"stub.pyi", "x: int\n"},
                       {"tool.pyw", "x = 1\n"},
                       {"inner/pyproject.toml", ""},
                       {"inner/a.py", "x = 1\n"}});
  const auto cwd = RunOptions{.cwd = project.root()};
  std::filesystem::create_symlink("scene.py", project.path("link.json"));
  std::filesystem::create_hard_link(project.path("notes.txt"), project.path("hard.json"));
  struct Case {
    std::vector<std::string> args;
    std::string what;
  };
  const std::vector<Case> cases{
      {{"check", "--write-baseline", "scene.py"}, "scene.py: it is a source file of this run"},
      {{"check", "--write-baseline", "link.json"}, "link.json: it is a source file of this run"},
      {{"check", "--write-baseline", "scene.py", "other.py"},
       "scene.py: it is a Python source file"},
      {{"check", "notes.txt", "--write-baseline", "hard.json"},
       "hard.json: it is a source file of this run"},
      {{"check", "--write-baseline", "pyproject.toml"},
       "pyproject.toml: it is the project's pyproject.toml"},
      {{"check", "--write-baseline", "sub/../manim.cfg"},
       "sub/../manim.cfg: it is the project's manim.cfg"},
      {{"check", "--write-baseline", "sub/manim.cfg", "."},
       "sub/manim.cfg: it is a Manim configuration file"},
      {{"check", "--write-baseline", "setup.cfg"},
       "setup.cfg: it is a configuration file this run reads"},
      {{"check", "--write-baseline", "sub/new.cfg"},
       "sub/new.cfg: it is a configuration file this run reads"},
      {{"check", "--write-baseline", "stub.pyi"}, "stub.pyi: it is a Python source file"},
      {{"check", "--write-baseline", "tool.pyw"}, "tool.pyw: it is a Python source file"},
      {{"check", "--write-baseline", "new.py"}, "new.py: it is a Python source file"},
      // Run on a project of its own, the enclosing project's configuration stays too.
      {{"check", "inner", "--write-baseline", "pyproject.toml"},
       "pyproject.toml: it is a project's pyproject.toml"},
      {{"check", "inner", "--write-baseline", "manim.cfg"},
       "manim.cfg: it is a Manim configuration file"},
  };
  std::map<std::string, std::string> before;
  for (const char* name : {"scene.py", "notes.txt", "pyproject.toml", "manim.cfg", "sub/manim.cfg",
                           "setup.cfg", "stub.pyi", "tool.pyw"}) {
    before[name] = project.read(name);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    expect_run(run_vesk(c.args, cwd),
               {"", "vesk: error: refusing to write the baseline over " + c.what + "\n", 2});
    for (const auto& [name, bytes] : before) EXPECT_EQ(project.read(name), bytes) << name;
  }
  // A configuration file that does not exist yet would be read by the next run.
  std::filesystem::remove(project.path("manim.cfg"));
  expect_run(run_vesk({"check", "--write-baseline", "manim.cfg"}, cwd),
             {"",
              "vesk: error: refusing to write the baseline over manim.cfg: it is the "
              "project's manim.cfg\n",
              2});
  EXPECT_FALSE(std::filesystem::exists(project.path("manim.cfg")));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(project.root())) {
    ++entries;
  }
  EXPECT_EQ(entries, 11u);  // seven files, the link, the hard link, sub/ and inner/
}

// Texts from the repository, the configuration and the command line reach standard error with
// their control characters escaped, one-line texts with their line feeds too; a multi-line TOML
// snippet keeps its line breaks. Nothing raw reaches the terminal in any of them.
TEST(CheckE2e, ControlCharactersNeverReachTheTerminal) {
  struct Case {
    const char* name;
    Files files;
    std::string directory;  // where vesk runs, below the project
    std::vector<std::string> args;
    std::string err_has;
  };
  const std::vector<Case> cases{
      {"pyproject key",
       {{"pyproject.toml", "[tool.vesk]\n\"\\u001b]0;pwned\\u0007\\u001b[2J\" = 1\n"}},
       ".",
       {"check"},
       "unknown field `\\u{1b}]0;pwned\\u{7}\\u{1b}[2J`, expected one of"},
      {"manim.cfg value",
       {{"pyproject.toml", ""}, {"manim.cfg", "[CLI]\nframe_rate = 3\x1b[2J\x07\n"}},
       ".",
       {"check"},
       "invalid frame_rate value: 3\\u{1b}[2J\\u{7}"},
      {"TOML snippet",
       {{"pyproject.toml", "[tool.vesk]\nx = \x1b[2J\n"}},
       ".",
       {"check"},
       "\n2 | x = \\u{1b}[2J\n"},
      {"directory of an invalid pyproject.toml",
       {{"\x1b]0;t\x07/a\nb/pyproject.toml", "[tool.vesk]\nselect = 1\n"}},
       "\x1b]0;t\x07/a\nb",
       {"check"},
       "/\\u{1b}]0;t\\u{7}/a\\u{a}b/pyproject.toml: TOML parse error"},
      {"io error",
       {{"pyproject.toml", ""}},
       ".",
       {"check", "--baseline", "\x1b[2J\n.json"},
       "vesk: error: io error on \\u{1b}[2J\\u{a}.json: No such file or directory\n"},
      {"option value",
       {{"pyproject.toml", ""}},
       ".",
       {"check", "--format", "\x1b[2J\n"},
       "error: invalid value '\\u{1b}[2J\\u{a}' for '--format <FORMAT>': unknown format: "
       "\\u{1b}[2J\\u{a} (expected"},
      {"subcommand",
       {{"pyproject.toml", ""}},
       ".",
       {"\x1b[2J\r"},
       "error: unrecognized subcommand '\\u{1b}[2J\\u{d}'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempProject project;
    write_all(project, c.files);
    const auto r = run_vesk(c.args, {.cwd = project.path(c.directory)});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find_first_of("\x1b\x07\r"), std::string::npos) << r.err;
  }
}

// However deep a tree, every Python file in it is found; one whose path passes the system's
// limit cannot be opened and is reported like any unreadable file instead of vanishing.
TEST(CheckE2e, AFileBeyondThePathLimitIsReportedNotDropped) {
  TempProject project;
  const std::string name(200, 'd');
  DeepChain chain(project.root(), 21, name, "deep.py", "x = 1\n");
  std::string shown;
  for (int i = 0; i < 21; ++i) shown += name + "/";
  expect_run(run_vesk({"check", "--format", "concise"}, {.cwd = project.root()}),
             {mlc000(shown + "deep.py", "cannot read file: File name too long"), "", 1});
}

// A baseline target that is not a regular file is refused before anything is analysed, as
// `--baseline` refuses to read one: a FIFO that nobody reads is never opened, so the run does
// not wait for a reader, and stays a FIFO; a socket, a folder and a device other than the null
// device likewise. The null device, or a link to it, takes the baseline and throws it away: the
// run reports and exits as a plain one, and leaves nothing behind.
TEST(CheckE2e, WriteBaselineOntoTheNullDeviceOrWhatIsNotARegularFile) {
  namespace fs = std::filesystem;
  TempProject project({{"a.py", "\xff"}});
  const auto cwd = RunOptions{.cwd = project.root()};
  const std::string report = mlc000("a.py", kInvalidByte);
  ASSERT_EQ(::mkfifo(project.path("fifo").c_str(), 0600), 0);
  fs::create_directory(project.path("folder"));
  fs::create_symlink("/dev/null", project.path("null.json"));
  fs::create_symlink("null.json", project.path("chain.json"));
  fs::create_symlink("/dev/zero", project.path("zero.json"));
  fs::create_symlink("fifo", project.path("piped.json"));
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = project.path("sock").string();
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(sock);
  std::vector<std::string> accepted{"/dev/null", "null.json", "chain.json"};
  std::vector<std::string> refused{"fifo", "piped.json", "folder", "sock", "zero.json"};
  // Device nodes can be made only with the privilege to do so: a null device of its own is the
  // null device, a terminal (which can block a writer) is not.
  if (::mknod(project.path("mynull").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
    accepted.push_back("mynull");
  }
  if (::mknod(project.path("mytty").c_str(), S_IFCHR | 0666, ::makedev(5, 0)) == 0) {
    refused.push_back("mytty");
  }
  const auto listing = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(project.root())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  };
  const std::set<std::string> before = listing();
  for (const std::string& target : accepted) {
    SCOPED_TRACE(target);
    expect_run(run_vesk({"check", "--write-baseline", target}, cwd), {report, "", 1});
  }
  // Without findings the exit code is a plain run's too.
  expect_run(run_vesk({"check", "--ignore", "MLC000", "--write-baseline", "null.json"}, cwd),
             {"", "", 0});
  for (const std::string& target : refused) {
    SCOPED_TRACE(target);
    expect_run(run_vesk({"check", "--write-baseline", target}, cwd),
               {"", "vesk: error: io error on " + target + ": not a regular file\n", 2});
  }
  EXPECT_EQ(listing(), before);
  EXPECT_TRUE(fs::is_fifo(project.path("fifo")));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(fs::read_symlink(project.path("null.json")), "/dev/null");
}

// /dev/stdout sent to a file puts the baseline ahead of the report instead of swapping the file
// away under it. A regular file is replaced with its owner and mode kept.
TEST(CheckE2e, WriteBaselineThroughStdoutOrOverARegularFile) {
  TempProject project({{"a.py", "\xff"}});
  const auto cwd = RunOptions{.cwd = project.root()};
  const std::string report = mlc000("a.py", kInvalidByte);
  expect_run(run_vesk({"check", "--write-baseline", "plain.json"}, cwd), {report, "", 1});
  const std::string baseline = project.read("plain.json");

  const auto shell = run_program(
      "/bin/sh",
      {"-c", "'" + std::string(VESK_BINARY) + "' check --write-baseline /dev/stdout > out.txt"},
      cwd);
  EXPECT_EQ(shell.exit_code, 1) << shell.err;
  EXPECT_EQ(project.read("out.txt"), baseline + report);

  // A regular file gets a new inode but keeps its owner (where the process may set it) and mode.
  project.write("kept.json", "old");
  ASSERT_EQ(::chmod(project.path("kept.json").c_str(), 0640), 0);
  const bool privileged = ::chown(project.path("kept.json").c_str(), 4321, 4322) == 0;
  struct stat before {};
  ASSERT_EQ(::stat(project.path("kept.json").c_str(), &before), 0);
  expect_run(run_vesk({"check", "--write-baseline", "kept.json"}, cwd), {report, "", 1});
  struct stat after {};
  ASSERT_EQ(::stat(project.path("kept.json").c_str(), &after), 0);
  EXPECT_EQ(project.read("kept.json"), baseline);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  if (privileged) {
    EXPECT_EQ(after.st_uid, 4321u);
  }
}

// A baseline sent to a standard output handed over non-blocking is waited for like the report
// when the reader falls behind: all of it arrives, ahead of the report.
TEST(CheckE2e, WriteBaselineToANonBlockingStdoutThatFills) {
  std::string comments;
  for (int i = 0; i < 1000; ++i) comments += "x = 1  # vesk: ignore[NOPE" + std::to_string(i) + "]\n";
  TempProject project({{"a.py", comments}});
  const std::vector<std::string> args{"check", "--format", "concise", "--write-baseline",
                                      "/dev/stdout"};
  const RunResult blocking = run_vesk(args, {.cwd = project.root()});
  ASSERT_EQ(blocking.exit_code, 1) << blocking.err;
  ASSERT_GT(blocking.out.size(), std::size_t{2} * 65536);
  expect_run(run_vesk(args, {.cwd = project.root(), .nonblocking_stdout = true}),
             {blocking.out, "", 1});
}

// A baseline is read like a source: a regular file within a size limit, never waiting on a FIFO
// or reading a device without end.
TEST(CheckE2e, BaselineReadIsBounded) {
  TempProject project({{"a.py", "\xff"}});
  const auto cwd = RunOptions{.cwd = project.root()};
  ASSERT_EQ(::mkfifo(project.path("fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", project.path("zero.json"));
  {
    std::ofstream big(project.path("big.json"), std::ios::binary);
    big.seekp(64 * 1024 * 1024);
    big.put('\n');
  }
  const std::pair<std::string, std::string> cases[] = {
      {"fifo", "vesk: error: io error on fifo: not a regular file\n"},
      {"zero.json", "vesk: error: io error on zero.json: not a regular file\n"},
      {".", "vesk: error: io error on .: not a regular file\n"},
      {"big.json", "vesk: error: io error on big.json: larger than 67108864 bytes\n"},
  };
  for (const auto& [path, err] : cases) {
    expect_run(run_vesk({"check", "--baseline", path}, cwd), {"", err, 2});
  }
}

}  // namespace

namespace {

std::string golden_path(const std::string& name) {
  return std::string(VESK_TEST_DATA) + "/check/" + name;
}

std::string golden(const std::string& name) {
  std::ifstream stream(golden_path(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

// A report that is a golden file on standard output, nothing on standard error.
void expect_golden_run(const RunResult& r, const std::string& name, int exit_code) {
  vesk::testing::expect_matches_golden(golden_path(name), r.out);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, exit_code);
}

// The rich, JSON and SARIF reports through the binary, byte for byte.
TEST(CheckE2e, RichJsonAndSarifReports) {
  TempProject project({{"ok.py", "x = 1\n"}});
  const auto cwd = RunOptions{.cwd = project.root()};
  expect_run(run_vesk({"check", "--format", "rich", "--color", "never"}, cwd),
             {"\xe2\x9c\x94 No findings in 1 file\n", "", 0});
  expect_golden_run(run_vesk({"check", "--format", "json"}, cwd), "json_none.json", 0);
  expect_golden_run(run_vesk({"check", "--format", "sarif"}, cwd), "sarif_none.json", 0);

  // A syntax error on line 2, after a two-byte character: column 11, carets under the quote.
  project.write("bad.py", "a = 1\nb = \"\xc3\xa9\" + \"q\nc = 3\n");
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    std::string file;
  };
  const std::vector<Case> cases{
      {{"--format", "rich", "--color", "never"}, {}, "rich_one.txt"},
      {{"--format", "rich", "--color", "never"}, {{"COLUMNS", "40"}}, "rich_one_40.txt"},
      {{"--format", "rich", "--color", "always"}, {}, "rich_one_styled.txt"},
      {{"--format", "json"}, {}, "json_one.json"},
      {{"--format", "sarif"}, {}, "sarif_one.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> args{"check"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    expect_golden_run(run_vesk(args, {.cwd = project.root(), .env = c.env}), c.file, 1);
  }
}

}  // namespace

namespace {

// Syntax newer than target-python, and the async note of a parse failure for old targets.
TEST(CheckE2e, TargetPythonGateAndAsyncNote) {
  TempProject project({{"pyproject.toml", "[tool.vesk]\ntarget-python = \"3.6\"\n"},
                       {"a.py", "type X = int\nif (n := 1):\n    pass\n"},
                       {"b.py", "async = 1\n"},
                       {"c.py", "x = 1\n"}});
  const auto cwd = RunOptions{.cwd = project.root()};
  const std::string parse_failure = "syntax error: invalid syntax. Got unexpected token '='";
  expect_run(
      run_vesk({"check", "--statistics"}, cwd),
      {mlc000("a.py", "`type` alias statement requires Python 3.12 but target-python is 3.6") +
           mlc000("a.py", "assignment expression `:=` requires Python 3.8 but target-python is 3.6",
                  "2:5") +
           mlc000("b.py",
                  parse_failure +
                      " (note: this may be valid Python 3.6 source; vesk parses with the 3.12 "
                      "grammar, where `async`/`await` are reserved keywords)",
                  "1:7"),
       "     3  MLC000\n     3  total\n", 1});
  project.write("pyproject.toml", "[tool.vesk]\ntarget-python = \"3.12\"\n");
  expect_run(run_vesk({"check"}, cwd), {mlc000("b.py", parse_failure, "1:7"), "", 1});
}

}  // namespace

namespace {

// One MLC001 warning in the rich report: a 61-character header rule at the default width, the
// message wrapped, three snippet lines with carets under the comment, the summary and the hint.
TEST(CheckE2e, RichReportOfOneWarning) {
  TempProject project({{"a.py", "x = 1\ny = 2  # vesk: ignore\nz = 3\n"}});
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    std::string file;
  };
  const std::vector<Case> cases{
      {{"--color", "never"}, {}, "rich_mlc001.txt"},
      {{"--color", "never"}, {{"COLUMNS", "40"}}, "rich_mlc001_40.txt"},
      {{"--color", "always"}, {}, "rich_mlc001_styled.txt"},
      // NO_COLOR only matters under --color auto, and a pipe is plain anyway.
      {{"--color", "auto"}, {{"NO_COLOR", ""}}, "rich_mlc001.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> args{"check", "--format", "rich"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    expect_golden_run(run_vesk(args, {.cwd = project.root(), .env = c.env}), c.file, 1);
  }
  const std::string styled = golden("rich_mlc001_styled.txt");
  EXPECT_TRUE(styled.starts_with("\x1b[33m\x1b[1m\xe2\x9a\xa0 MLC001\x1b[0m ")) << styled;
  EXPECT_EQ(golden("rich_mlc001.txt").find('\x1b'), std::string::npos);
}

}  // namespace

namespace {

// A checked-out file name cannot forge a finding or drive the terminal in any report format: a
// line feed in it no longer splits a line, and escape sequences are written as escapes.
TEST(CheckE2e, FileNamesCannotForgeFindings) {
  TempProject project(
      {{"a\nb.py", "\xff"}, {"e\x1b]0;t\x07\t.py", "x = 1  # vesk: ignore[\x1b[2J]\n"}});
  const auto cwd = RunOptions{.cwd = project.root()};
  const std::string undecodable = "cannot decode file as utf-8 (invalid byte at offset 0)";
  const std::map<std::string, std::string> expected{
      {"concise",
       "a\\u{a}b.py:1:1: MLC000 error " + undecodable +
           "\ne\\u{1b}]0;t\\u{7}\\u{9}.py:1:8: MLC001 warning unknown rule ID in suppression: "
           "\\u{1b}[2J\n"},
      {"github",
       "::error file=a%0Ab.py,line=1,col=1,endLine=1,endColumn=1,title=MLC000::" + undecodable +
           "\n::warning file=e\\u{1b}]0;t\\u{7}\\u{9}.py,line=1,col=8,endLine=1,endColumn=28,"
           "title=MLC001::unknown rule ID in suppression: \\u{1b}[2J\n"},
  };
  for (const auto& [format, out] : expected) {
    expect_run(run_vesk({"check", "--format", format}, cwd), {out, "", 1});
  }
  const auto full = run_vesk({"check", "--format", "full"}, cwd);
  EXPECT_TRUE(full.out.starts_with("a\\u{a}b.py:1:1: MLC000 error " + undecodable + "\n"))
      << full.out;
  for (const char* format : {"rich", "full", "json", "sarif"}) {
    SCOPED_TRACE(format);
    const auto r = run_vesk({"check", "--format", format}, cwd);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out.find_first_of("\x1b\x07"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("a\nb.py"), std::string::npos) << r.out;
  }
  const auto sarif = run_vesk({"check", "--format", "sarif"}, cwd);
  EXPECT_NE(sarif.out.find("\"uri\": \"a%0Ab.py\""), std::string::npos) << sarif.out;
  EXPECT_NE(sarif.out.find("\"uri\": \"e%1B%5D0%3Bt%07%09.py\""), std::string::npos) << sarif.out;
}

// Bidirectional controls in a file name would reorder the line that shows it, so that a finding's
// location reads as another: every text format writes them as escapes, as it does C0 controls.
// The JSON formats keep the name as it is, their readers being no terminal.
TEST(CheckE2e, FileNamesCannotReorderTheirLine) {
  const std::string raw = "\u2067d\u2069/s\u202e.py";
  const std::string shown = "\\u{2067}d\\u{2069}/s\\u{202e}.py";
  TempProject project({{raw,
                        "from manim import *  # vesk: ignore[ZZZ]\n\n\nclass S(Scene):\n"
                        "    def construct(self):\n        self.play(Create(Circle()))\n"}});
  const auto cwd = RunOptions{.cwd = project.root()};
  const auto reordering = [](const RunResult& r) {
    for (const char* control : {"\u2067", "\u2069", "\u202e"}) {
      if (r.out.find(control) != std::string::npos || r.err.find(control) != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  const std::string finding = "unknown rule ID in suppression: ZZZ";
  const std::string scene = "\nscene \\u{2067}d\\u{2069}.s\\u{202e}.S (" + shown + ")\n";
  const std::vector<std::pair<std::vector<std::string>, std::string>> runs{
      {{"check", "--format", "concise"}, shown + ":1:22: MLC001 warning " + finding + "\n"},
      {{"check", "--format", "full"}, shown + ":1:22: MLC001 warning " + finding + "\n"},
      {{"check", "--format", "github"},
       "::warning file=" + shown +
           ",line=1,col=22,endLine=1,endColumn=41,title=MLC001::" + finding + "\n"},
      {{"check", "--format", "rich"}, "\u26a0 MLC001 " + shown + ":1:22 "},
      {{"check", "--format", "concise", "--analysis-summary"}, shown + ":1:22: "},
      {{"cost", "."}, scene},
      {{"coverage"}, scene},
  };
  for (const auto& [args, expected] : runs) {
    SCOPED_TRACE(args.back());
    const auto r = run_vesk(args, cwd);
    EXPECT_FALSE(reordering(r)) << r.out << r.err;
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
  }
  EXPECT_NE(run_vesk({"check", "--format", "concise", "--analysis-summary"}, cwd).err.find(scene),
            std::string::npos);
  EXPECT_EQ(run_vesk({"check", "nope\u202e.py"}, cwd).err,
            "vesk: error: path does not exist: nope\\u{202e}.py\n");
  const auto json = run_vesk({"check", "--format", "json"}, cwd);
  EXPECT_NE(json.out.find("\"path\": \"" + raw + "\""), std::string::npos) << json.out;
}

// So would those in any other text a project or a command line hands in: a rule ID in a
// suppression comment, the configuration's values, a line quoted from a broken pyproject.toml and
// an argument are escaped wherever a person reads them, the finding's message in every text
// format and an error on standard error. The JSON formats keep the text as it is.
TEST(CheckE2e, ContentAndArgumentsCannotReorderTheirLine) {
  const std::string rlo = "\u202e";
  const auto scene = [](const std::string& comment) {
    return "from manim import *" + comment +
           "\n\n\nclass S(Scene):\n    def construct(self):\n        self.play(Create(Circle()))\n";
  };
  const std::string suppression = "  # vesk: ignore[MLZ" + rlo + "9]";
  struct Case {
    std::string name;
    std::string comment;
    std::string pyproject;
    std::vector<std::vector<std::string>> runs;
    std::string expected;  // in standard output for a finding, standard error for an error
  };
  const std::vector<Case> cases{
      {"suppression comment",
       suppression,
       "",
       {{"check", "--format", "concise"},
        {"check", "--format", "full"},
        {"check", "--format", "github"},
        {"check", "--format", "rich"}},
       "unknown rule ID in suppression: MLZ\\u{202e}9\n"},
      {"selector",
       "",
       "[tool.vesk]\nselect = [\"MLZ" + rlo + "9\"]\n",
       {{"check"}, {"config"}},
       "vesk: error: unknown rule selector in select: MLZ\\u{202e}9\n"},
      {"exclude glob",
       "",
       "[tool.vesk]\nexclude = [\"[" + rlo + "\"]\n",
       {{"check"}, {"config"}},
       "vesk: error: invalid exclude glob: error parsing glob '[\\u{202e}': "},
      {"default-profile",
       "",
       "[tool.vesk]\ndefault-profile = \"x" + rlo + "y\"\n",
       {{"check"}, {"config"}},
       "vesk: error: unknown profile: x\\u{202e}y\n"},
      {"knowledge-profile",
       "",
       "[tool.vesk]\nknowledge-profile = \"x" + rlo + "y\"\n",
       {{"check"}, {"config"}},
       "vesk: error: unknown knowledge profile `x\\u{202e}y` "},
      {"TOML parse error",
       "",
       "[tool.vesk]\nselect = [\"a" + rlo + "b\" \n",
       {{"check"}, {"config"}},
       "\n2 | select = [\"a\\u{202e}b\" \n"},
      {"argument",
       "",
       "",
       {{"check", "--select", "MLZ" + rlo + "9"}, {"explain", "MLZ" + rlo + "9"}},
       "MLZ\\u{202e}9\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempProject project({{"s.py", scene(c.comment)}, {"pyproject.toml", c.pyproject}});
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
      SCOPED_TRACE("run " + std::to_string(i) + ": " + c.runs[i][0]);
      const auto r = run_vesk(c.runs[i], {.cwd = project.root()});
      EXPECT_EQ(r.out.find(rlo), std::string::npos) << r.out;
      EXPECT_EQ(r.err.find(rlo), std::string::npos) << r.err;
      const std::string& shown = c.comment.empty() ? r.err : r.out;
      EXPECT_NE(shown.find(c.expected), std::string::npos) << shown;
    }
  }

  TempProject project({{"s.py", scene(suppression)},
                       {"pyproject.toml", "[tool.vesk]\nexclude = [\"a" + rlo + "\"]\n"}});
  const auto cwd = RunOptions{.cwd = project.root()};
  const std::string raw = "unknown rule ID in suppression: MLZ" + rlo + "9";
  EXPECT_NE(run_vesk({"check", "--format", "json"}, cwd).out.find("\"message\": \"" + raw + "\""),
            std::string::npos);
  EXPECT_NE(run_vesk({"check", "--format", "sarif"}, cwd).out.find("\"text\": \"" + raw + "\""),
            std::string::npos);
  EXPECT_NE(run_vesk({"config"}, cwd).out.find("\"a" + rlo + "\""), std::string::npos);
}

// A str literal can hold a lone surrogate ("\udc80"), one character that UTF-8 cannot encode.
// It reaches every report as one U+FFFD (two for two such escapes, which Python keeps apart),
// so every output is well-formed UTF-8 and every JSON document reads back under a strict
// reader.
TEST(CheckE2e, ALoneSurrogateReachesEveryReportAsOneReplacementCharacter) {
  TempProject project({{"s.py",
                        "from manim import *\n\nconfig.assets_dir = \"i\\udc80\"\n\n\n"
                        "class S(Scene):\n    def construct(self):\n"
                        "        self.add(ImageMobject(\"d\\udc80e.png\"))\n"
                        "        self.add(ImageMobject(\"\\ud83d\\ude00.png\"))\n"}});
  const auto cwd = RunOptions{.cwd = project.root()};
  const auto well_formed = [](const RunResult& r, bool json) {
    EXPECT_TRUE(vesk::util::is_valid_utf8(r.out)) << r.out;
    EXPECT_TRUE(vesk::util::is_valid_utf8(r.err)) << r.err;
    if (json) {
      EXPECT_TRUE(vesk::util::json::parse(r.out).ok()) << r.out;
    }
  };
  std::string concise;
  for (const std::string format : {"rich", "concise", "full", "json", "sarif", "github"}) {
    SCOPED_TRACE(format);
    const auto r = run_vesk({"check", "--no-cache", "--format", format}, cwd);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    well_formed(r, format == "json" || format == "sarif");
    EXPECT_NE(r.out.find("d\ufffde.png"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\ufffd\ufffd.png"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\ufffd\ufffd\ufffd"), std::string::npos) << r.out;
    if (format == "concise") concise = r.out;
  }
  // The cache stamps the asset paths and the program's assets_dir: both are well-formed now, so
  // it stores the run without a warning and the next run reads it back.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    expect_run(run_vesk({"check", "--format", "concise"}, cwd), {concise, "", 1});
  }
  const std::vector<std::pair<std::vector<std::string>, bool>> others{
      {{"static-facts"}, true},
      {{"coverage"}, false},
      {{"coverage", "--format", "json"}, true},
      {{"cost", "."}, false},
      {{"change-impact", "--before", ".", "--after", "."}, true},
  };
  for (const auto& [args, json] : others) {
    SCOPED_TRACE(args.front());
    const auto r = run_vesk(args, cwd);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    well_formed(r, json);
  }
}

}  // namespace
