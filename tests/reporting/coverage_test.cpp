// The coverage report in text and JSON, from constructed summaries.

#include <gtest/gtest.h>

#include "reporting/coverage.hpp"

namespace {

using namespace vesk::reporting::coverage;

// Goes through assemble_coverage, so the project totals in these tests are derived from the files
// and scenes instead of being filled in by hand. The profile name and Python version are fixed,
// which keeps the report's header line the same throughout.
CoverageSummary summary_of(std::vector<FileCoverage> files, std::vector<SceneCoverage> scenes = {},
                           std::size_t fallbacks = 0, std::set<std::string> profile_modules = {}) {
  return assemble_coverage("upstream_0_20", "3.11", std::move(files), std::move(scenes), fallbacks,
                           std::move(profile_modules));
}

// A file that failed to parse: parsed keeps its default of false.
FileCoverage unparsed(std::string path) {
  FileCoverage file;
  file.path = std::move(path);
  return file;
}

// A parsed file with all its counters at their defaults; tests set only the ones they need.
FileCoverage parsed(std::string path) {
  FileCoverage file;
  file.path = std::move(path);
  file.parsed = true;
  return file;
}

TEST(CoverageText, EmptyProject) {
  EXPECT_EQ(render_coverage_text(summary_of({})),
            "analysis coverage (knowledge profile upstream_0_20, target-python 3.11)\n"
            "\n"
            "project\n"
            "  files parsed: 0 of 0\n"
            "  calls resolved: 0 of 0\n"
            "  play durations known: 0 of 0\n"
            "  scene constructors resolved: 0 of 0\n"
            "  constructs above target-python (MLC000): 0\n"
            "  unresolved imports: 0 (0 star, 0 relative, 0 absolute)\n"
            "  manim APIs not in the knowledge profile: 0\n"
            "  helper calls summarized, not inlined: 0\n"
            "\n"
            "analysis confidence: 0/0 files parsed, 0/0 calls resolved (counts of analyzed facts, "
            "not estimates)\n");
}

TEST(CoverageText, UnparsedFileShowsOnlyItsLine) {
  // Whatever else is recorded about it, a file without a syntax tree gets the one line.
  FileCoverage broken = unparsed("pkg/broken.py");
  // These findings would each print a detail line if the file were parsed.
  broken.gated_constructs = 2;
  broken.unresolved_calls = 1;
  broken.apis_not_in_profile = {"manim.Nope"};
  // clean.py has nothing to report, so it gets no block of its own, yet it still counts in "1 of
  // 2".
  EXPECT_EQ(render_coverage_text(summary_of({parsed("clean.py"), unparsed("pkg/broken.py")})),
            "analysis coverage (knowledge profile upstream_0_20, target-python 3.11)\n"
            "\n"
            "pkg/broken.py\n"
            "  not parsed (decode or syntax failure; file skipped)\n"
            "\n"
            "project\n"
            "  files parsed: 1 of 2\n"
            "  calls resolved: 0 of 0\n"
            "  play durations known: 0 of 0\n"
            "  scene constructors resolved: 0 of 0\n"
            "  constructs above target-python (MLC000): 0\n"
            "  unresolved imports: 0 (0 star, 0 relative, 0 absolute)\n"
            "  manim APIs not in the knowledge profile: 0\n"
            "  helper calls summarized, not inlined: 0\n"
            "\n"
            "analysis confidence: 1/2 files parsed, 0/0 calls resolved (counts of analyzed facts, "
            "not estimates)\n");
  // The searched text runs from the path straight to the "project" heading, so any detail line
  // printed for the recorded findings would break the match. The project totals after the heading
  // are not checked here.
  const std::string text = render_coverage_text(summary_of({broken}));
  EXPECT_NE(text.find("pkg/broken.py\n  not parsed (decode or syntax failure; file skipped)\n\n"
                      "project\n"),
            std::string::npos)
      << text;
}

// Puts a non-zero value behind every optional line, so this test pins the order of the blocks and
// of the lines within them. A change in wording or spacing anywhere in the report shows up here.
TEST(CoverageText, EveryBlock) {
  FileCoverage scenes = parsed("scenes.py");
  scenes.gated_constructs = 1;
  scenes.unresolved_star_imports = 2;
  scenes.unresolved_relative_imports = 3;
  scenes.unresolved_absolute_imports = 4;
  // The project line counts resolved calls over all files: (10 - 3) + (4 - 0) + (1 - 0) = 12 of
  // 15.
  scenes.calls = 10;
  scenes.unresolved_calls = 3;
  // The file block lists names in byte order, so "<dynamic>" comes before "helper". The project's
  // line of top calls ranks by count instead and puts helper x2 first.
  scenes.unresolved_call_names = {{"helper", 2}, {"<dynamic>", 1}};
  // The set is in byte order, where "Z" sorts before "m", so manim.Zap is printed first.
  scenes.apis_not_in_profile = {"manim.mobject.geometry.arc.Circle.frobnicate", "manim.Zap"};
  // Has calls, but all of them resolved, and so gets no block: blocks are for files with findings,
  // not for files with activity.
  FileCoverage clean = parsed("clean.py");
  clean.calls = 4;
  // Its single call is resolved, so the block holds the API line alone. manim.Zap is also a gap in
  // scenes.py, which is why the project reports 2 distinct APIs and not 3.
  FileCoverage only_api = parsed("only_api.py");
  only_api.calls = 1;
  only_api.apis_not_in_profile = {"manim.Zap"};

  // After the flag come plays, plays with unknown duration, builders and builders with unknown
  // target. The scene block prints the unknown share (1 of 4), while the project line prints the
  // known one (3 of 4).
  SceneCoverage intro{"scenes.Intro", "scenes.py", false, 4, 1, 2, 0};
  // The true flag adds the "constructor state unknown" line and brings the project to 1 of 2
  // constructors resolved. Alpha is passed after intro but printed first, because scenes are
  // sorted by name.
  SceneCoverage alpha{"scenes.Alpha", "scenes.py", true, 0, 0, 1, 1};

  // The profile's modules are named by the outermost ones.
  const std::set<std::string> vendored{"manim.scene", "manim.scene.scene", "manim.utils.x"};
  // The module count covers all three names, but the list folds manim.scene.scene into
  // manim.scene. manim.utils.x stays in full, since no parent of it is in the set. The import
  // total of 9 is the sum of its three parts, 2 + 3 + 4.
  EXPECT_EQ(render_coverage_text(summary_of({scenes, clean, only_api}, {intro, alpha}, 7,
                                            vendored)),
            "analysis coverage (knowledge profile upstream_0_20, target-python 3.11)\n"
            "\n"
            "scenes.py\n"
            "  constructs above target-python (MLC000): 1\n"
            "  star imports from unresolved modules: 2\n"
            "  unresolved relative imports: 3\n"
            "  unresolved absolute imports: 4\n"
            "  calls with no resolved target: 3 of 10 (<dynamic> x1, helper x2)\n"
            "  manim APIs not in the knowledge profile: manim.Zap, "
            "manim.mobject.geometry.arc.Circle.frobnicate\n"
            "\n"
            "only_api.py\n"
            "  manim APIs not in the knowledge profile: manim.Zap\n"
            "\n"
            "scene scenes.Alpha (scenes.py)\n"
            "  constructor state unknown (unresolved base chain); lifecycle rules stayed "
            "conservative for this scene\n"
            "  plays with unknown duration: 0 of 0\n"
            "  .animate builders with unknown target: 1 of 1\n"
            "\n"
            "scene scenes.Intro (scenes.py)\n"
            "  plays with unknown duration: 1 of 4\n"
            "  .animate builders with unknown target: 0 of 2\n"
            "\n"
            "project\n"
            "  files parsed: 3 of 3\n"
            "  calls resolved: 12 of 15\n"
            "  play durations known: 3 of 4\n"
            "  scene constructors resolved: 1 of 2\n"
            "  constructs above target-python (MLC000): 1\n"
            "  unresolved imports: 9 (2 star, 3 relative, 4 absolute)\n"
            "  manim APIs not in the knowledge profile: 2\n"
            "  helper calls summarized, not inlined: 7\n"
            "  project modules the knowledge profile stands in for: 3 (manim.scene, manim.utils.x)\n"
            "  top unresolved calls: helper x2, <dynamic> x1\n"
            "\n"
            "analysis confidence: 3/3 files parsed, 12/15 calls resolved, 3/4 play durations "
            "known, 1/2 scene constructors resolved (counts of analyzed facts, not estimates)\n");
}

// The file and call parts appear in every case; the play part needs at least one play and the
// scene part at least one scene.
TEST(CoverageText, ConfidenceLineParts) {
  const std::string tail = " (counts of analyzed facts, not estimates)\n";
  struct Case {
    std::vector<SceneCoverage> scenes;
    std::string line;
  };
  // In the second case a scene without plays adds only the scene part. In the third, both plays
  // have unknown durations and the constructor state is unknown, giving 0/2 and 0/1: a zero
  // numerator is printed, only a zero total drops the part.
  const Case cases[] = {
      {{}, "analysis confidence: 1/1 files parsed, 0/0 calls resolved"},
      {{{"m.A", "m.py", false, 0, 0, 0, 0}},
       "analysis confidence: 1/1 files parsed, 0/0 calls resolved, 1/1 scene constructors "
       "resolved"},
      {{{"m.A", "m.py", true, 2, 2, 0, 0}},
       "analysis confidence: 1/1 files parsed, 0/0 calls resolved, 0/2 play durations known, "
       "0/1 scene constructors resolved"},
  };
  for (const auto& c : cases) {
    const std::string text = render_coverage_text(summary_of({parsed("m.py")}, c.scenes));
    // The leading blank line is part of the match, so the confidence line must stand apart from
    // the project block, and the tail must end the report.
    const std::string expected = "\n\n" + c.line + tail;
    // Guards the subtraction below: sizes are unsigned, so with a shorter text it would wrap
    // around and substr would throw instead of giving a readable failure.
    ASSERT_GE(text.size(), expected.size());
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected) << text;
  }
}

