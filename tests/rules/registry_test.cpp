#include "rules/registry.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "config/config.hpp"
#include "diagnostics/selectors.hpp"
#include "rules/context.hpp"
#include "source/source_file.hpp"

namespace vesk::rules {
namespace {

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

std::string joined(std::span<const std::string_view> items) {
  std::string out;
  for (std::string_view item : items) {
    if (!out.empty()) out += ',';
    out += item;
  }
  return out;
}

// The expected records, in registry order (MLC000, MLC001, then the rule objects).
std::vector<std::vector<std::string>> expected_table() {
  std::ifstream in(std::string(VESK_TEST_DATA) + "/registry_table.txt");
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    rows.push_back(split(line, '|'));
  }
  return rows;
}

TEST(Registry, EveryRecordMatchesTheTable) {
  auto rows = expected_table();
  ASSERT_EQ(rows.size(), 92u);
  const RuleRegistry& registry = rule_registry();
  ASSERT_EQ(registry.size(), 92u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 8u) << row[0];
    const RuleMetadata* m = find_rule_metadata(row[0]);
    ASSERT_NE(m, nullptr) << row[0];
    EXPECT_EQ(m->id, row[0]);
    EXPECT_EQ(m->title, row[1]) << row[0];
    EXPECT_EQ(util::enum_name(m->default_severity), row[2]) << row[0];
    EXPECT_EQ(util::enum_name(m->minimum_confidence), row[3]) << row[0];
    EXPECT_EQ(std::to_string(m->implementation_phase), row[4]) << row[0];
    EXPECT_EQ(m->default_enabled ? "yes" : "no", row[5]) << row[0];
    EXPECT_EQ(joined(m->required_capabilities), row[6]) << row[0];
    EXPECT_EQ(joined(m->supersedes), row[7]) << row[0];
  }
}

TEST(Registry, AllRulesInRegistryOrder) {
  auto rows = expected_table();
  RuleList rules = all_rules();
  ASSERT_EQ(rules.size(), 90u);
  for (std::size_t i = 0; i < rules.size(); ++i) {
    EXPECT_EQ(rules[i]->metadata().id, rows[i + 2][0]);
    // The registry holds the rule's own record, not a copy.
    EXPECT_EQ(find_rule_metadata(rules[i]->metadata().id), &rules[i]->metadata());
  }
  EXPECT_EQ(rules.front()->metadata().id, "MLC101");
  EXPECT_EQ(rules[29]->metadata().id, "MLR101");
  EXPECT_EQ(rules[56]->metadata().id, "MLP201");
  EXPECT_EQ(rules[83]->metadata().id, "MLD301");
  EXPECT_EQ(rules.back()->metadata().id, "MLD307");
}

TEST(Registry, KeysAreTheReservedIdsInByteOrder) {
  std::vector<std::string> keys;
  for (const auto& [id, metadata] : rule_registry()) {
    keys.emplace_back(id);
    EXPECT_EQ(id, metadata->id);
  }
  EXPECT_EQ(keys, reserved_rule_ids());
  EXPECT_EQ(find_rule_metadata("mlc101"), nullptr);
  EXPECT_EQ(&mlc000_metadata(), find_rule_metadata("MLC000"));
  EXPECT_EQ(&mlc001_metadata(), find_rule_metadata("MLC001"));
}

TEST(Registry, Tallies) {
  std::map<std::string_view, int> severities, confidences, capabilities;
  std::vector<std::string_view> disabled;
  for (const auto& [id, m] : rule_registry()) {
    ++severities[util::enum_name(m->default_severity)];
    ++confidences[util::enum_name(m->minimum_confidence)];
    for (std::string_view c : m->required_capabilities) ++capabilities[c];
    if (!m->default_enabled) disabled.push_back(id);
    EXPECT_FALSE(m->title.empty()) << id;
  }
  EXPECT_EQ(severities,
            (std::map<std::string_view, int>{{"warning", 39}, {"error", 31}, {"info", 22}}));
  EXPECT_EQ(confidences,
            (std::map<std::string_view, int>{{"certain", 11}, {"high", 65}, {"medium", 16}}));
  EXPECT_EQ(capabilities, (std::map<std::string_view, int>{{"source", 2},
                                                           {"qualified-calls", 60},
                                                           {"lifecycle", 50},
                                                           {"cost-facts", 27},
                                                           {"cost-report", 1},
                                                           {"local-fork-overlay", 3}}));
  EXPECT_EQ(disabled, std::vector<std::string_view>{"MLP225"});
}

TEST(Registry, ChecksFindNothingYet) {
  const vesk::source::SourceManager sources;
  const vesk::config::Config config;
  const vesk::analysis::ProjectAnalysis analysis;
  const RuleContext context{sources, config, nullptr, analysis};
  for (const auto& rule : all_rules()) {
    EXPECT_TRUE(rule->check(context).empty()) << rule->metadata().id;
  }
}

}  // namespace
}  // namespace vesk::rules
