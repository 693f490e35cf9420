#include "rules/selection.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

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

// The registered rules whose ID starts with `prefix`, but MLP225, which is off by default: the
// tallies follow the registry, so adding a rule changes none of them by hand.
std::size_t registered(std::string_view prefix = "") {
  Ids all = ids_of(all_rules());
  return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](std::string_view id) {
    return id.starts_with(prefix) && id != "MLP225";
  }));
}

TEST(EnabledRules, DefaultSelectionRunsAllButMlp225InRegistryOrder) {
  Ids ids = enabled(kDefaultSelect);
  EXPECT_EQ(ids.size(), registered());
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
  EXPECT_EQ(enabled({"MLC"}).size(), registered("MLC"));
  Ids mlp = enabled({"MLP"});
  EXPECT_EQ(mlp.size(), registered("MLP"));
  EXPECT_FALSE(has(mlp, "MLP225"));
  Ids without_mlp208 = enabled(kDefaultSelect, {"MLP208"});
  EXPECT_EQ(without_mlp208.size(), registered());
  EXPECT_TRUE(has(without_mlp208, "MLP208"));
  Ids without_mlr = enabled(kDefaultSelect, {"MLR"});
  EXPECT_EQ(without_mlr.size(), registered() - registered("MLR"));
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

}  // namespace
}  // namespace vesk::rules