// Quotes, backslashes and non-ASCII letters pass through the text report unchanged, in file
// headings and scene headings alike. The JSON writer differs, as it has to escape quotes and
// backslashes.
TEST(CoverageText, PathsAndNamesAsWritten) {
  FileCoverage odd = unparsed("we\"ird\\dir/ö.py");
  const std::string text = render_coverage_text(
      summary_of({odd}, {{"we\"ird.S\\x", "we\"ird\\dir/ö.py", false, 0, 0, 0, 0}}));
  // The newlines on both sides make the path fill its whole line, so added quoting would be
  // noticed.
  EXPECT_NE(text.find("\nwe\"ird\\dir/ö.py\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nscene we\"ird.S\\x (we\"ird\\dir/ö.py)\n"), std::string::npos) << text;
}

// Covers each place where a name from the project is printed: the file path, call names, API
// names, the scene's name and path, and the project's list of top calls.
TEST(CoverageText, ControlCharactersEscaped) {
  // A checked-out file name must not be able to drive the terminal or break its line.
  FileCoverage file = parsed("\x1b[2Jx\u0085y\tz.py");
  file.calls = 1;
  file.unresolved_calls = 1;
  file.unresolved_call_names = {{"\x1b[2Jx.f", 1}};
  file.apis_not_in_profile = {"manim.\x07"};
  const std::string text =
      render_coverage_text(summary_of({file}, {{"\x1b[2Jx.S", "\x1b[2Jx.py", false, 0, 0, 0, 0}}));
  EXPECT_NE(text.find("\n\\u{1b}[2Jx\\u{85}y\\u{9}z.py\n"
                      "  calls with no resolved target: 1 of 1 (\\u{1b}[2Jx.f x1)\n"
                      "  manim APIs not in the knowledge profile: manim.\\u{7}\n"
                      "\nscene \\u{1b}[2Jx.S (\\u{1b}[2Jx.py)\n"),
            std::string::npos)
      << text;
  // The project block prints the call name a second time, after its own ranking, so its escaping
  // is checked separately.
  EXPECT_NE(text.find("top unresolved calls: \\u{1b}[2Jx.f x1\n"), std::string::npos) << text;
  // The exact matches above cover known spots; this search makes sure no raw escape character is
  // left anywhere in the report.
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_EQ(text.find('\x07'), std::string::npos);
}

