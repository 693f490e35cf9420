#include "rules/evaluation.hpp"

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
#include "rules/selection.hpp"
#include "source/source_file.hpp"

namespace vesk::rules {
namespace {

// A finding of `rule` at a line and column of p.py.
Diagnostic at(std::string rule, std::uint64_t line, std::uint64_t column) {
  Diagnostic d;
  d.rule_id = std::move(rule);
  d.path = "p.py";
  d.span = {{line, column}, {line, column + 3}};
  return d;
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
      out.push_back(at("MLC101", index_ + 1, i + 1));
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
    return {at(std::string(id_), line, 1)};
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
  RuleEvaluation evaluation(rules);
  auto results = evaluation.finish(context, [&] {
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
    return {at("MLC101", 1, 1)};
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
  RuleList rules = enabled_rules(std::vector<std::string>{"MLC", "MLR", "MLP", "MLD"}, {});
  auto results = run_rule_checks(rules, context);
  EXPECT_EQ(results.size(), rules.size());
  for (const auto& list : results) EXPECT_TRUE(list.empty());
  EXPECT_TRUE(run_rule_checks(RuleList{}, context).empty());
}

}  // namespace
}  // namespace vesk::rules
