#include "rules/selection.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <latch>
#include <thread>

#include "config/config.hpp"
#include "rules/context.hpp"
#include "source/source_file.hpp"

namespace vesk::rules {
namespace {

using Ids = std::vector<std::string_view>;

Ids ids_of(const RuleList& rules) {
  Ids ids;
  for (const auto& rule : rules) ids.push_back(rule->metadata().id);
  return ids;
}

Ids enabled(std::vector<std::string> select, std::vector<std::string> ignore = {}) {
  return ids_of(enabled_rules(select, ignore));
}

const std::vector<std::string> kDefaultSelect{"MLC", "MLR", "MLP", "MLD"};

bool has(const Ids& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

TEST(EnabledRules, DefaultSelectionRunsAllButMlp225InRegistryOrder) {
  Ids ids = enabled(kDefaultSelect);
  EXPECT_EQ(ids.size(), 89u);
  EXPECT_FALSE(has(ids, "MLP225"));
  Ids all = ids_of(all_rules());
  std::erase(all, "MLP225");
  EXPECT_EQ(ids, all);
}

TEST(EnabledRules, SelectionCases) {
  struct Case {
    std::vector<std::string> select;
    std::vector<std::string> ignore;
    Ids expected;
  };
  const std::vector<Case> cases = {
      {{"MLP225"}, {}, {"MLP225"}},
      {{"MLP207"}, {}, {"MLP207", "MLP208"}},
      {{"MLR107"}, {}, {"MLR107", "MLR119"}},
      {{"MLR104"}, {}, {"MLR104", "MLD305"}},
      {{"MLP204"}, {}, {"MLP204", "MLP220"}},
      {{"MLP211"}, {}, {"MLP211", "MLP220"}},
      {{"MLP203"}, {}, {"MLP203", "MLP224"}},
      {{"MLP201"}, {}, {"MLP201", "MLP226"}},
      // The closure follows enabled rules only; it never pulls in what a rule supersedes.
      {{"MLP208"}, {}, {"MLP208"}},
      // Ignoring the superseding rule does not stop it: it must run to displace MLP207.
      {{"MLP207"}, {"MLP208"}, {"MLP207", "MLP208"}},
      // An ignored rule that nothing enabled depends on stays off.
      {{"MLP207", "MLP208"}, {"MLP207"}, {"MLP208"}},
      {{"MLP225", "MLP"}, {"MLP"}, {}},
      {{}, {}, {}},
      {{"MLC101", "MLC101"}, {}, {"MLC101"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(enabled(c.select, c.ignore), c.expected)
        << "select " << fmt::format("{}", fmt::join(c.select, ",")) << " ignore "
        << fmt::format("{}", fmt::join(c.ignore, ","));
  }
}

TEST(EnabledRules, FamiliesAndIgnores) {
  EXPECT_EQ(enabled({"MLC"}).size(), 29u);
  Ids mlp = enabled({"MLP"});
  EXPECT_EQ(mlp.size(), 26u);
  EXPECT_FALSE(has(mlp, "MLP225"));
  Ids without_mlp208 = enabled(kDefaultSelect, {"MLP208"});
  EXPECT_EQ(without_mlp208.size(), 89u);
  EXPECT_TRUE(has(without_mlp208, "MLP208"));
  Ids without_mlr = enabled(kDefaultSelect, {"MLR"});
  EXPECT_EQ(without_mlr.size(), 62u);
  EXPECT_FALSE(has(without_mlr, "MLR119"));
}

TEST(RuleIsSelected, DefaultOffRuleNeedsItsExactId) {
  const RuleMetadata* mlp225 = find_rule_metadata("MLP225");
  std::vector<std::string> none;
  EXPECT_FALSE(rule_is_selected(*mlp225, std::vector<std::string>{"MLP"}, none));
  EXPECT_TRUE(rule_is_selected(*mlp225, std::vector<std::string>{"MLP225"}, none));
  EXPECT_FALSE(rule_is_selected(*mlp225, std::vector<std::string>{"MLP225"},
                                std::vector<std::string>{"MLP"}));
}

Diagnostic at(std::string rule, std::string path, std::uint64_t line, std::uint64_t column,
              std::string message = "") {
  Diagnostic d;
  d.rule_id = std::move(rule);
  d.path = std::move(path);
  d.span = {{line, column}, {line, column + 3}};
  d.message = std::move(message);
  return d;
}

std::vector<std::string> rule_ids(const std::vector<Diagnostic>& diagnostics) {
  std::vector<std::string> ids;
  for (const auto& d : diagnostics)
    ids.push_back(d.rule_id + "@" + d.path + ":" + std::to_string(d.span.start.column));
  return ids;
}

TEST(ApplySupersedes, DropsOnlyAtTheSamePathAndSpan) {
  std::vector<Diagnostic> input = {
      at("MLP204", "a.py", 3, 5),  // superseded by the MLP220 below
      at("MLP204", "a.py", 3, 6),  // other column: stays
      at("MLP220", "a.py", 3, 5),
      at("MLP211", "a.py", 3, 5),  // superseded, after the superseding one
      at("MLP211", "b.py", 3, 5),  // other file: stays
      at("MLX999", "a.py", 3, 5),  // unknown ID: kept, contributes nothing
      at("MLP204", "a.py", 3, 5),  // every superseded one at the key goes
  };
  EXPECT_EQ(rule_ids(apply_supersedes(input)),
            (std::vector<std::string>{"MLP204@a.py:6", "MLP220@a.py:5", "MLP211@b.py:5",
                                      "MLX999@a.py:5"}));
}

TEST(ApplySupersedes, SpanEndTakesPart) {
  Diagnostic wide = at("MLP208", "a.py", 1, 1);
  wide.span.end = {2, 1};
  std::vector<Diagnostic> input = {at("MLP207", "a.py", 1, 1), wide};
  EXPECT_EQ(apply_supersedes(input).size(), 2u);
}

TEST(ApplySupersedes, NothingComparedBeyondRuleAndPlace) {
  Diagnostic superseded = at("MLP207", "a.py", 1, 1, "different message");
  superseded.severity = Severity::Error;
  superseded.confidence = Confidence::Certain;
  std::vector<Diagnostic> input = {superseded, at("MLP208", "a.py", 1, 1)};
  auto kept = apply_supersedes(input);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].rule_id, "MLP208");
}

// A rule whose check reports its own position in the list, after a delay that makes the later
// rules finish first when they run in parallel.
class OrderProbe final : public Rule {
 public:
  OrderProbe(std::size_t index, std::size_t count, std::atomic<int>* calls)
      : index_(index), count_(count), calls_(calls) {}
  const RuleMetadata& metadata() const override { return *find_rule_metadata("MLC101"); }
  std::vector<Diagnostic> check(const RuleContext&) const override {
    calls_->fetch_add(1);
    std::this_thread::sleep_for(std::chrono::microseconds(200 * (count_ - index_)));
    std::vector<Diagnostic> out;
    for (std::size_t i = 0; i <= index_ % 3; ++i) {
      out.push_back(at("MLC101", "p.py", index_ + 1, i + 1));
    }
    return out;
  }

 private:
  std::size_t index_;
  std::size_t count_;
  std::atomic<int>* calls_;
};

std::vector<std::vector<Diagnostic>> run_probes(std::size_t threads, int& calls_out) {
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  constexpr std::size_t kCount = 40;
  std::atomic<int> calls{0};
  RuleList rules;
  for (std::size_t i = 0; i < kCount; ++i) {
    rules.push_back(std::make_unique<OrderProbe>(i, kCount, &calls));
  }
  const vesk::source::SourceManager sources;
  const vesk::config::Config config;
  const vesk::analysis::ProjectAnalysis analysis;
  const RuleContext context{sources, config, nullptr, analysis};
  auto results = run_rule_checks(rules, context);
  calls_out = calls.load();
  return results;
}

TEST(RunRuleChecks, ResultsInRuleOrderWithOneAndEightThreads) {
  int calls_one = 0;
  int calls_eight = 0;
  auto one = run_probes(1, calls_one);
  auto eight = run_probes(8, calls_eight);
  EXPECT_EQ(calls_one, 40);
  EXPECT_EQ(calls_eight, 40);
  ASSERT_EQ(one.size(), 40u);
  for (std::size_t i = 0; i < one.size(); ++i) {
    ASSERT_EQ(one[i].size(), i % 3 + 1);
    EXPECT_EQ(one[i][0].span.start.line, i + 1);
  }
  EXPECT_EQ(one, eight);
}

// The build of the cost facts and the checks beside it meet: the build waits (for a while, so
// that a run that keeps them apart fails rather than hangs) until a check that does not read
// the facts has started, and that check then waits until the build has ended.
struct Meeting {
  std::latch check_started{1};
  std::atomic<bool> started_once{false};
  std::atomic<bool> build_done{false};
  std::atomic<bool> met{false};
};

bool wait_until(const std::function<bool()>& ready) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

// Reports line 2 when the cost facts were complete as it ran, line 1 when they were refused to
// it (a rule that does not read them by its metadata, MLC101), line 3 when neither holds.
class CostFactsProbe final : public Rule {
 public:
  CostFactsProbe(std::string_view id, Meeting* meeting) : id_(id), meeting_(meeting) {}
  const RuleMetadata& metadata() const override { return *find_rule_metadata(id_); }
  std::vector<Diagnostic> check(const RuleContext& context) const override {
    if (id_ == "MLC101" && !meeting_->started_once.exchange(true)) {
      meeting_->check_started.count_down();
      wait_until([&] { return meeting_->build_done.load(); });
    }
    std::uint32_t line = 3;
    if (!context.cost_facts_ready) {
      line = 1;
    } else if (!context.cost_facts().profiles.empty()) {
      line = 2;
    }
    return {at(std::string(id_), "p.py", line, 1)};
  }

 private:
  std::string_view id_;
  Meeting* meeting_;
};

TEST(RunRuleChecks, CostFactsBuiltBesideTheChecksThatDoNotReadThemAndBeforeTheOthers) {
  Meeting meeting;
  RuleList rules;
  for (std::size_t i = 0; i < 24; ++i) {
    rules.push_back(
        std::make_unique<CostFactsProbe>(i % 3 == 0 ? "MLP201" : "MLC101", &meeting));
  }
  const vesk::source::SourceManager sources;
  const vesk::config::Config config;
  vesk::analysis::ProjectAnalysis analysis;
  const RuleContext context{sources, config, nullptr, analysis};
  int added = 0;
  auto results = run_rule_checks(rules, context, [&] {
    meeting.met = wait_until([&] { return meeting.check_started.try_wait(); });
    analysis.cost_facts.profiles.emplace_back();
    ++added;
    meeting.build_done = true;
  });
  EXPECT_EQ(added, 1);
  EXPECT_TRUE(meeting.met) << "no check ran beside the build";
  ASSERT_EQ(results.size(), rules.size());
  for (std::size_t i = 0; i < results.size(); ++i) {
    ASSERT_EQ(results[i].size(), 1u);
    EXPECT_EQ(results[i][0].rule_id, i % 3 == 0 ? "MLP201" : "MLC101");
    EXPECT_EQ(results[i][0].span.start.line, i % 3 == 0 ? 2u : 1u);
  }
}

// A check that reads the cost facts without asking for them is a fault, not an empty answer.
class UnaskedCostFactsReader final : public Rule {
 public:
  const RuleMetadata& metadata() const override { return *find_rule_metadata("MLC101"); }
  std::vector<Diagnostic> check(const RuleContext& context) const override {
    if (context.cost_facts().profiles.empty()) return {};
    return {at("MLC101", "p.py", 1, 1)};
  }
};

TEST(RunRuleChecks, CostFactsReadWithoutTheCapabilityFail) {
  // The child runs the checks on a pool of its own: a forked copy of this one has no workers.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  RuleList rules;
  rules.push_back(std::make_unique<UnaskedCostFactsReader>());
  const vesk::source::SourceManager sources;
  const vesk::config::Config config;
  const vesk::analysis::ProjectAnalysis analysis;
  const RuleContext context{sources, config, nullptr, analysis};
  EXPECT_EXIT(run_rule_checks(rules, context), ::testing::ExitedWithCode(101),
              "cost facts are read only by checks that ask for them");
}

TEST(RunRuleChecks, RealRulesYieldOneEmptyListEach) {
  const vesk::source::SourceManager sources;
  const vesk::config::Config config;
  const vesk::analysis::ProjectAnalysis analysis;
  const RuleContext context{sources, config, nullptr, analysis};
  RuleList rules = enabled_rules(kDefaultSelect, {});
  auto results = run_rule_checks(rules, context);
  EXPECT_EQ(results.size(), 89u);
  for (const auto& list : results) EXPECT_TRUE(list.empty());
  EXPECT_TRUE(run_rule_checks(RuleList{}, context).empty());
}

}  // namespace
}  // namespace vesk::rules