// Unlike the text report, the JSON keeps every key when its value is zero or empty, so a reader
// can rely on a fixed shape. Empty lists are written as [] on the key's line, and the document
// ends with a newline, which the raw string includes.
TEST(CoverageJson, EmptyProject) {
  EXPECT_EQ(write_coverage_json(summary_of({})),
            R"({
  "knowledge_profile": "upstream_0_20",
  "target_python": "3.11",
  "files": [],
  "scenes": [],
  "project": {
    "files": 0,
    "files_parsed": 0,
    "gated_constructs": 0,
    "unresolved_star_imports": 0,
    "unresolved_relative_imports": 0,
    "unresolved_absolute_imports": 0,
    "calls": 0,
    "unresolved_calls": 0,
    "top_unresolved_call_names": [],
    "plays": 0,
    "plays_with_unknown_duration": 0,
    "scenes": 0,
    "scenes_with_unknown_constructor_state": 0,
    "builders": 0,
    "builders_with_unknown_target": 0,
    "apis_not_in_profile": [],
    "helper_inline_fallbacks": 0,
    "profile_modules": []
  }
}
)");
}

TEST(CoverageJson, FilesScenesAndEscapes) {
  FileCoverage a = parsed("a\"b\\c\x01\x7f/é.py");
  a.calls = 3;
  a.unresolved_calls = 2;
  // In the file this is an object keyed by name. The project's top_unresolved_call_names is an
  // array of name and count pairs instead, so its ranking survives in readers that ignore the
  // order of object keys.
  a.unresolved_call_names = {{"f", 2}};
  a.apis_not_in_profile = {"manim.X"};
  // Has no findings, yet gets a full entry here, though the text report would leave it out. It
  // also pins the empty forms: {} for the call names and [] for the APIs.
  FileCoverage clean = parsed("clean.py");
  // Plays, builders and their unknown counts are different from zero, and each pair differs within
  // itself (2 and 1, 3 and 1), so swapping a total with its unknown count would fail the
  // comparison.
  SceneCoverage scene{"a.S", "a/s.py", true, 2, 1, 3, 1};
  // The last argument, 1, is the fallback count and comes out as helper_inline_fallbacks. The
  // module set is left at its default, hence the empty profile_modules.
  EXPECT_EQ(write_coverage_json(summary_of({a, clean}, {scene}, 1)),
            "{\n"
            "  \"knowledge_profile\": \"upstream_0_20\",\n"
            "  \"target_python\": \"3.11\",\n"
            "  \"files\": [\n"
            "    {\n"
            "      \"path\": \"a\\\"b\\\\c\\u0001\x7f/é.py\",\n"
            "      \"parsed\": true,\n"
            "      \"gated_constructs\": 0,\n"
            "      \"unresolved_star_imports\": 0,\n"
            "      \"unresolved_relative_imports\": 0,\n"
            "      \"unresolved_absolute_imports\": 0,\n"
            "      \"calls\": 3,\n"
            "      \"unresolved_calls\": 2,\n"
            "      \"unresolved_call_names\": {\n"
            "        \"f\": 2\n"
            "      },\n"
            "      \"apis_not_in_profile\": [\n"
            "        \"manim.X\"\n"
            "      ]\n"
            "    },\n"
            "    {\n"
            "      \"path\": \"clean.py\",\n"
            "      \"parsed\": true,\n"
            "      \"gated_constructs\": 0,\n"
            "      \"unresolved_star_imports\": 0,\n"
            "      \"unresolved_relative_imports\": 0,\n"
            "      \"unresolved_absolute_imports\": 0,\n"
            "      \"calls\": 0,\n"
            "      \"unresolved_calls\": 0,\n"
            "      \"unresolved_call_names\": {},\n"
            "      \"apis_not_in_profile\": []\n"
            "    }\n"
            "  ],\n"
            "  \"scenes\": [\n"
            "    {\n"
            "      \"name\": \"a.S\",\n"
            "      \"path\": \"a/s.py\",\n"
            "      \"constructor_state_unknown\": true,\n"
            "      \"plays\": 2,\n"
            "      \"plays_with_unknown_duration\": 1,\n"
            "      \"builders\": 3,\n"
            "      \"builders_with_unknown_target\": 1\n"
            "    }\n"
            "  ],\n"
            "  \"project\": {\n"
            "    \"files\": 2,\n"
            "    \"files_parsed\": 2,\n"
            "    \"gated_constructs\": 0,\n"
            "    \"unresolved_star_imports\": 0,\n"
            "    \"unresolved_relative_imports\": 0,\n"
            "    \"unresolved_absolute_imports\": 0,\n"
            "    \"calls\": 3,\n"
            "    \"unresolved_calls\": 2,\n"
            "    \"top_unresolved_call_names\": [\n"
            "      {\n"
            "        \"name\": \"f\",\n"
            "        \"count\": 2\n"
            "      }\n"
            "    ],\n"
            "    \"plays\": 2,\n"
            "    \"plays_with_unknown_duration\": 1,\n"
            "    \"scenes\": 1,\n"
            "    \"scenes_with_unknown_constructor_state\": 1,\n"
            "    \"builders\": 3,\n"
            "    \"builders_with_unknown_target\": 1,\n"
            "    \"apis_not_in_profile\": [\n"
            "      \"manim.X\"\n"
            "    ],\n"
            "    \"helper_inline_fallbacks\": 1,\n"
            "    \"profile_modules\": []\n"
            "  }\n"
            "}\n");
}

}  // namespace
