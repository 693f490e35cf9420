/*
 * Tests how raw diagnostics become the final list and what is said about them. Findings pass
 * through selection, confidence and per-file glob filters, lose those covered by suppression
 * tables, are merged with rule results and are put into one fixed order. The filters and the sort
 * change the caller's vector in place, so the helpers below take or build their own copies. The
 * last tests cover what is derived from the list: whether a severity threshold is reached, and the
 * text for standard error with its statistics, fix summary and warnings.
 */
#include "application/final_filter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/check_run.hpp"

namespace vesk::application {
namespace {

using rules::Confidence;
using rules::Diagnostic;
using rules::Severity;

// Builds a finding whose span is one column wide on a single line. The defaults, Certain and
// Error, pass the strictest confidence and fail level, so a test has to spell out only the
// property it is about.
Diagnostic finding(std::string rule, std::string path, std::uint64_t line = 1,
                   std::uint64_t column = 1, Confidence confidence = Confidence::Certain,
                   Severity severity = Severity::Error, std::string message = "m") {
  Diagnostic d;
  d.rule_id = std::move(rule);
  d.severity = severity;
  d.confidence = confidence;
  d.path = std::move(path);
  d.span = {{line, column}, {line, column + 1}};
  d.message = std::move(message);
  return d;
}

// Flattens each diagnostic into "path:line:column rule message", for example "a.py:7:1 MLR101 m".
// Severity, confidence and the span's end are left out, so comparisons through these keys do not
// notice a change in them.
std::vector<std::string> keys(const std::vector<Diagnostic>& list) {
  std::vector<std::string> out;
  for (const auto& d : list) {
    out.push_back(d.path + ":" + std::to_string(d.span.start.line) + ":" +
                  std::to_string(d.span.start.column) + " " + d.rule_id + " " + d.message);
  }
  return out;
}

// Together these prefixes cover every rule ID used in the tests here, so a finding dropped under
// this selection was dropped by another setting.
const std::vector<std::string> kAllFamilies{"MLC", "MLR", "MLP", "MLD"};

// Runs the filter on its own copy of the list and returns what is left. Every pattern is compiled
// into a glob set of its own and keeps its selectors beside it, so one entry's selectors never
// apply to files matched by another entry.
std::vector<Diagnostic> filtered(
    std::vector<Diagnostic> list, std::vector<std::string> select, std::vector<std::string> ignore,
    Confidence min = Confidence::Low,
    std::vector<std::pair<std::string, std::vector<std::string>>> per_file = {}) {
  std::vector<config::PerFileIgnore> compiled;
  for (auto& [pattern, selectors] : per_file) {
    auto set = config::compile_glob_set({pattern});
    EXPECT_TRUE(set.ok());
    compiled.push_back({std::move(set).value(), selectors});
  }
  apply_per_file_ignores(list, select, ignore, min, compiled);
  return list;
}

// Changes one setting at a time over the same five findings. The filter keeps input order and does
// not sort: MLC101 stays last although its ID would sort before MLR101.
TEST(FinalFilter, SelectIgnoreConfidenceAndPerFileIgnores) {
  const std::vector<Diagnostic> list{
      finding("MLC000", "a.py"),
      finding("MLC001", "a.py", 2),
      finding("MLR101", "a.py", 3, 1, Confidence::High),
      finding("MLP225", "b/c.py", 1, 1, Confidence::Medium),
      finding("MLC101", "b/c.py", 2, 1, Confidence::Low),
  };
  struct Case {
    const char* name;
    std::vector<std::string> select, ignore;
    Confidence min;
    std::vector<std::pair<std::string, std::vector<std::string>>> per_file;
    // IDs alone are enough to identify what was kept, because each ID occurs once in the list
    // above.
    std::vector<std::string> kept;  // rule IDs in order
  };
  // A selector matches as a whole family or as a full rule ID, with exact case. "MLC" takes
  // MLC000, MLC001 and MLC101, while "MLC0" is neither a family nor an ID and takes nothing. An
  // ignore wins over a select: with all families selected, ignoring "MLC" leaves only MLR101 and
  // MLP225. The minimum confidence is inclusive, so a minimum of High keeps the High finding
  // MLR101.
  const std::vector<Case> cases{
      {"defaults keep MLC000 and MLC001",
       kAllFamilies,
       {},
       Confidence::Low,
       {},
       {"MLC000", "MLC001", "MLR101", "MLP225", "MLC101"}},
      {"only MLC101 selected", {"MLC101"}, {}, Confidence::Low, {}, {"MLC101"}},
      {"MLR selected", {"MLR"}, {}, Confidence::Low, {}, {"MLR101"}},
      {"ignore MLC drops MLC000 and MLC001",
       kAllFamilies,
       {"MLC"},
       Confidence::Low,
       {},
       {"MLR101", "MLP225"}},
      {"ignore one ID",
       kAllFamilies,
       {"MLC001"},
       Confidence::Low,
       {},
       {"MLC000", "MLR101", "MLP225", "MLC101"}},
      // A family prefix passes a default-off rule's finding.
      {"family passes default-off rule", {"MLP"}, {}, Confidence::Low, {}, {"MLP225"}},
      {"min certain", kAllFamilies, {}, Confidence::Certain, {}, {"MLC000", "MLC001"}},
      {"min high keeps high",
       kAllFamilies,
       {},
       Confidence::High,
       {},
       {"MLC000", "MLC001", "MLR101"}},
      {"min medium",
       kAllFamilies,
       {},
       Confidence::Medium,
       {},
       {"MLC000", "MLC001", "MLR101", "MLP225"}},
      {"lower case and ML never match", {"mlc", "ML", "MLC0"}, {}, Confidence::Low, {}, {}},
      {"per-file-ignores MLR leaves MLC",
       kAllFamilies,
       {},
       Confidence::Low,
       {{"a.py", {"MLR"}}},
       {"MLC000", "MLC001", "MLP225", "MLC101"}},
      {"per-file-ignores by glob",
       kAllFamilies,
       {},
       Confidence::Low,
       {{"b/**", {"MLC", "MLP225"}}},
       {"MLC000", "MLC001", "MLR101"}},
      {"per-file-ignores MLC000 exactly",
       kAllFamilies,
       {},
       Confidence::Low,
       {{"*.py", {"MLC000"}}},
       {"MLC001", "MLR101", "MLP225", "MLC101"}},
      {"empty select keeps nothing", {}, {}, Confidence::Low, {}, {}},
  };
  for (const auto& c : cases) {
    // Names the case in a failure message, since all cases share the one expectation below.
    SCOPED_TRACE(c.name);
    std::vector<std::string> rules_kept;
    for (const auto& d : filtered(list, c.select, c.ignore, c.min, c.per_file)) {
      rules_kept.push_back(d.rule_id);
    }
    EXPECT_EQ(rules_kept, c.kept);
  }
}

// Each path's answer per pattern is worked out once and remembered; paths that come and go in
// any order (and findings that move as others are dropped) must each keep their own answers.
TEST(FinalFilter, PerFileIgnoresAnswersStayWithTheirPath) {
  // The paths are interleaved on purpose, so an answer remembered by position in the list, or only
  // for the previous path, would be applied to the wrong finding.
  const std::vector<Diagnostic> list{
      finding("MLC101", "a.py"),   finding("MLR101", "b/c.py"),  finding("MLR101", "a.py", 2),
      finding("MLC101", "b/c.py"), finding("MLC101", "a.py", 3), finding("MLR101", "b/c.py", 3),
      finding("MLP225", "d.py"),   finding("MLR101", "a.py", 4),
  };
  std::vector<std::string> kept;
  for (const auto& d : filtered(list, kAllFamilies, {}, Confidence::Low,
                                {{"a.py", {"MLC"}}, {"b/**", {"MLR"}}, {"*.py", {"MLP"}}})) {
    kept.push_back(d.rule_id + " " + d.path + ":" + std::to_string(d.span.start.line));
  }
  EXPECT_EQ(kept, (std::vector<std::string>{"MLR101 a.py:2", "MLC101 b/c.py:1", "MLR101 a.py:4"}));
}

// The order is by path, then line, column and rule ID. Paths compare as unsigned bytes: "B.py"
// comes before "a", "a.py" before "a/b.py" because '.' is 0x2E and '/' is 0x2F, and a byte such as
// 0xC3 comes after all ASCII. Lines compare as numbers, so 9 comes before 10.
TEST(FinalFilter, TotalOrderIsStableByteOrder) {
  std::vector<Diagnostic> list{
      finding("MLR101", "a/b.py2"),
      finding("MLR101", "a/c.py"),
      finding("MLR101", "a/b.py", 10, 1),
      finding("MLR101", "a/b.py", 9, 7),
      finding("MLR101", "a/b.py", 9, 3, Confidence::Certain, Severity::Error, "first"),
      finding("MLC102", "a/b.py", 9, 3),
      finding("MLR101", "a/b.py", 9, 3, Confidence::Certain, Severity::Error, "second"),
      finding("MLC000", "a.py"),
      finding("MLC000", "B.py"),
      finding("MLC000", "\xc3\xa9.py"),  // non-ASCII sorts after ASCII bytes
      finding("MLC000", "a"),
  };
  sort_diagnostics(list);
  EXPECT_EQ(keys(list), (std::vector<std::string>{
                            "B.py:1:1 MLC000 m",
                            "a:1:1 MLC000 m",
                            "a.py:1:1 MLC000 m",
                            "a/b.py:9:3 MLC102 m",
                            "a/b.py:9:3 MLR101 first",
                            "a/b.py:9:3 MLR101 second",
                            "a/b.py:9:7 MLR101 m",
                            "a/b.py:10:1 MLR101 m",
                            "a/b.py2:1:1 MLR101 m",
                            "a/c.py:1:1 MLR101 m",
                            "\xc3\xa9.py:1:1 MLC000 m",
                        }));
  // Equal diagnostics both stay.
  std::vector<Diagnostic> twins{finding("MLC000", "x.py"), finding("MLC000", "x.py")};
  sort_diagnostics(twins);
  EXPECT_EQ(twins.size(), 2u);
}

// One list is carried through the whole test, so every step starts from what the previous one
// left.
TEST(FinalFilter, SuppressionTablesAndAnalysedPaths) {
  std::vector<Diagnostic> list{finding("MLC000", "a.py"), finding("MLC001", "a.py", 4),
                               finding("MLR101", "a.py", 7), finding("MLR101", "b.py", 4)};
  SuppressionTables tables;
  tables["a.py"].line_selectors[{3, 5}] = {"MLC"};
  tables["a.py"].line_selectors[{7, 7}] = {"MLC101"};
  drop_suppressed(list, tables);
  EXPECT_EQ(keys(list), (std::vector<std::string>{"a.py:1:1 MLC000 m", "a.py:7:1 MLR101 m",
                                                  "b.py:4:1 MLR101 m"}));
  // A file selector applies whatever the line is. Running the a.py ranges a second time drops
  // nothing more, so three findings become two.
  tables["b.py"].file_selectors = {"MLR101"};
  drop_suppressed(list, tables);
  EXPECT_EQ(list.size(), 2u);

  const std::set<std::string> analysed{"b.py"};
  std::vector<std::vector<Diagnostic>> results{{finding("MLR101", "a.py")},
                                               {finding("MLP201", "b.py")}};
  // A copy, so that both values of the flag are tried from the same two findings.
  auto all = list;
  // With the flag false, every result is appended whatever its path: two findings plus two make
  // four, with the new ones at the end in the order of the result lists.
  collect_rule_diagnostics(all, results, false, analysed);
  EXPECT_EQ(all.size(), 4u);
  EXPECT_EQ(all[2].rule_id, "MLR101");
  EXPECT_EQ(all[3].rule_id, "MLP201");
  // With the flag true, a new finding is added only if its path is in the analysed set, so the one
  // in a.py is left out. The a.py findings already in the list are not touched by this call.
  collect_rule_diagnostics(list, results, true, analysed);
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2].rule_id, "MLP201");
  // This step does apply to the whole list: the two older a.py findings go and only the one in
  // b.py remains.
  keep_analyzed_diagnostics(list, analysed);
  EXPECT_EQ(keys(list), (std::vector<std::string>{"b.py:1:1 MLP201 m"}));
}

