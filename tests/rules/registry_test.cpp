/*
 * Compares the rule registry with a text table of expected records, so that a change to a rule's
 * metadata has to be made in both places. The table is read anew by each test that needs it, and
 * its row order is the registry order, with the two file-level IDs first. The tests then look at
 * the same data from several sides: field by field, as the ordered list of rule objects, as sorted
 * keys and as totals. The last test runs the rule objects on empty input.
 */
#include "rules/registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "config/config.hpp"
#include "diagnostics/selectors.hpp"
#include "rules/context.hpp"
#include "source/source_file.hpp"
#include "support/build_paths.hpp"

namespace vesk::rules {
namespace {

// Keeps empty fields, so a table row has the same number of parts whether or not its last columns
// are filled. Empty text gives no parts at all, not one empty part.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  // getline reports no field after a final separator, so "a|" would give one part; this adds the
  // second, empty one.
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
  // A file that cannot be opened gives no rows rather than an error here; the demand for at least
  // two rows in AllRulesInRegistryOrder catches that.
  std::ifstream in(std::string(VESK_TEST_DATA) + "/registry_table.txt");
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    rows.push_back(split(line, '|'));
  }
  return rows;
}

// The table's family of an ID: MLC000 and MLC001 first, then the families in registry order.
int family_rank(std::string_view id) {
  if (id == "MLC000" || id == "MLC001") return 0;
  constexpr std::string_view kFamilies[] = {"MLC", "MLR", "MLP", "MLD"};
  // An ID is ranked by its first three letters: MLC101 gives 1 and an MLD ID gives 4. An unlisted
  // prefix gives 5, after the known families.
  return 1 + static_cast<int>(std::find(std::begin(kFamilies), std::end(kFamilies),
                                        id.substr(0, 3)) -
                              std::begin(kFamilies));
}

TEST(Registry, EveryRecordMatchesTheTable) {
  auto rows = expected_table();
  const RuleRegistry& registry = rule_registry();
  // Equal sizes, together with the distinct IDs and successful lookups below, mean that the table
  // and the registry cover exactly the same records.
  ASSERT_EQ(registry.size(), rows.size());
  std::set<std::string> ids;
  for (const auto& row : rows) {
    // Stops before the fixed column indexes below could read past the end of a short row.
    ASSERT_EQ(row.size(), 8u) << row[0];
    EXPECT_TRUE(is_reserved_rule_id(row[0])) << row[0];
    EXPECT_TRUE(ids.insert(row[0]).second) << row[0] << " twice";
    const RuleMetadata* m = find_rule_metadata(row[0]);
    ASSERT_NE(m, nullptr) << row[0];
    EXPECT_EQ(m->id, row[0]);
    EXPECT_EQ(m->title, row[1]) << row[0];
    EXPECT_EQ(util::enum_name(m->default_severity), row[2]) << row[0];
    EXPECT_EQ(util::enum_name(m->minimum_confidence), row[3]) << row[0];
    EXPECT_EQ(std::to_string(m->implementation_phase), row[4]) << row[0];
    EXPECT_EQ(m->default_enabled ? "yes" : "no", row[5]) << row[0];
    // Lists are compared as comma-joined text, so the order of their items matters too, and an
    // empty list matches an empty column.
    EXPECT_EQ(joined(m->required_capabilities), row[6]) << row[0];
    EXPECT_EQ(joined(m->supersedes), row[7]) << row[0];
  }
}

TEST(Registry, AllRulesInRegistryOrder) {
  auto rows = expected_table();
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], "MLC000");
  EXPECT_EQ(rows[1][0], "MLC001");
  RuleList rules = all_rules();
  // Every row but the two file-level IDs, which have no rule object.
  ASSERT_EQ(rules.size(), rows.size() - 2);
  // Rule i belongs to row i + 2, because the first two rows are the file-level IDs.
  for (std::size_t i = 0; i < rules.size(); ++i) {
    EXPECT_EQ(rules[i]->metadata().id, rows[i + 2][0]);
    // The registry holds the rule's own record, not a copy.
    EXPECT_EQ(find_rule_metadata(rules[i]->metadata().id), &rules[i]->metadata());
  }
  // Registry order: the families in order, each in ascending ID order.
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::string& before = rows[i - 1][0];
    const std::string& id = rows[i][0];
    // Both comparisons are strict, so a repeated ID fails as well as a misplaced one.
    EXPECT_TRUE(family_rank(before) < family_rank(id) ||
                (family_rank(before) == family_rank(id) && before < id))
        << before << " before " << id;
  }
}

TEST(Registry, KeysAreTheReservedIdsInByteOrder) {
  std::vector<std::string> keys;
  for (const auto& [id, metadata] : rule_registry()) {
    keys.emplace_back(id);
    EXPECT_EQ(id, metadata->id);
  }
  // This is byte order, which puts MLD before MLP and MLR, unlike the family order of the table.
  EXPECT_EQ(keys, reserved_rule_ids());
  // Lookup is case-sensitive, so a lowercase ID finds nothing.
  EXPECT_EQ(find_rule_metadata("mlc101"), nullptr);
  EXPECT_EQ(&mlc000_metadata(), find_rule_metadata("MLC000"));
  EXPECT_EQ(&mlc001_metadata(), find_rule_metadata("MLC001"));
}

// How many records have each severity, confidence and capability, and which are off by
// default: counted over the registry and over the table alike.
TEST(Registry, Tallies) {
  using Tally = std::map<std::string, int>;
  Tally severities, confidences, capabilities, expected_severities, expected_confidences,
      expected_capabilities;
  std::vector<std::string> disabled, expected_disabled;
  for (const auto& [id, m] : rule_registry()) {
    ++severities[std::string(util::enum_name(m->default_severity))];
    ++confidences[std::string(util::enum_name(m->minimum_confidence))];
    for (std::string_view c : m->required_capabilities) ++capabilities[std::string(c)];
    if (!m->default_enabled) disabled.emplace_back(id);
    EXPECT_FALSE(m->title.empty()) << id;
  }
  for (const auto& row : expected_table()) {
    ASSERT_EQ(row.size(), 8u) << row[0];
    ++expected_severities[row[2]];
    ++expected_confidences[row[3]];
    // An empty capabilities column splits into no parts, so it adds no entry under an empty name
    // that the registry side would lack.
    for (const std::string& c : split(row[6], ',')) ++expected_capabilities[c];
    if (row[5] == "no") expected_disabled.push_back(row[0]);
  }
  // The registry side was gathered in key order, while the table lists families in their own
  // order, so the expected IDs are sorted before the vectors are compared.
  std::sort(expected_disabled.begin(), expected_disabled.end());
  EXPECT_EQ(severities, expected_severities);
  EXPECT_EQ(confidences, expected_confidences);
  EXPECT_EQ(capabilities, expected_capabilities);
  EXPECT_EQ(disabled, expected_disabled);
}

TEST(Registry, ChecksFindNothingYet) {
  const vesk::source::SourceManager sources;
  const vesk::config::Config config;
  const vesk::analysis::ProjectAnalysis analysis;
  // There are no source files, the configuration and analysis are default-built and the third
  // argument is null; each rule must run on this and report nothing.
  const RuleContext context{sources, config, nullptr, analysis};
  for (const auto& rule : all_rules()) {
    EXPECT_TRUE(rule->check(context).empty()) << rule->metadata().id;
  }
}

}  // namespace
}  // namespace vesk::rules
