#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "reporting/fixes.hpp"
#include "source/source_file.hpp"
#include "support/e2e.hpp"

namespace vesk::reporting::fixes {
namespace {

namespace fs = std::filesystem;

source::SourceManager load(const fs::path& root, std::vector<fs::path> paths) {
  source::SourceManager sources;
  sources.root = root;
  std::vector<source::SourceInput> inputs;
  for (auto& path : paths) inputs.push_back({std::move(path), std::nullopt});
  sources.load_all(inputs);
  return sources;
}

rules::Diagnostic fixing(std::string path, std::uint64_t l1, std::uint64_t c1, std::uint64_t l2,
                         std::uint64_t c2, std::string replacement,
                         rules::Applicability applicability = rules::Applicability::Safe) {
  rules::Diagnostic d;
  d.rule_id = "MLC113";
  d.path = path;
  d.fix = rules::Fix{applicability, "fix", {{path, {{l1, c1}, {l2, c2}}, std::move(replacement)}}};
  return d;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ApplyFixes, UnsafeFixesNeedPermission) {
  testing::TempProject project({{"a.py", "x = 1\n"}, {"b.py", "y = 1\n"}});
  const auto sources = load(project.root(), {project.path("a.py"), project.path("b.py")});
  const std::vector<rules::Diagnostic> diagnostics = {
      fixing("a.py", 1, 5, 1, 6, "2"),
      fixing("b.py", 1, 5, 1, 6, "3", rules::Applicability::Unsafe),
  };
  auto safe_only = apply_fixes(sources, diagnostics, false, "3.12");
  EXPECT_EQ(safe_only, (FixReport{{"a.py"}, {}, 1, 1, 0, 0}));
  EXPECT_EQ(project.read("a.py"), "x = 2\n");
  EXPECT_EQ(project.read("b.py"), "y = 1\n");

  project.write("a.py", "x = 1\n");  // as loaded again: a changed file is left alone
  auto all = apply_fixes(sources, diagnostics, true, "3.12");
  EXPECT_EQ(all, (FixReport{{"a.py", "b.py"}, {}, 2, 0, 0, 0}));
  EXPECT_EQ(project.read("b.py"), "y = 3\n");

  auto none = apply_fixes(sources, {}, true, "3.12");
  EXPECT_EQ(none, FixReport{});
}

TEST(ApplyFixes, InsertionsOverlapsAndIdenticalText) {
  testing::TempProject project({{"a.py", "x = f(1)\n"}, {"b.py", "y = 1\n"}});
  const auto sources = load(project.root(), {project.path("a.py"), project.path("b.py")});
  const std::vector<rules::Diagnostic> diagnostics = {
      fixing("a.py", 1, 7, 1, 7, "0, "),  // insertions at one point, first finding first
      fixing("a.py", 1, 7, 1, 7, "-1, "),
      fixing("a.py", 1, 5, 1, 9, "g()"),  // overlaps both insertions' point strictly
      fixing("b.py", 1, 1, 1, 2, "y"),    // same text: counted, nothing written
      fixing("b.py", 9, 1, 9, 1, "z"),    // no such line
  };
  auto report = apply_fixes(sources, diagnostics, false, "3.12");
  EXPECT_EQ(report, (FixReport{{"a.py"}, {}, 3, 0, 1, 1}));
  EXPECT_EQ(project.read("a.py"), "x = f(0, -1, 1)\n");
  EXPECT_EQ(names_in(project.root()), (std::vector<std::string>{"a.py", "b.py", "pyproject.toml"}));
}

TEST(ApplyFixes, RollbacksLeaveFilesUntouched) {
  testing::TempProject project({
      {"a.py", "x = 1\n"},
      {"b.py", "y = 1\n"},
      {"c.py", "# -*- coding: latin-1 -*-\nz = '\xE9'\n"},
      {"d.py", "\xEF\xBB\xBFw = 1\n"},
  });
  const auto sources = load(project.root(), {project.path("a.py"), project.path("b.py"),
                                             project.path("c.py"), project.path("d.py")});
  ASSERT_EQ(sources.files[2].encoding, "latin-1");
  rules::Diagnostic both = fixing("a.py", 1, 1, 1, 1, "(");  // breaks a.py
  both.fix->edits.push_back({"b.py", {{1, 5}, {1, 6}}, "2"});
  const std::vector<rules::Diagnostic> diagnostics = {
      both, fixing("b.py", 1, 1, 1, 2, "v"),
      fixing("c.py", 2, 6, 2, 7, "\xC4\x81"),  // ā has no Latin-1 byte
      fixing("d.py", 1, 5, 1, 6, "\xC3\xBC"),  // ü
  };
  auto report = apply_fixes(sources, diagnostics, false, "3.12");
  const std::vector<RolledBackFile> rolled_back = {
      {"a.py", "fixed text no longer parses: '(' was never closed"},
      {"c.py", "fixed text cannot be encoded as latin-1"},
  };
  // The fix with edits in a.py and b.py is not counted, though b.py is still written.
  EXPECT_EQ(report, (FixReport{{"b.py", "d.py"}, rolled_back, 2, 0, 0, 0}));
  EXPECT_EQ(summarize(report),
            (FixSummary{{"b.py", "d.py"},
                        {{"a.py", rolled_back[0].message}, {"c.py", rolled_back[1].message}},
                        2,
                        0,
                        0,
                        0}));
  EXPECT_EQ(project.read("a.py"), "x = 1\n");
  EXPECT_EQ(project.read("b.py"), "v = 2\n");
  EXPECT_EQ(project.read("c.py"), "# -*- coding: latin-1 -*-\nz = '\xE9'\n");
  EXPECT_EQ(project.read("d.py"), "\xEF\xBB\xBFw = \xC3\xBC\n");

  // A character Latin-1 has goes back as its one byte.
  auto latin =
      apply_fixes(sources, std::vector{fixing("c.py", 2, 6, 2, 7, "\xC3\xBC")}, false, "3.12");
  EXPECT_EQ(project.read("c.py"), "# -*- coding: latin-1 -*-\nz = '\xFC'\n");
}

// A legacy decoder can read several byte sequences as one character, and ISO-2022-JP can spell
// one text with different escapes: a fix changes the bytes of its edits and no others.
TEST(ApplyFixes, LegacyEncodingsKeepEveryUntouchedByte) {
  struct Case {
    std::string name;
    std::string before;
    std::string after;
  };
  const std::vector<Case> cases = {
      // A3 A0 reads as U+3000, whose own form is A1 A1.
      {"gb.py", "# coding: gb18030\nt = '\xA3\xA0'\nx = 1\n",
       "# coding: gb18030\nt = '\xA3\xA0'\nx = 2\n"},
      // NEC and IBM rows of code page 932 whose characters the encoder writes elsewhere.
      {"sjis.py", "# coding: cp932\n# \x87\x90\xED\x40\nx = 1\n",
       "# coding: cp932\n# \x87\x90\xED\x40\nx = 2\n"},
      // Escapes the encoder would drop or spell otherwise, and a kanji by the edit.
      {"jis.py", "# coding: iso-2022-jp\n# \x1B(Jabc\x1B(B\nx = 1 # \x1B$B0!\x1B(B\n",
       "# coding: iso-2022-jp\n# \x1B(Jabc\x1B(B\nx = \x1B$B0!\x1B(B # \x1B$B0!\x1B(B\n"},
  };
  for (const Case& c : cases) {
    testing::TempProject project({{c.name, c.before}});
    const auto sources = load(project.root(), {project.path(c.name)});
    ASSERT_FALSE(sources.files[0].load_error) << c.name;
    // 亜 in jis.py; elsewhere 2.
    const std::string replacement = c.name == "jis.py" ? "\xE4\xBA\x9C" : "2";
    auto report =
        apply_fixes(sources, std::vector{fixing(c.name, 3, 5, 3, 6, replacement)}, false, "3.12");
    EXPECT_EQ(report, (FixReport{{c.name}, {}, 1, 0, 0, 0})) << c.name;
    EXPECT_EQ(project.read(c.name), c.after) << c.name;
  }
}

// A replacement with no byte form, or one the bytes around it would read otherwise, rolls the
// file back.
TEST(ApplyFixes, LegacyReplacementsThatDoNotReadBackRollBack) {
  const std::string roman = "# coding: iso-2022-jp\ns = '\x1B(Jab\x1B(B'\n";
  testing::TempProject project({{"a.py", roman}, {"b.py", roman}});
  const auto sources = load(project.root(), {project.path("a.py"), project.path("b.py")});
  const std::vector<rules::Diagnostic> diagnostics = {
      fixing("a.py", 2, 7, 2, 7, "\xC3\xA9"),  // é: not in JIS X 0208
      fixing("b.py", 2, 7, 2, 7, "~"),          // read as an overline in the Roman set
  };
  auto report = apply_fixes(sources, diagnostics, false, "3.12");
  const std::vector<RolledBackFile> rolled_back = {
      {"a.py", "fixed text cannot be encoded as iso-2022-jp"},
      {"b.py", "fixed text cannot be encoded as iso-2022-jp"},
  };
  EXPECT_EQ(report, (FixReport{{}, rolled_back, 0, 0, 0, 0}));
  EXPECT_EQ(project.read("a.py"), roman);
  EXPECT_EQ(project.read("b.py"), roman);
}

TEST(ApplyFixes, NoNewSyntaxBeyondTargetPython) {
  testing::TempProject project({{"a.py", "x = 1\n"}, {"b.py", "if (n := 1):\n    y = 1\n"}});
  const auto sources = load(project.root(), {project.path("a.py"), project.path("b.py")});
  const std::vector<rules::Diagnostic> diagnostics = {
      fixing("a.py", 1, 5, 1, 6, "(m := 2)"),
      fixing("b.py", 2, 9, 2, 10, "2"),  // keeps b.py's one assignment expression
  };
  auto report = apply_fixes(sources, diagnostics, false, "3.7");
  const std::vector<RolledBackFile> rolled_back = {
      {"a.py",
       "fix introduced assignment expression `:=`, which requires Python 3.8 but target-python "
       "is 3.7"}};
  EXPECT_EQ(report, (FixReport{{"b.py"}, rolled_back, 1, 0, 0, 0}));
  EXPECT_EQ(project.read("a.py"), "x = 1\n");
  EXPECT_EQ(project.read("b.py"), "if (n := 1):\n    y = 2\n");

  // Allowed by the target, or no version to compare with: written.
  for (const char* target : {"3.8", "3"}) {
    testing::TempProject other({{"a.py", "x = 1\n"}});
    const auto loaded = load(other.root(), {other.path("a.py")});
    apply_fixes(loaded, std::vector{fixing("a.py", 1, 5, 1, 6, "(m := 2)")}, false, target);
    EXPECT_EQ(other.read("a.py"), "x = (m := 2)\n") << target;
  }
}

TEST(ApplyFixes, RefusesFilesOutsideTheRoot) {
  testing::TempProject project(
      {{"sub/pyproject.toml", ""}, {"outside.py", "x = 1\n"}, {"sub/a.py", "y = 1\n"}});
  const auto sources =
      load(project.path("sub"), {project.path("outside.py"), project.path("sub/a.py")});
  const std::string outside = sources.files[0].display_path;
  const std::vector<rules::Diagnostic> diagnostics = {fixing(outside, 1, 5, 1, 6, "2"),
                                                      fixing("a.py", 1, 5, 1, 6, "2")};
  auto report = apply_fixes(sources, diagnostics, false, "3.12");
  EXPECT_EQ(
      report,
      (FixReport{{"a.py"}, {{outside, "refusing to write outside the project root"}}, 1, 0, 0, 0}));
  EXPECT_EQ(project.read("outside.py"), "x = 1\n");
  EXPECT_EQ(project.read("sub/a.py"), "y = 2\n");
}

// An edit saved between loading and writing (an editor's autosave, a formatter) is kept: the
// file is judged by its content, so a rewrite with the same bytes is still fixed.
TEST(ApplyFixes, FilesChangedSinceLoadingAreLeftAlone) {
  testing::TempProject project({
      {"a.py", "x = 1\n"},
      {"b.py", "y = 1\n"},
      {"c.py", "z = 1\n"},
      {"d.py", "w = 1\n"},
      {"e.py", "# -*- coding: latin-1 -*-\nv = '\xE9'\n"},
      {"f.py", "\xEF\xBB\xBFu = 1\n"},
  });
  std::vector<fs::path> paths;
  for (const char* name : {"a.py", "b.py", "c.py", "d.py", "e.py", "f.py"}) {
    paths.push_back(project.path(name));
  }
  const auto sources = load(project.root(), paths);
  std::vector<rules::Diagnostic> diagnostics;
  for (const char* name : {"a.py", "b.py", "c.py", "d.py", "f.py"}) {
    diagnostics.push_back(fixing(name, 1, 5, 1, 6, "2"));
  }
  diagnostics.push_back(fixing("e.py", 2, 6, 2, 7, "\xC3\xA8"));  // è
  project.write("a.py", "x = 9\n");  // same size, other bytes
  fs::remove(project.path("c.py"));
  project.write("d.py", "w = 1\n");  // the same bytes written again
  project.write("f.py", "u = 1\n");  // the mark removed

  auto report = apply_fixes(sources, diagnostics, false, "3.12");
  const std::string changed = "file changed on disk since it was read";
  EXPECT_EQ(report,
            (FixReport{{"b.py", "d.py", "e.py"}, {{"a.py", changed}, {"c.py", changed}, {"f.py", changed}},
                       3, 0, 0, 0}));
  EXPECT_EQ(project.read("a.py"), "x = 9\n");
  EXPECT_FALSE(fs::exists(project.path("c.py")));
  EXPECT_EQ(project.read("d.py"), "w = 2\n");
  EXPECT_EQ(project.read("e.py"), "# -*- coding: latin-1 -*-\nv = '\xE8'\n");
  EXPECT_EQ(project.read("f.py"), "u = 1\n");
  EXPECT_EQ(names_in(project.root()), (std::vector<std::string>{"a.py", "b.py", "d.py", "e.py",
                                                                "f.py", "pyproject.toml"}));
}

// A write that fails (here: the file size limit, as a full disk would) leaves that file as it
// was and says why; the other files are still fixed, and no temporary file stays behind.
TEST(ApplyFixes, FailedWriteLeavesOnlyThatFileAlone) {
  testing::TempProject project({{"a.py", "x = 1\n"}, {"b.py", "y = 1\n"}, {"c.py", "z = 1\n"}});
  const auto sources = load(project.root(), {project.path("a.py"), project.path("b.py"),
                                             project.path("c.py")});
  const std::vector<rules::Diagnostic> diagnostics = {
      fixing("a.py", 1, 5, 1, 6, "2"),
      fixing("b.py", 1, 5, 1, 6, "'" + std::string(1 << 16, 'y') + "'"),
      fixing("c.py", 1, 5, 1, 6, "2"),
  };
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const FixReport report = apply_fixes(sources, diagnostics, false, "3.12");
    const FixReport expected{
        {"a.py", "c.py"}, {{"b.py", "cannot write the fixed file: File too large"}}, 2, 0, 0, 0};
    ::_exit(report == expected ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(project.read("a.py"), "x = 2\n");
  EXPECT_EQ(project.read("b.py"), "y = 1\n");
  EXPECT_EQ(project.read("c.py"), "z = 2\n");
  EXPECT_EQ(names_in(project.root()),
            (std::vector<std::string>{"a.py", "b.py", "c.py", "pyproject.toml"}));
}

TEST(EncodeFixedText, Encodings) {
  struct Case {
    std::string encoding;
    bool bom;
    std::string text;
    Result<std::string, std::string> expected;
  };
  const std::vector<Case> cases = {
      {"utf-8", true, "\xC3\xA9", std::string("\xEF\xBB\xBF\xC3\xA9")},
      {"utf-8", false, "\xC3\xA9", std::string("\xC3\xA9")},
      {"latin-1", false, "\xC3\xA9\xC2\x85", std::string("\xE9\x85")},
      {"latin-1", false, "\xE2\x82\xAC",
       make_err(std::string("fixed text cannot be encoded as latin-1"))},
      // C1 controls pass through as their own bytes; the rest is the windows code page.
      {"iso-8859-9", false, "\xC4\x9F\xC2\x85x", std::string("\xF0\x85x")},
      {"iso-8859-11", false, "\xE0\xB8\x81\xC2\x80", std::string("\xA1\x80")},
      // The euro sign would need the byte 0x80, which reads back as a C1 control.
      {"iso-8859-9", false, "\xE2\x82\xAC",
       make_err(std::string("fixed text cannot be encoded as iso-8859-9"))},
      {"shift_jis", false, "\xE3\x81\x82", std::string("\x82\xA0")},
      {"windows-1252", false, "\xE3\x81\x82",
       make_err(std::string("fixed text cannot be encoded as windows-1252"))},
      {"unknown", false, "x", make_err(std::string("unknown source encoding unknown"))},
  };
  for (const auto& c : cases) {
    auto encoded = encode_text(c.encoding, c.bom, c.text);
    ASSERT_EQ(encoded.ok(), c.expected.ok()) << c.encoding << " " << c.text;
    if (encoded.ok()) {
      EXPECT_EQ(encoded.value(), c.expected.value()) << c.encoding;
    } else {
      EXPECT_EQ(encoded.error(), c.expected.error()) << c.encoding;
    }
  }
}

}  // namespace
}  // namespace vesk::reporting::fixes