// The level is reached when at least one finding is as severe as the threshold or more, in the
// order Info, Warning, Error. An empty list does not reach even Info.
TEST(FinalFilter, FailLevel) {
  const std::vector<Diagnostic> warning{
      finding("MLC001", "a.py", 1, 1, Confidence::Certain, Severity::Warning)};
  const std::vector<Diagnostic> info{
      finding("MLR101", "a.py", 1, 1, Confidence::Certain, Severity::Info)};
  EXPECT_TRUE(reaches_fail_level(warning, Severity::Warning));
  EXPECT_FALSE(reaches_fail_level(warning, Severity::Error));
  EXPECT_TRUE(reaches_fail_level(warning, Severity::Info));
  EXPECT_FALSE(reaches_fail_level(info, Severity::Warning));
  EXPECT_TRUE(reaches_fail_level(info, Severity::Info));
  EXPECT_FALSE(reaches_fail_level({}, Severity::Info));
}

// The same run is filled step by step, so later expectations include what earlier steps set.
TEST(CheckStderr, StatisticsFixSummaryAndWarnings) {
  CheckRun run;
  EXPECT_EQ(check_stderr_text(run, false), "");
  EXPECT_EQ(check_stderr_text(run, true), "     0  total\n");

  run.diagnostics = {finding("MLR101", "a.py"), finding("MLC000", "b.py"),
                     finding("MLR101", "c.py")};
  // Rows are sorted by rule ID, not by first appearance, with counts right-aligned to six
  // characters and the total last.
  EXPECT_EQ(check_stderr_text(run, true), "     1  MLC000\n     2  MLR101\n     3  total\n");

  // A summary of nothing is not shown.
  run.fix_summary = reporting::fixes::FixSummary{};
  EXPECT_EQ(check_stderr_text(run, false), "");

  // One non-zero count is enough to show the summary, and the "fixed" line then appears even with
  // zeros.
  run.fix_summary->skipped_unsafe = 2;
  EXPECT_EQ(check_stderr_text(run, false),
            "fixed 0 issue(s) in 0 file(s)\n"
            "skipped 2 unsafe fix(es); re-run with --unsafe-fixes to apply them\n");

  // The initializer is positional: fixed files, rolled-back files with reasons, then the counts of
  // applied, unsafe, overlapping and unresolvable fixes. The unsafe count is zero, so its line is
  // missing from the text below.
  run.fix_summary = reporting::fixes::FixSummary{
      {"a.py", "b.py"}, {{"c.py", "the fix grows gated syntax"}}, 5, 0, 1, 3};
  run.warnings = {"cache disabled: x", "second"};
  // The parts come in a fixed order: statistics, fix summary, then the warnings in the order they
  // were added.
  EXPECT_EQ(check_stderr_text(run, true),
            "     1  MLC000\n     2  MLR101\n     3  total\n"
            "fixed 5 issue(s) in 2 file(s)\n"
            "skipped 1 fix(es) with overlapping edits\n"
            "skipped 3 fix(es) with unresolvable edit spans\n"
            "rolled back c.py: the fix grows gated syntax\n"
            "vesk: warning: cache disabled: x\n"
            "vesk: warning: second\n");

  // A rolled-back file alone is worth a summary.
  run.fix_summary = reporting::fixes::FixSummary{{}, {{"c.py", "r"}}, 0, 0, 0, 0};
  EXPECT_EQ(check_stderr_text(run, false),
            "fixed 0 issue(s) in 0 file(s)\nrolled back c.py: r\n"
            "vesk: warning: cache disabled: x\nvesk: warning: second\n");
}

}  // namespace
}  // namespace vesk::application
