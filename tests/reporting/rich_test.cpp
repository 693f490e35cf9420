// The rich report: headers, wrapping, snippets with carets, explanations, the summary, styling
// and which files it may read.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "reporting/diagnostics.hpp"
#include "reporting/report.hpp"
#include "reporting/rich.hpp"
#include "support/e2e.hpp"

namespace vesk::reporting {
namespace {

using rules::Severity;
using testing::diagnostic;
using testing::span;

// Runs each test with COLUMNS as the test sets it, restoring the caller's value afterwards.
class RichReport : public ::testing::Test {
 protected:
  // The value is copied into a std::string before unsetenv, because the pointer from getenv may
  // not outlive a change to the environment. With COLUMNS unset the report takes its default width
  // of 80, which the expected texts below rely on.
  void SetUp() override {
    if (const char* v = std::getenv("COLUMNS")) saved_ = v;
    ::unsetenv("COLUMNS");
  }
  void TearDown() override {
    // An unset COLUMNS and an empty one are different states, so saved_ stays nullopt when there
    // was nothing to save and the variable is then removed instead of being set to "".
    if (saved_) {
      ::setenv("COLUMNS", saved_->c_str(), 1);
    } else {
      ::unsetenv("COLUMNS");
    }
  }
  // Call this before render. The setting lasts until TearDown, so it does not leak into the next
  // test.
  static void columns(const char* value) { ::setenv("COLUMNS", value, 1); }

  // The defaults stand for a fresh, unstyled run over one file. The file count is handed through
  // as given and is not derived from the diagnostics, so a test may pass a number that differs
  // from the paths it names.
  std::string render(const std::vector<rules::Diagnostic>& ds, std::uint64_t files = 1,
                     bool plain = true, rich::SnippetFiles which = rich::SnippetFiles::Any) {
    return rich::render_rich(ds, project.root(), plain, files, which);
  }

  // The first line is 14 characters long, which is where the 14 carets in the expected reports
  // come from. Changing this text changes the expected snippets below.
  testing::TempProject project{{{"a.py", "# vesk: ignore\nfrom manim import *\nx = 1\n"}}};

