/*
 * Checks how findings are turned into baseline entries, written as JSON, read back and used to
 * hide known findings. An entry consists of rule, path, scene and a hash over the tokens near the
 * finding, so it survives edits elsewhere that shift line numbers. The tests go from the text of
 * single tokens to the hash of a window of lines, then to entries and whole documents. File
 * supplies the sources, finding the diagnostics, and expected_hash recomputes a hash from listed
 * token indexes.
 */
#include "reporting/baseline.hpp"

#include <gtest/gtest.h>

#include "reporting/token_lines.hpp"
#include "source/lines.hpp"
#include "util/hash.hpp"

namespace vesk::reporting::baseline {
namespace {

// A loaded file for the baseline: text, line table and tokens kept together.
struct File {
  // The parameter text hides the member and is empty or unspecified once moved from, so the later
  // initialisers go through this->text.
  explicit File(std::string display_path, std::string text)
      : path(std::move(display_path)),
        text(std::move(text)),
        line_starts(source::build_line_starts(this->text)),
        tokens(python::tokenize(this->text).tokens) {}
  SourceTokens view() const { return {path, text, line_starts, tokens}; }

  // Members are initialised in the order declared here, not in the order of the initialiser list.
  // text must stay above line_starts and tokens, which are computed from it.
  std::string path;
  std::string text;
  std::vector<std::uint32_t> line_starts;
  std::vector<python::Token> tokens;
};

std::vector<std::string> kind_texts(const File& file) {
  std::vector<std::string> out;
  for (const auto& token : file.tokens) out.push_back(token_kind_text(file.text, token));
  return out;
}

TEST(TokenKindText, ValueAndKindForms) {
  File file("a.py",
            "def f(x):\n"
            "    return 0x10 + 1_000.5 + 2j + 1e16 + 1e-7 + b'a\\n' + Rf\"\"\"q\"\"\" ** ...\n");
  // Numbers appear by value, so 0x10 becomes 16 and 1_000.5 becomes 1000.5. String contents stay
  // as written in the source: the backslash and n of b'a\n' are not decoded, and the backslash is
  // then escaped for display. Prefix and quote style survive only as kind and triple_quoted.
  std::vector<std::string> expected = {
      "Def",        "Name { name: \"f\" }",
      "Lpar",       "Name { name: \"x\" }",
      "Rpar",       "Colon",
      "Newline",    "Indent",
      "Return",     "Int { value: 16 }",
      "Plus",       "Float { value: 1000.5 }",
      "Plus",       "Complex { real: 0.0, imag: 2.0 }",
      "Plus",       "Float { value: 1e16 }",
      "Plus",       "Float { value: 1e-7 }",
      "Plus",       "String { value: \"a\\\\n\", kind: Bytes, triple_quoted: false }",
      "Plus",       "String { value: \"q\", kind: RawFString, triple_quoted: true }",
      "DoubleStar", "Ellipsis",
      "Newline",    "Dedent",
      "EndOfFile"};
  EXPECT_EQ(kind_texts(file), expected);
}

TEST(TokenKindText, QuotedForms) {
  File file("a.py",
            "s = 'tab\there \"q\" caf\xC3\xA9 e\xCC\x81'\nmatch = 99999999999999999999999\n");
  auto texts = kind_texts(file);
  // Guards the indexes below, the highest of which is 6: the first line gives four tokens
  // including its Newline, then come match, the equals sign and the number.
  ASSERT_GE(texts.size(), 7u);
  // The tab and the quotes are escaped and the accented letter stays as it is, but the combining
  // accent after the e is written as a code point.
  EXPECT_EQ(texts[2],
            "String { value: \"tab\\there \\\"q\\\" caf\xC3\xA9 e\\u{301}\", kind: String, "
            "triple_quoted: false }");
  EXPECT_EQ(texts[4], "Name { name: \"match\" }");
  EXPECT_EQ(texts[6], "Int { value: 99999999999999999999999 }");
}

// The hash input of the given tokens: kind text, 0, source text, 0 each.
std::string expected_hash(const File& file, const std::vector<std::size_t>& token_indices) {
  util::Fnv1a64 hash;
  for (std::size_t i : token_indices) {
    const auto& token = file.tokens[i];
    // The zero bytes mark where each text ends. Without them "ab" followed by "c" would hash like
    // "a" followed by "bc".
    hash.update(token_kind_text(file.text, token)).update_byte(0);
    hash.update(python::token_text(file.text, token)).update_byte(0);
  }
  return util::fnv1a64_text(hash.value());
}

TEST(TokenHash, WindowOfNearestSignificantLines) {
  //                    line 1       2    3        4        5        6
  File file("a.py", "x = 1\n\n# note\ny = 2\nz = 3\nw = 4\n");
  // Tokens: x = 1 NL(0-3 sig) ... find by line: x(0) =(1) 1(2) Newline(3) NL(4) Comment(5) NL(6)
  //         y(7) =(8) 2(9) Newline(10) z(11) =(12) 3(13) Newline(14) w(15) ...
  auto view = file.view();
  EXPECT_EQ(token_hash(&view, 4), expected_hash(file, {0, 1, 2, 7, 8, 9, 11, 12, 13}));
  // A line without significant tokens takes the nearest code lines on both sides.
  EXPECT_EQ(token_hash(&view, 3), expected_hash(file, {0, 1, 2, 7, 8, 9}));
  EXPECT_EQ(token_hash(&view, 1), expected_hash(file, {0, 1, 2, 7, 8, 9}));
  // With no source there are no tokens to feed in, and the result is the FNV-1a starting value.
  // The empty file below gives the same.
  EXPECT_EQ(token_hash(nullptr, 4), "fnv1a64:cbf29ce484222325");
  File empty("e.py", "");
  auto empty_view = empty.view();
  EXPECT_EQ(token_hash(&empty_view, 1), "fnv1a64:cbf29ce484222325");
}

TEST(TokenHash, StableUnderDistantEditsOnly) {
  File base("a.py", "import m\n\nx = 1\ny = f(x)\nz = 3\n");
  auto h = [](const File& f, std::uint64_t line) {
    auto view = f.view();
    return token_hash(&view, line);
  };
  const std::string original = h(base, 4);
  EXPECT_EQ(h(File("a.py", "import m\nimport n\n\n\nx = 1\ny = f(x)\nz = 3\n"), 6), original);
  EXPECT_EQ(h(File("a.py", "import m\n\nx = 1\n# c\n\ny = f(x)\nz = 3\n"), 6), original);
  EXPECT_EQ(h(File("a.py", "import m\n\nx = 1\ny = f(x)  # c\nz = 3\n"), 4), original);
  EXPECT_NE(h(File("a.py", "import m\n\nx = 1\ny = g(x)\nz = 3\n"), 4), original);
  EXPECT_NE(h(File("a.py", "import m\n\nx = 2\ny = f(x)\nz = 3\n"), 4), original);
  EXPECT_NE(h(File("a.py", "import m\n\nx = 1\ny = f(x)\nz = 4\n"), 4), original);
  EXPECT_NE(h(File("a.py", "import m\n\nx = 1\ny = f(x)\nz = 3\n"), 3), original);
}

rules::Diagnostic finding(std::string rule, std::string path, std::uint64_t line) {
  rules::Diagnostic d;
  d.rule_id = std::move(rule);
  d.path = std::move(path);
  d.span = {{line, 1}, {line, 2}};
  return d;
}

// Every finding of one file reads the file's shared token index; each must still hash exactly
// its own window, whatever was asked before it. The reference scans every token for each line.
TEST(BaselineEntry, ManyFindingsOfOneFileHashTheirOwnWindows) {
  File file("a.py",
            "x = 0xFFFFFFFFFFFFFFFFFFFF  # c\n"
            "\n"
            "# vesk: ignore[NOPE]\n"
            "s = '''one\n"
            "two'''\n"
            "if x:\n"
            "    y = (1,\n"
            "         2)\n"
            "\n"
            "z = 3\n");
  auto reference = [&](std::uint64_t line) {
    std::vector<std::uint64_t> lines;
    for (const auto& token : file.tokens) {
      if (is_significant(token)) lines.push_back(line_of_offset(file.line_starts, token.start));
    }
    std::uint64_t above = line, below = line;
    for (std::uint64_t l : lines) {
      if (l < line && (above == line || l > above)) above = l;
      if (l > line && (below == line || l < below)) below = l;
    }
    std::vector<std::size_t> picked;
    for (std::size_t i = 0; i < file.tokens.size(); ++i) {
      if (!is_significant(file.tokens[i])) continue;
      const std::uint64_t l = line_of_offset(file.line_starts, file.tokens[i].start);
      if (l == line || l == above || l == below) picked.push_back(i);
    }
    return expected_hash(file, picked);
  };
  // Every line and one past the end, down and then up again, all through one deriver.
  std::vector<rules::Diagnostic> findings;
  for (std::uint64_t line = 1; line <= 12; ++line)
    findings.push_back(finding("MLC001", "a.py", line));
  // Counting down in an unsigned type works here because the loop stops at 0 and never goes below
  // it.
  for (std::uint64_t line = 12; line >= 1; --line)
    findings.push_back(finding("MLC001", "a.py", line));
  const std::vector<SourceTokens> sources = {file.view()};
  std::map<BaselineEntry, std::uint64_t> counts;
  for (const auto& d : findings) {
    SCOPED_TRACE(d.span.start.line);
    const BaselineEntry entry = baseline_entry(d, sources, {});
    EXPECT_EQ(entry.token_hash, reference(d.span.start.line));
    ++counts[entry];
  }
  // Written and applied through one deriver each, every finding gets the entry it has alone.
  const auto read = read_baseline(write_baseline(findings, sources, {}));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().counts, counts);
  EXPECT_TRUE(apply_baseline(read.value(), findings, sources, {}).empty());
}

TEST(BaselineEntry, SceneAttribution) {
  SceneTable scenes;
  scenes["a.py"] = {{2, 20, "a.Outer"}, {5, 9, "a.Outer.Inner"}, {5, 9, "a.Outer.Later"}};
  std::vector<SourceTokens> none;
  EXPECT_EQ(baseline_entry(finding("MLC101", "a.py", 3), none, scenes).scene, "a.Outer");
  EXPECT_EQ(baseline_entry(finding("MLC101", "a.py", 6), none, scenes).scene, "a.Outer.Later");
  EXPECT_EQ(baseline_entry(finding("MLC101", "a.py", 21), none, scenes).scene, "");
  EXPECT_EQ(baseline_entry(finding("MLC101", "b.py", 3), none, scenes).scene, "");
  // A finding in a file with no source still gets an entry, with the hash of no tokens.
  BaselineEntry unread = baseline_entry(finding("MLC000", "gone.py", 1), none, scenes);
  EXPECT_EQ(unread.token_hash, "fnv1a64:cbf29ce484222325");
  EXPECT_EQ(unread.rule_id, "MLC000");
  EXPECT_EQ(unread.path, "gone.py");
}

TEST(WriteBaseline, Document) {
  std::vector<rules::Diagnostic> none;
  EXPECT_EQ(write_baseline(none, {}, {}),
            "{\n  \"schema_version\": 1,\n  \"scene_attribution\": \"attributed\",\n"
            "  \"entries\": []\n}\n");

  File a("a.py", "x = 1\n");
  std::vector<SourceTokens> sources = {a.view()};
  SceneTable scenes;
  scenes["a.py"] = {{1, 1, "a.S"}};
  std::vector<rules::Diagnostic> findings = {
      finding("MLR101", "a.py", 1), finding("MLC101", "a.py", 1), finding("MLR101", "a.py", 1)};
  const std::string hash = token_hash(&sources[0], 1);
  auto entry = [&](const char* rule) {
    return std::string("    {\n      \"rule_id\": \"") + rule +
           "\",\n      \"path\": \"a.py\",\n      \"scene\": \"a.S\",\n      \"token_hash\": \"" +
           hash + "\"\n    }";
  };
  // The entries come out sorted, MLC101 first although it was found second. The two equal MLR101
  // findings are written as two entries, and reading the file back restores the count from these
  // repeats.
  EXPECT_EQ(write_baseline(findings, sources, scenes),
            "{\n  \"schema_version\": 1,\n  \"scene_attribution\": \"attributed\",\n"
            "  \"entries\": [\n" +
                entry("MLC101") + ",\n" + entry("MLR101") + ",\n" + entry("MLR101") + "\n  ]\n}\n");
}

TEST(ReadBaseline, RoundTripAndCounts) {
  File a("a.py", "x = 1\ny = 2\n");
  std::vector<SourceTokens> sources = {a.view()};
  std::vector<rules::Diagnostic> findings = {
      finding("MLC101", "a.py", 1), finding("MLC101", "a.py", 1), finding("MLC102", "a.py", 2)};
  auto counts = read_baseline(write_baseline(findings, sources, {}));
  ASSERT_TRUE(counts.ok()) << counts.error();
  EXPECT_FALSE(counts->attribution_absent);
  // Three findings give two distinct entries, one counted twice and one once.
  EXPECT_EQ(counts->counts.size(), 2u);
  EXPECT_TRUE(apply_baseline(*counts, findings, sources, {}).empty());

  // Recorded once, found twice: the first in order is hidden, the second reported.
  std::vector<rules::Diagnostic> once = {finding("MLC101", "a.py", 1)};
  auto single = read_baseline(write_baseline(once, sources, {}));
  ASSERT_TRUE(single.ok());
  rules::Diagnostic second = finding("MLC101", "a.py", 1);
  // The message is not part of an entry, so both findings match the single recorded one and the
  // text only shows which of them was kept.
  second.message = "second";
  auto kept = apply_baseline(*single, {finding("MLC101", "a.py", 1), second}, sources, {});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].message, "second");
}

