// Suppression comments, selection, levels and baselines through the real binary.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e.hpp"

namespace {

using vesk::testing::run_vesk;
using vesk::testing::RunOptions;
using vesk::testing::RunResult;
using vesk::testing::TempProject;

using vesk::testing::Expect;
using vesk::testing::expect_run;

// Sets the target one version below the one that introduced `:=`, so a fixture can get an MLC000
// error from a file that still parses. Raising it to 3.8 would empty the expected reports built
// from kWalrus.
const std::string kTarget37 = "[tool.vesk]\ntarget-python = \"3.7\"\n";
// Several different mistakes share this one text: no rule list at all, a list holding just a
// comma, `Ignore` with a capital, and prose that happens to contain `vesk:`.
const std::string kMalformed =
    "malformed suppression comment; expected `vesk: ignore[RULE, ...]` or "
    "`vesk: file-ignore[RULE, ...]`";
const std::string kOutsideHeader =
    "file-ignore is only allowed in the file header (shebang, encoding declaration, module "
    "docstring)";
// The text names neither the variable nor its value, so `n := 1` and `k := 1` give the same
// message. In the baseline test it is therefore the token hash, not the message, that tells the
// two apart.
const std::string kWalrus =
    "assignment expression `:=` requires Python 3.8 but target-python is 3.7";

// Builds one line of the concise format. `where` carries path, line and column, so "a.py:2:5" with
// MLC000, "error" and kWalrus gives `a.py:2:5: MLC000 error assignment expression ...`. The line
// feed is part of the result, so a whole report is made by joining calls in output order.
std::string line(const std::string& where, const std::string& rule, const std::string& level,
                 const std::string& message) {
  return where + ": " + rule + " " + level + " " + message + "\n";
}

TEST(CheckSuppressions, GrammarFixture) {
  TempProject project;
  project.write("pyproject.toml", kTarget37);
  project.write("a.py",
                "\"\"\"Doc.\"\"\"  # vesk: file-ignore[MLX999]\n"  // 1 header: items checked
                "# vesk: file-ignore[MLX1, MLC101]\n"              // 2 after the docstring
                "import os  # vesk: ignore[MLC101, MLX999, mlc102]\n"
                "# vesk: ignore\n"
                "# vesk: ignore[ , ]\n"
                "# vesk: Ignore[MLC101]\n"
                "# see the vesk: manual\n"
                "# Vesk: ignore[nothing]\n"  // not a suppression comment
                "# vesk: ignore[MLC000]\n"   // own line above a gated construct
                "if (n := 1):\n"             // 10
                "    pass\n"
                "if (m := 2):  # vesk: ignore[MLC000] trailing text\n"
                "    pass\n"
                "if (k := 3):  # vesk: ignore[MLC001]\n"  // the wrong rule
                "    pass\n");
  // A file that does not parse accepts file-ignore on any line.
  project.write("b.py", "#!/usr/bin/env python\n# vesk: file-ignore[MLC000]\ndef f(:\n    pass\n");
  project.write("c.py", "def f(:\n    pass\n# vesk: file-ignore[MLC000]\n");
  // file-ignore of MLC001 in the header hides the file's own MLC001 findings.
  project.write("d.py",
                "# vesk: file-ignore[MLC001]\n# vesk: ignore\nx = 1  # vesk: ignore[MLQ]\n");
  expect_run(run_vesk({"check", "--format", "concise"}, {.cwd = project.root()}),
             {line("a.py:1:13", "MLC001", "warning", "unknown rule ID in suppression: MLX999") +
                  line("a.py:2:1", "MLC001", "warning", kOutsideHeader) +
                  line("a.py:3:12", "MLC001", "warning", "unknown rule ID in suppression: MLX999") +
                  line("a.py:3:12", "MLC001", "warning", "unknown rule ID in suppression: mlc102") +
                  line("a.py:4:1", "MLC001", "warning", kMalformed) +
                  line("a.py:5:1", "MLC001", "warning", kMalformed) +
                  line("a.py:6:1", "MLC001", "warning", kMalformed) +
                  line("a.py:7:1", "MLC001", "warning", kMalformed) +
                  line("a.py:14:5", "MLC000", "error", kWalrus),
              "", 1});
}

TEST(CheckSelection, LevelsAndSelectors) {
  // One error (MLC000) in a.py and one warning (MLC001) in b.py.
  TempProject project({{"a.py", "def f(:\n"}, {"b.py", "# vesk: ignore\n"}});
  const std::string error =
      line("a.py:1:7", "MLC000", "error", "syntax error: invalid syntax. Got unexpected token ':'");
  const std::string warning = line("b.py:1:1", "MLC001", "warning", kMalformed);
  // `options` is appended to a fixed `check --format concise`; `expect` holds standard output,
  // standard error and the exit code, in that order.
  struct Case {
    std::vector<std::string> options;
    Expect expect;
  };
  // A lone warning already fails the run by default, and only `--fail-level error` turns that into
  // exit 0 while still printing it. Repeated `--select` options add up, and `--ignore` wins over
  // `--select`. Level and confidence names are accepted in any of the cases tried here, but
  // selectors are case-sensitive, and a partial number such as `MLC1` is an error with exit 2, not
  // an empty selection.
  const std::vector<Case> cases = {
      {{}, {error + warning, "", 1}},
      {{"--fail-level", "ERROR"}, {error + warning, "", 1}},
      {{"--ignore", "MLC000"}, {warning, "", 1}},
      {{"--ignore", "MLC000", "--fail-level", "error"}, {warning, "", 0}},
      {{"--ignore", "MLC000", "--fail-level", "Info"}, {warning, "", 1}},
      {{"--select", "MLC001"}, {warning, "", 1}},
      {{"--select", "MLC"}, {error + warning, "", 1}},
      {{"--select", "MLR"}, {"", "", 0}},
      {{"--select", "MLR101", "--select", "MLC000"}, {error, "", 1}},
      {{"--ignore", "MLC"}, {"", "", 0}},
      {{"--select", "MLC", "--ignore", "MLC001"}, {error, "", 1}},
      {{"--min-confidence", "low"}, {error + warning, "", 1}},
      {{"--min-confidence", "CERTAIN"}, {error + warning, "", 1}},
      {{"--select", "MLC1"}, {"", "vesk: error: unknown rule selector in select: MLC1\n", 2}},
      {{"--ignore", "mlc"}, {"", "vesk: error: unknown rule selector in ignore: mlc\n", 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    std::vector<std::string> args = {"check", "--format", "concise"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    expect_run(run_vesk(args, {.cwd = project.root()}), c.expect);
  }
  // Only the exit code and the empty report are fixed for bad option values; the wording on
  // standard error is left open.
  for (const char* bad : {"--min-confidence=sure", "--fail-level=fatal"}) {
    const auto r = run_vesk({"check", bad}, {.cwd = project.root()});
    EXPECT_EQ(r.exit_code, 2) << bad;
    EXPECT_EQ(r.out, "") << bad;
  }
}

TEST(CheckBaseline, RoundTrip) {
  TempProject project;
  project.write("pyproject.toml", kTarget37);
  project.write("a.py", "x = 1\nif (n := 1):\n    pass\n");
  const auto cwd = RunOptions{.cwd = project.root()};
  const std::string finding = line("a.py:2:5", "MLC000", "error", kWalrus);

  // Writing a baseline does not hide anything in the same run: the finding is still printed and
  // the exit code stays 1.
  expect_run(run_vesk({"check", "--format", "concise", "--write-baseline", "base.json"}, cwd),
             {finding, "", 1});
  // The hash covers `x = 1`, `if (n := 1):` and `pass`: each token's kind text and source text.
  EXPECT_EQ(project.read("base.json"),
            "{\n"
            "  \"schema_version\": 1,\n"
            "  \"scene_attribution\": \"attributed\",\n"
            "  \"entries\": [\n"
            "    {\n"
            "      \"rule_id\": \"MLC000\",\n"
            "      \"path\": \"a.py\",\n"
            "      \"scene\": \"\",\n"
            "      \"token_hash\": \"fnv1a64:9e8d83a94bde1032\"\n"
            "    }\n"
            "  ]\n"
            "}\n");
  // The entry just written matches the unchanged file, so the error is dropped and no longer
  // counts towards the exit code.
  expect_run(run_vesk({"check", "--baseline", "base.json"}, cwd), {"", "", 0});

  // Unrelated lines far above move the finding but keep it recorded.
  project.write("a.py", "import os\n\n\ny = 2\n\nx = 1\n# note\nif (n := 1):\n    pass\n");
  expect_run(run_vesk({"check", "--baseline", "base.json"}, cwd), {"", "", 0});
  // A token on the finding's own line changes: a new finding.
  project.write("a.py", "import os\n\n\ny = 2\n\nx = 1\n# note\nif (k := 1):\n    pass\n");
  // Rule, path, position and message are what they were before the edit; `n` becoming `k` changes
  // the hash, and that alone brings the finding back.
  expect_run(run_vesk({"check", "--format", "concise", "--baseline", "base.json"}, cwd),
             {line("a.py:8:5", "MLC000", "error", kWalrus), "", 1});

  // Both options: written from every finding first, then read back, so nothing is reported.
  expect_run(run_vesk({"check", "--baseline", "same.json", "--write-baseline", "same.json"}, cwd),
             {"", "", 0});

  // Undeclared keys are skipped; a null marker reads like an absent one.
  project.write("extra.json",
                "{\"x\": [1, {\"y\": null}], \"schema_version\": 1, \"scene_attribution\": null,"
                " \"entries\": [{\"rule_id\": \"MLC000\", \"path\": \"a.py\", \"scene\": \"\","
                " \"token_hash\": \"fnv1a64:0000000000000000\", \"note\": \"stale\"}]}\n\n\n");
  // Exit 1 with the finding, rather than 2 with an error, shows that the file was accepted, its
  // extra keys and trailing blank lines included, and that an entry matching nothing is not itself
  // reported.
  expect_run(run_vesk({"check", "--format", "concise", "--baseline", "extra.json"}, cwd),
             {line("a.py:8:5", "MLC000", "error", kWalrus), "", 1});
}

TEST(CheckBaseline, UnusableFiles) {
  TempProject project({{"a.py", "x = 1\n"}});
  struct Case {
    std::string content;
    std::string reason;
  };
  // Columns count from 1 and point at where the reader noticed the problem. A missing field is
  // noticed at the closing brace of its object: `{"schema_version": 1}` is 21 characters long,
  // hence column 21, while the missing `token_hash` is reported at the inner brace, column 84. A
  // duplicate is noticed at the end of the second key, 22 + 16 = 38.
  const std::vector<Case> cases = {
      {R"({"schema_version": 2, "entries": []})",
       "unsupported baseline schema_version 2 (this build reads version 1)"},
      {R"({"schema_version": 1, "scene_attribution": "none", "entries": []})",
       "unsupported baseline scene_attribution \"none\" (this build reads \"attributed\" or an "
       "absent marker)"},
      {R"({"schema_version": 1})",
       "not a valid baseline file: missing field `entries` at line 1 column 21"},
      {R"({"schema_version": 1, "entries": [{"rule_id": "MLC000", "path": "a.py", "scene": ""}]})",
       "not a valid baseline file: missing field `token_hash` at line 1 column 84"},
      {"\xEF\xBB\xBF{\"schema_version\": 1, \"entries\": []}",
       "not a valid baseline file: expected value at line 1 column 1"},
      {R"({"schema_version": 1, "entries": []} {})",
       "not a valid baseline file: trailing characters at line 1 column 38"},
      {R"({"schema_version": 1, "schema_version": 1, "entries": []})",
       "not a valid baseline file: duplicate field `schema_version` at line 1 column 38"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    project.write("base.json", c.content);
    // The source file has no findings, so exit 2 comes from the baseline alone: an unusable one
    // stops the run instead of being treated as empty.
    expect_run(run_vesk({"check", "--baseline", "base.json"}, {.cwd = project.root()}),
               {"", "vesk: error: cannot use baseline base.json: " + c.reason + "\n", 2});
  }
}

}  // namespace
