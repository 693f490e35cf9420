// The coverage command end to end.

#include "support/e2e.hpp"

#include <gtest/gtest.h>

namespace {

using vesk::testing::run_vesk;
using vesk::testing::TempProject;

// The last line leaves out play durations and scene constructors, because the project has none of
// either. Files and calls are given even at 0/0, and the project section above prints every count.
const char* const kEmptyText =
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
    "analysis confidence: 0/0 files parsed, 0/0 calls resolved (counts of analyzed facts, not "
    "estimates)\n";

// Compared byte for byte, so key order, indentation and the newline before the closing delimiter
// all count. The profile and the target version are the ones set by the pyproject.toml of the test
// that uses this text; they are not the defaults seen in the text report.
const char* const kEmptyJson = R"({
  "knowledge_profile": "local_0_20_1_4d25c031",
  "target_python": "3.9",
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
)";

TEST(CoverageCommand, EmptyProject) {
  // The text file gives the tree some content, yet it must not be counted, as it is not Python.
  const TempProject project({{"notes/readme.txt", "no Python here\n"}});
  // Leaving out the path means the same as `.`, and the format name is accepted in any case, so
  // all three must print the same bytes.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"coverage"}, {"coverage", "."}, {"coverage", "--format", "TEXT"}}) {
    const auto r = run_vesk(args, {.cwd = project.root()});
    EXPECT_EQ(r.out, kEmptyText);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
  }
}

TEST(CoverageCommand, EmptyProjectAsJson) {
  // Both settings differ from the defaults, so the report can only match if they were read from
  // the file.
  const TempProject project(
      {{"pyproject.toml",
        "[tool.vesk]\ntarget-python = \"3.9\"\nknowledge-profile = \"local_0_20_1_4d25c031\"\n"}});
  for (const char* format : {"json", "JSON", "Json"}) {
    const auto r = run_vesk({"coverage", "--format", format}, {.cwd = project.root()});
    EXPECT_EQ(r.out, kEmptyJson) << format;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
  }
}

TEST(CoverageCommand, FileThatCannotBeAnalyzed) {
  // The byte 0xff can never occur in UTF-8, so `bad.py` fails at decoding, before any syntax is
  // looked at. `skip.py` holds the same byte but lies in `__pycache__`: the total of 2 files shows
  // that it is passed over and not counted as a failure.
  const TempProject project({{"pkg/bad.py", "x = 1\n\xff\n"},
                             {"good.py", "from manim import *\n"},
                             {"pkg/__pycache__/skip.py", "\xff"}});
  const auto r = run_vesk({"coverage"}, {.cwd = project.root()});
  EXPECT_EQ(r.out,
            "analysis coverage (knowledge profile upstream_0_20, target-python 3.11)\n"
            "\n"
            "pkg/bad.py\n"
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
            "analysis confidence: 1/2 files parsed, 0/0 calls resolved (counts of analyzed "
            "facts, not estimates)\n");
  // A file that cannot be parsed is one of the facts that the report is there to give, so the
  // command still succeeds and writes nothing to stderr.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);

  // The clean file is left out of the text but listed in JSON, in discovery order.
  const auto json =
      run_vesk({"coverage", "--format", "json", "good.py", "pkg"}, {.cwd = project.root()});
  EXPECT_EQ(json.exit_code, 0);
  // The fragment runs across a line break and its indentation, which ties the `parsed` flag to
  // this very path and not to some other entry.
  const auto good = json.out.find("\"path\": \"good.py\",\n      \"parsed\": true,");
  const auto bad = json.out.find("\"path\": \"pkg/bad.py\",\n      \"parsed\": false,");
  EXPECT_NE(good, std::string::npos) << json.out;
  EXPECT_NE(bad, std::string::npos) << json.out;
  // `npos` is the largest value of its type, so this comparison alone would also hold if the
  // second entry were missing. The two checks before it rule that out.
  EXPECT_LT(good, bad);
  EXPECT_NE(json.out.find("\"files\": 2,\n    \"files_parsed\": 1,"), std::string::npos);
}