TEST(ReadBaseline, SceneAttributionMarker) {
  File a("a.py", "x = 1\n");
  std::vector<SourceTokens> sources = {a.view()};
  const std::string hash = token_hash(&sources[0], 1);
  SceneTable scenes;
  scenes["a.py"] = {{1, 3, "a.S"}};
  // The entry has an empty scene while the finding lies in a.S. The unknown members "note" and
  // "extra" are there to be ignored by the reader.
  auto document = [&](std::string attribution_member) {
    return "{\"schema_version\": 1, " + attribution_member +
           "\"entries\": [{\"rule_id\": \"MLC101\", \"path\": \"a.py\", \"scene\": \"\", "
           "\"token_hash\": \"" +
           hash + "\", \"note\": [1, {\"x\": null}]}], \"extra\": {}}";
  };
  struct Case {
    std::string member;
    bool hidden;
  };
  // With the marker missing or null the scene is not compared, so the entry still hides the
  // finding. With "attributed" the empty scene counts as a real value, differs from a.S, and the
  // finding is reported.
  const Case cases[] = {
      {"", true},
      {"\"scene_attribution\": null, ", true},
      {"\"scene_attribution\": \"attributed\", ", false},
  };
  for (const auto& c : cases) {
    auto counts = read_baseline(document(c.member));
    ASSERT_TRUE(counts.ok()) << c.member << counts.error();
    auto kept = apply_baseline(*counts, {finding("MLC101", "a.py", 1)}, sources, scenes);
    EXPECT_EQ(kept.empty(), c.hidden) << c.member;
  }
}