 private:
  std::optional<std::string> saved_;
};

// Builds the line by appending because "─" takes several bytes in UTF-8, so the std::string(n,
// char) constructor cannot repeat it. n counts characters on screen, not bytes.
std::string rule(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "─";
  return out;
}

TEST_F(RichReport, OneWarningPlain) {
  // "⚠ MLC001 a.py:1:1 " is 18 columns wide, so the rule is 80 - 18 - 1 = 61. The last column
  // stays free.
  EXPECT_EQ(render({testing::malformed_suppression()}),
            "⚠ MLC001 a.py:1:1 " + rule(61) +
                "\n"
                "\n"
                "  malformed suppression comment; expected `vesk: ignore[RULE, ...]` or `vesk:\n"
                "  file-ignore[RULE, ...]`\n"
                "\n"
                "  > 1 │ # vesk: ignore\n"
                "      │ ^^^^^^^^^^^^^^\n"
                "    2 │ from manim import *\n"
                "    3 │ x = 1\n"
                "\n"
                "  ℹ Invalid suppression comments never suppress diagnostics.\n"
                "\n"
                "⚠ 1 warning  in 1 file\n"
                "Run `vesk explain MLC001` for the full rule documentation.\n");
}

TEST_F(RichReport, OneWarningAtWidth40) {
  columns("40");
  // The header rule shrinks to 40 - 18 - 1 = 21. The message and the explanation wrap, the latter
  // with its second line indented under the text after the glyph, while the closing hint stays on
  // one line although it is longer than 40.
  EXPECT_EQ(render({testing::malformed_suppression()}),
            "⚠ MLC001 a.py:1:1 " + rule(21) +
                "\n"
                "\n"
                "  malformed suppression comment;\n"
                "  expected `vesk: ignore[RULE, ...]`\n"
                "  or `vesk: file-ignore[RULE, ...]`\n"
                "\n"
                "  > 1 │ # vesk: ignore\n"
                "      │ ^^^^^^^^^^^^^^\n"
                "    2 │ from manim import *\n"
                "    3 │ x = 1\n"
                "\n"
                "  ℹ Invalid suppression comments never\n"
                "    suppress diagnostics.\n"
                "\n"
                "⚠ 1 warning  in 1 file\n"
                "Run `vesk explain MLC001` for the full rule documentation.\n");
}

TEST_F(RichReport, OneWarningStyled) {
  // Same text and same line breaks as the plain report. The rule is still 61 long, so escape
  // sequences must not count towards the width. Each styled run ends with its own reset, which
  // keeps colour from spilling into the unstyled text after it.
  EXPECT_EQ(render({testing::malformed_suppression()}, 1, false),
            "\x1b[33m\x1b[1m⚠ MLC001\x1b[0m \x1b[2ma.py:1:1\x1b[0m \x1b[2m" + rule(61) +
                "\x1b[0m\n"
                "\n"
                "  malformed suppression comment; expected `vesk: ignore[RULE, ...]` or `vesk:\n"
                "  file-ignore[RULE, ...]`\n"
                "\n"
                "  \x1b[33m>\x1b[0m \x1b[2m1 │\x1b[0m # vesk: ignore\n"
                "    \x1b[2m  │\x1b[0m \x1b[33m^^^^^^^^^^^^^^\x1b[0m\n"
                "    \x1b[2m2 │\x1b[0m from manim import *\n"
                "    \x1b[2m3 │\x1b[0m x = 1\n"
                "\n"
                "  \x1b[2mℹ Invalid suppression comments never suppress diagnostics.\x1b[0m\n"
                "\n"
                "\x1b[33m⚠ 1 warning\x1b[0m  \x1b[2min 1 file\x1b[0m\n"
                "\x1b[2mRun `vesk explain MLC001` for the full rule documentation.\x1b[0m\n");
}

TEST_F(RichReport, NoFindings) {
  // With nothing to report there is no header and no `vesk explain` hint, and zero files takes the
  // plural.
  EXPECT_EQ(render({}, 1), "✔ No findings in 1 file\n");
  EXPECT_EQ(render({}, 0), "✔ No findings in 0 files\n");
  EXPECT_EQ(render({}, 2, false),
            "\x1b[32m✔\x1b[0m \x1b[1mNo findings\x1b[0m \x1b[2min 2 files\x1b[0m\n");
}

TEST_F(RichReport, SummaryCountsAndHint) {
  // No snippet: the files do not exist.
  const std::vector<rules::Diagnostic> ds{
      diagnostic("MLP201", Severity::Error, "x.py", span(1, 1, 1, 2), "e"),
      diagnostic("MLC104", Severity::Info, "x.py", span(2, 1, 2, 2), "i"),
      diagnostic("MLR101", Severity::Info, "y.py", span(3, 1, 3, 2), "j"),
  };
  // Three files are reported although the diagnostics name only two, since the count comes from
  // the argument. The hint names MLC104 even though the MLP201 error comes first in the input.
  const std::string text = render(ds, 3);
  const std::string tail =
      "✖ 1 error  ℹ 2 notes  in 3 files\n"
      "Run `vesk explain MLC104` for the full rule documentation.\n";
  // Stops the test here if the report is too short. Otherwise the unsigned subtraction below would
  // wrap and substr would throw.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_NE(text.find("✖ MLP201 x.py:1:1 " + rule(61) + "\n\n  e\n\nℹ MLC104"), std::string::npos)
      << text;

  const std::vector<rules::Diagnostic> mixed{
      diagnostic("MLC104", Severity::Warning, "x.py", span(1, 1, 1, 2), "w"),
      diagnostic("MLC104", Severity::Warning, "x.py", span(2, 1, 2, 2), "w"),
      diagnostic("MLC104", Severity::Info, "x.py", span(3, 1, 3, 2), "i"),
  };
  // The leading newline in the pattern pins the start of the summary line, so a severity without
  // findings must be left out and not shown as a zero count. It also checks the plural and
  // singular forms side by side.
  EXPECT_NE(render(mixed, 1).find("\n⚠ 2 warnings  ℹ 1 note  in 1 file\n"), std::string::npos);
}

TEST_F(RichReport, HeaderRuleFillsTheWidth) {
  // c counts "✖ MLC104 ", the location and the blank after it; the rule is max(3, 80 - c - 1).
  const struct {
    std::size_t c;
    std::size_t rule;
  } cases[] = {{30, 49}, {74, 5}, {76, 3}, {77, 3}, {78, 3}, {120, 3}};
  // At c = 76 the formula gives exactly 3, and from 77 on the minimum takes over. At c = 120 the
  // difference is negative, so unsigned arithmetic without a guard would wrap to a huge length.
  for (const auto& [c, length] : cases) {
    // Pads the path so that the header reaches c columns: 10 for "✖ MLC104 " and the blank after
    // the location, 4 for ":1:1" and 3 for ".py". For c = 30 that leaves 13 letters.
    const std::string path = std::string(c - 10 - 4 - 3, 'p') + ".py";
    const std::string text =
        render({diagnostic("MLC104", Severity::Error, path, span(1, 1, 1, 1), "m")});
    EXPECT_EQ(text.substr(0, text.find('\n')), "✖ MLC104 " + path + ":1:1 " + rule(length)) << c;
  }
}

TEST_F(RichReport, SnippetWindowAndGutter) {
  std::string twelve;
  for (int i = 1; i <= 12; ++i) twelve += "l" + std::to_string(i) + "\n";
  project.write("t.py", twelve);
  project.write("ten.py", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n");

  auto at = [](std::string path, std::uint64_t line) {
    return diagnostic("MLC104", Severity::Error, std::move(path), span(line, 1, line, 3), "m");
  };
  // Cuts out what stands between the message and the summary. The 7 is the length of the searched
  // "\n\n  m\n\n", and without a snippet both positions meet and the result is empty.
  auto body = [&](const rules::Diagnostic& d) {
    const std::string text = render({d});
    const auto start = text.find("\n\n  m\n\n") + 7;
    return text.substr(start, text.find("✖ 1 error") - start);
  };
  // The window is two lines on either side of the marked one. The gutter is as wide as the largest
  // number shown, so 8 and 9 are padded to line up with 12.
  EXPECT_EQ(body(at("t.py", 10)),
            "     8 │ l8\n"
            "     9 │ l9\n"
            "  > 10 │ l10\n"
            "       │ ^^\n"
            "    11 │ l11\n"
            "    12 │ l12\n"
            "\n");
  EXPECT_EQ(body(at("ten.py", 10)),
            "     8 │ 8\n"
            "     9 │ 9\n"
            "  > 10 │ 10\n"
            "       │ ^^\n"
            "\n");
  // The window is cut at the start of the file. The gutter is one digit wide although the file has
  // ten lines, because only the lines shown, 1 to 4, decide it.
  EXPECT_EQ(body(at("ten.py", 2)),
            "    1 │ 1\n"
            "  > 2 │ 2\n"
            "      │ ^\n"
            "    3 │ 3\n"
            "    4 │ 4\n"
            "\n");
  // Past the end of the file, or on line 0: no snippet.
  EXPECT_EQ(body(at("ten.py", 12)), "");
  EXPECT_EQ(body(at("ten.py", 0)), "");
}

TEST_F(RichReport, CaretsFollowTabsSpansAndEscapes) {
  project.write("c.py",
                "\tx = f(a)\nline two\nab\x1b[31mcd = 1\r\n\x0c"
                "def g(): pass\n");
  // Returns the line right below the one marked with "  > ", which is the caret line.
  auto caret_line = [&](source::SourceSpan s) {
    const std::string text = render({diagnostic("MLC104", Severity::Error, "c.py", s, "m")});
    const auto marker = text.find("  > ");
    const auto start = text.find('\n', marker) + 1;
    return text.substr(start, text.find('\n', start) - start);
  };
  // A tab before the start column: the indent is the tab's width.
  EXPECT_EQ(caret_line(span(1, 2, 1, 3)), "      │     ^");
  // Column 6 is the "f". The tab fills 4 cells and "x = " another 4, so the indent is 8, plus the
  // blank after the bar.
  EXPECT_EQ(caret_line(span(1, 6, 1, 10)), "      │         ^^^^");
  // A span ending on a later line underlines to the end of the start line.
  EXPECT_EQ(caret_line(span(1, 2, 2, 1)), "      │     ^^^^^^^^");
  // An empty span, and an end before the start, give one caret.
  EXPECT_EQ(caret_line(span(1, 2, 1, 2)), "      │     ^");
  EXPECT_EQ(caret_line(span(1, 4, 1, 2)), "      │       ^");
  // ESC is shown as \u{1b}; the carets under "cd" move past the escape.
  EXPECT_EQ(caret_line(span(3, 8, 3, 10)), "      │             ^^");
  // A form feed is escaped too; the carets under "def" start after it.
  EXPECT_EQ(caret_line(span(4, 2, 4, 5)), "      │      ^^^");

  // The same span as above, now checking the source lines: the marked line and the context line
  // after it must both be escaped, and no raw ESC may be left anywhere in the plain report.
  const std::string text =
      render({diagnostic("MLC104", Severity::Error, "c.py", span(3, 8, 3, 10), "m")});
  EXPECT_NE(text.find("  > 3 │ ab\\u{1b}[31mcd = 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    4 │ \\u{c}def g(): pass\n"), std::string::npos) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

// Bidirectional controls would show code other than the code read; the carets still line up.
TEST_F(RichReport, BidiControlsInSnippetsAreShownEscaped) {
  project.write("b.py", "s = \"\u202E\u2066ab\u2069\u061C\" + c\n");
  // Source columns count characters, so each control is one column and the "c" is column 16. On
  // screen each control becomes 8 cells such as <U+202E>, which moves the caret to an indent of
  // 43, the sum spelled out below.
  const std::string text =
      render({diagnostic("MLC104", Severity::Error, "b.py", span(1, 16, 1, 17), "m")});
  EXPECT_NE(text.find("  > 1 │ s = \"<U+202E><U+2066>ab<U+2069><U+061C>\" + c\n"
                      "      │ " +
                      std::string(4 + 1 + 8 + 8 + 2 + 8 + 8 + 4, ' ') + "^\n"),
            std::string::npos)
      << text;
  for (const char* raw : {"\u202E", "\u2066", "\u2069", "\u061C"}) {
    EXPECT_EQ(text.find(raw), std::string::npos) << text;
  }
}

TEST_F(RichReport, ControlCharactersInMessagesPathsAndExplanations) {
  // The same kind of control character goes through the path, the message and the explanation,
  // since each is printed in a different part of the report.
  auto d =
      diagnostic("MLC104", Severity::Error, "e\x1b[2J.py", span(1, 1, 1, 2), "bad\x1b]0;x\x07 end");
  d.explanation = "why\x1b[1m";
  const std::string text = render({d});
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
  // The rule is measured on the escaped path: 9 for "✖ MLC104 ", 13 for the path, 4 for ":1:1" and
  // 1 blank make 27. Measuring the raw path would make the header too long.
  EXPECT_NE(text.find("✖ MLC104 e\\u{1b}[2J.py:1:1 " + rule(80 - 27 - 1) + "\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\n  bad\\u{1b}]0;x\\u{7} end\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n  ℹ why\\u{1b}[1m\n"), std::string::npos) << text;
}

TEST_F(RichReport, UnavailableFilesLoseOnlyTheirSnippet) {
  // A lone 0xE9 byte followed by a blank is not valid UTF-8, so the file counts as unreadable for
  // the snippet.
  project.write("latin.py", "caf\xe9 = 1\n");
  // One byte more than the limit of 4194304. The limit.py case below uses exactly that size, its
  // first line taking 6 of the bytes.
  project.write("big.py", std::string(4194305, '#'));
  std::filesystem::create_directory(project.path("dir.py"));
  for (const std::string path : {"gone.py", "latin.py", "big.py", "dir.py"}) {
    auto d = diagnostic("MLC104", Severity::Error, path, span(1, 1, 1, 2), "m");
    d.explanation = "because";
    const std::string text = render({d});
    // The explanation follows the message after a single blank line, so a dropped snippet must not
    // leave its own blank line behind.
    EXPECT_NE(text.find("\n\n  m\n\n  ℹ because\n\n✖ 1 error"), std::string::npos) << path << "\n"
                                                                                   << text;
  }
  // Exactly at the size limit the file is shown.
  project.write("limit.py", "x = 1\n" + std::string(4194304 - 6, '#'));
  EXPECT_NE(render({diagnostic("MLC104", Severity::Error, "limit.py", span(1, 1, 1, 2), "m")})
                .find("  > 1 │ x = 1\n"),
            std::string::npos);
}

TEST_F(RichReport, CrLfLinesAndEmptyLines) {
  project.write("crlf.py", "a = 1\r\n\r\nb = 2\r\n");
  const std::string text =
      render({diagnostic("MLC104", Severity::Error, "crlf.py", span(3, 1, 3, 2), "m")});
  EXPECT_NE(text.find("    1 │ a = 1\n    2 │ \n  > 3 │ b = 2\n      │ ^\n\n"), std::string::npos)
      << text;
}

TEST_F(RichReport, AbsolutePathsOutsideTheRootOnAnalysedRuns) {
  testing::TempProject other({{"o.py", "outside = 1\n"}});
  const auto outside = other.path("o.py").string();
  const auto d = diagnostic("MLC104", Severity::Error, outside, span(1, 1, 1, 8), "m");
  // The default SnippetFiles::Any allows this read. The check after it can search for "│" alone
  // because the plain report uses that character only in snippets; the header rule is drawn with a
  // different one.
  EXPECT_NE(render({d}).find("  > 1 │ outside = 1\n"), std::string::npos);
  // From the cache the same path is not read.
  EXPECT_EQ(render({d}, 1, true, rich::SnippetFiles::InsideRoot).find("│"), std::string::npos);
}

TEST_F(RichReport, CacheHitReadsOnlyFilesInsideTheRoot) {
  testing::TempProject other({{"secret.py", "password = 1\n"}});
  project.write("sub/in.py", "inside = 1\n");
  // Both links lie inside the project but lead out of it, one as the file itself and one as a
  // parent directory. Checking the path text alone would accept both, so the check has to resolve
  // links.
  std::filesystem::create_symlink(other.path("secret.py"), project.path("link.py"));
  std::filesystem::create_directory_symlink(other.root(), project.path("linkdir"));
  const auto relative_out =
      std::filesystem::relative(other.path("secret.py"), project.root()).string();

  auto shown = [&](const std::string& path) {
    const auto d = diagnostic("MLC104", Severity::Error, path, span(1, 1, 1, 2), "m");
    return render({d}, 1, true, rich::SnippetFiles::InsideRoot).find("  > 1 │") !=
           std::string::npos;
  };
  EXPECT_TRUE(shown("a.py"));
  EXPECT_TRUE(shown("sub/in.py"));
  // A "." component is harmless to the check, unlike the ".." below, which is refused even where
  // it would lead back inside.
  EXPECT_TRUE(shown("./a.py"));
  EXPECT_FALSE(shown(other.path("secret.py").string()));  // absolute
  EXPECT_FALSE(shown(relative_out));                      // "../vesk-test-…/secret.py"
  EXPECT_FALSE(shown("sub/../a.py"));                     // ".." even when it stays inside
  EXPECT_FALSE(shown("link.py"));                         // resolves outside the root
  EXPECT_FALSE(shown("linkdir/secret.py"));
  EXPECT_FALSE(shown(""));
  // An analysed run follows the same paths.
  const auto d = diagnostic("MLC104", Severity::Error, relative_out, span(1, 1, 1, 2), "m");
  // This is the path refused above, now read because render defaults to SnippetFiles::Any.
  EXPECT_NE(render({d}).find("  > 1 │ password = 1"), std::string::npos);
}

TEST_F(RichReport, WriterPassesTheCacheFlag) {
  testing::TempProject other({{"secret.py", "password = 1\n"}});
  ReportContext context;
  context.tool_version = "0.3.0";
  context.project_root = ".";
  context.root = project.root();
  context.files_checked = 1;
  context.plain = true;
  const std::vector<rules::Diagnostic> ds{diagnostic(
      "MLC104", Severity::Error, other.path("secret.py").string(), span(1, 1, 1, 2), "m")};
  // "password" occurs only in the file's content, not in its name or the message, so finding it
  // proves that the file was read.
  EXPECT_NE(write_diagnostics(reporting::OutputFormat::Rich, ds, context).find("password"),
            std::string::npos);
  // Only this field changes between the two calls, so the missing snippet must come from the
  // writer turning the flag into the inside-the-root restriction.
  context.from_cache = true;
  EXPECT_EQ(write_diagnostics(reporting::OutputFormat::Rich, ds, context).find("password"),
            std::string::npos);
}

}  // namespace
}  // namespace vesk::reporting