TEST(CoverageCommand, FileWithASyntaxError) {
  // The parenthesis after `Scene` is never closed. This file decodes well and fails only in the
  // parser, yet the report has the same words for both kinds of failure. Nothing is taken from the
  // part before the error: no scene is listed.
  const TempProject project({{"scene.py", "from manim import *\n\nclass A(Scene:\n    pass\n"}});
  const auto r = run_vesk({"coverage", "scene.py"}, {.cwd = project.root()});
  EXPECT_EQ(r.out,
            "analysis coverage (knowledge profile upstream_0_20, target-python 3.11)\n"
            "\n"
            "scene.py\n"
            "  not parsed (decode or syntax failure; file skipped)\n"
            "\n"
            "project\n"
            "  files parsed: 0 of 1\n"
            "  calls resolved: 0 of 0\n"
            "  play durations known: 0 of 0\n"
            "  scene constructors resolved: 0 of 0\n"
            "  constructs above target-python (MLC000): 0\n"
            "  unresolved imports: 0 (0 star, 0 relative, 0 absolute)\n"
            "  manim APIs not in the knowledge profile: 0\n"
            "  helper calls summarized, not inlined: 0\n"
            "\n"
            "analysis confidence: 0/1 files parsed, 0/0 calls resolved (counts of analyzed "
            "facts, not estimates)\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
}

TEST(CoverageCommand, ConstructsAboveTargetPython) {
  // Two constructs newer than 3.7 in one file; the same file at 3.12 has none.
  const TempProject project(
      {{"w.py", "if (n := 10) > 5:\n    match n:\n        case _:\n            pass\n"}}, false);
  // The target version is changed by rewriting this file between the runs, while `w.py` stays as
  // it is. `:=` came with Python 3.8 and `match` with 3.10, so both are too new for 3.7 and
  // neither is for 3.12.
  project.write("pyproject.toml", "[tool.vesk]\ntarget-python = \"3.7\"\n");
  const auto r = run_vesk({"coverage", "w.py"}, {.cwd = project.root()});
  EXPECT_NE(r.out.find("w.py\n  constructs above target-python (MLC000): 2\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("project\n  files parsed: 1 of 1\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.exit_code, 0);

  project.write("pyproject.toml", "[tool.vesk]\ntarget-python = \"3.12\"\n");
  const auto newest = run_vesk({"coverage", "w.py"}, {.cwd = project.root()});
  EXPECT_NE(newest.out.find("  constructs above target-python (MLC000): 0\n"), std::string::npos)
      << newest.out;
  // A file with nothing to report gets no section of its own in the text, so its heading must be
  // gone as well.
  EXPECT_EQ(newest.out.find("w.py\n"), std::string::npos) << newest.out;
}

TEST(CoverageCommand, ScenesWithTheirPlaysAndUnresolvedBaseChains) {
  // `wait(t)` uses a name that is bound nowhere, so its duration is unknown, which gives Good 1 of
  // 2. The first base of Lost is the result of a call; the class still counts as a scene because
  // of its second base, but what its constructor does cannot be known.
  const TempProject project({{"scenes.py",
                              "from manim import *\n"
                              "class Good(Scene):\n"
                              "    def construct(self):\n"
                              "        self.wait(1)\n"
                              "        self.wait(t)\n"
                              "class Lost(make_base(), Scene):\n"
                              "    def construct(self):\n"
                              "        pass\n"}});
  const auto r = run_vesk({"coverage"}, {.cwd = project.root()});
  // The text is matched as one piece to fix the order of the two scenes and the blank line between
  // them. For Lost, the note about its constructor stands directly under the heading, in place of
  // the lines about plays and builders.
  EXPECT_NE(r.out.find("\nscene scenes.Good (scenes.py)\n"
                       "  plays with unknown duration: 1 of 2\n"
                       "  .animate builders with unknown target: 0 of 0\n"
                       "\nscene scenes.Lost (scenes.py)\n"
                       "  constructor state unknown (unresolved base chain); lifecycle rules "
                       "stayed conservative "
                       "for this scene\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  scene constructors resolved: 1 of 2\n"), std::string::npos) << r.out;
  // JSON states the same fact twice: as a flag on the scene and as a count for the project.
  const auto json = run_vesk({"coverage", "--format", "json"}, {.cwd = project.root()});
  EXPECT_NE(json.out.find("      \"name\": \"scenes.Lost\",\n"
                          "      \"path\": \"scenes.py\",\n"
                          "      \"constructor_state_unknown\": true,\n"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"scenes_with_unknown_constructor_state\": 1,"), std::string::npos)
      << json.out;
}

TEST(CoverageCommand, Errors) {
  const TempProject project;
  // `pyproject` becomes the whole content of the configuration file, and `err` only has to occur
  // somewhere in stderr, so a case can fix as much or as little of the message as it needs.
  struct Case {
    std::vector<std::string> args;
    std::string pyproject;
    std::string err;
  };
  // Format names ignore case but are not trimmed: `Text ` is refused and repeated as typed, which
  // is why its message has two spaces in a row. The last two cases fix only the start of the
  // message, not its wording.
  const Case cases[] = {
      {{"coverage", "--format", "xml"}, "", "unknown format: xml (expected text|json)"},
      {{"coverage", "--format", "Text "}, "", "unknown format: Text  (expected text|json)"},
      {{"coverage", "missing"}, "", "vesk: error: path does not exist: missing\n"},
      {{"coverage"},
       "[tool.vesk]\nknowledge-profile = \"nope\"\n",
       "vesk: error: unknown knowledge profile `nope`"},
      {{"coverage"}, "[tool.vesk]\nmanim-version = \">=0.30\"\n", "vesk: error: "},
      {{"coverage"}, "[tool.vesk]\nunknown-key = 1\n", "vesk: error: "},
  };
  for (const auto& c : cases) {
    // Written for every case, even when empty, so that the settings of one case do not carry over
    // to the next in the shared project.
    project.write("pyproject.toml", c.pyproject);
    const auto r = run_vesk(c.args, {.cwd = project.root()});
    // Each of these errors ends with exit code 2 and nothing on stdout, so a caller never gets
    // half a report.
    EXPECT_EQ(r.exit_code, 2) << testing::PrintToString(c.args) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

}  // namespace