TEST(ReadBaseline, Reasons) {
  const std::string entry =
      R"({"rule_id": "MLC101", "path": "a.py", "scene": "", "token_hash": "fnv1a64:0"})";
  struct Case {
    std::string text;
    std::string reason;  // whole reason, or its start when it ends with "…"
  };
  // A wrong version or marker is reported as unsupported, a broken document as not valid. Repeated
  // fields, a leading byte order mark and a second value after the document are refused.
  const std::vector<Case> cases = {
      {R"({"schema_version": 2, "entries": []})",
       "unsupported baseline schema_version 2 (this build reads version 1)"},
      {R"({"schema_version": 1, "scene_attribution": "none", "entries": []})",
       "unsupported baseline scene_attribution \"none\" (this build reads \"attributed\" or an "
       "absent marker)"},
      {R"({"schema_version": 1, "entries": [{"rule_id": "MLC101", "path": "a.py", "scene": ""}]})",
       "not a valid baseline file: missing field `token_hash` at line 1 column …"},
      {R"({"schema_version": 1})", "not a valid baseline file: missing field `entries` at …"},
      {R"({"schema_version": 1, "schema_version": 1, "entries": []})",
       "not a valid baseline file: duplicate field `schema_version` at …"},
      {"\xEF\xBB\xBF{\"schema_version\": 1, \"entries\": []}",
       "not a valid baseline file: expected value at line 1 column 1"},
      {R"({"schema_version": 1, "entries": []} {})",
       "not a valid baseline file: trailing characters at line 1 column …"},
      {R"({"schema_version": -1, "entries": []})", "not a valid baseline file: invalid value: …"},
      {"", "not a valid baseline file: EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    auto result = read_baseline(c.text);
    ASSERT_FALSE(result.ok()) << c.text;
    if (c.reason.ends_with("…")) {
      // The ellipsis takes several bytes in UTF-8, so its length is measured instead of being
      // taken as one.
      std::string prefix = c.reason.substr(0, c.reason.size() - std::string("…").size());
      EXPECT_TRUE(result.error().starts_with(prefix)) << result.error();
    } else {
      EXPECT_EQ(result.error(), c.reason);
    }
  }
  auto trailing_lines =
      read_baseline("{\"schema_version\": 1, \"entries\": [" + entry + "]}\n\r\n\t \n");
  // Spaces, tabs and line breaks after the document are accepted, unlike the second "{}" in the
  // cases above.
  ASSERT_TRUE(trailing_lines.ok()) << trailing_lines.error();
  EXPECT_TRUE(trailing_lines->attribution_absent);
}

TEST(Baseline, CannotUseError) {
  // The path goes into the message without quotes, even when it contains a space.
  EXPECT_EQ(cannot_use_error("base line.json", "not a valid baseline file: x"),
            "cannot use baseline base line.json: not a valid baseline file: x");
}

}  // namespace
}  // namespace vesk::reporting::baseline
