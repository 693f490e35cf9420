// The risk and frontier tables: past their budget they write sorted runs to temporary files, and
// reading them back merges the runs into the order and the records an unlimited table gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "static_facts/ids.hpp"
#include "static_facts/table.hpp"

namespace {

namespace sf = vesk::static_facts;
namespace json = vesk::util::json;

json::Value record(const std::string& id, std::vector<std::string> reasons) {
  json::Array list;
  for (std::string& r : reasons) {
    json::Object reason;
    reason.insert_or_assign("kind", json::Value(std::move(r)));
    list.push_back(std::move(reason));
  }
  json::Object out;
  out.insert_or_assign("id", json::Value(id));
  // Every kind of value, to show that a spilled record reads back as it was.
  out.insert_or_assign("numbers", json::Array{json::Value(7u), json::Value(-3), json::Value(0.1),
                                              json::Value(true), json::Value(nullptr)});
  out.insert_or_assign("reasons", std::move(list));
  return out;
}

// Ids that repeat, in an order unlike the sorted one; each repeat brings one reason of its own.
std::vector<std::pair<std::string, json::Value>> records() {
  std::vector<std::pair<std::string, json::Value>> out;
  for (int i = 0; i < 300; ++i) {
    const std::string id = "frontier:" + std::to_string((i * 37) % 101);
    out.emplace_back(id, record(id, {"r" + std::to_string(i % 5), "shared"}));
  }
  return out;
}

std::string drained(sf::EntityTable& table) {
  std::string text;
  EXPECT_TRUE(table.drain([&](const json::Value& v) {
    text += sf::compact_text(v);
    text += '\n';
    return true;
  }));
  EXPECT_TRUE(table.empty());
  return text;
}

// A budget of one byte writes a run per record, and every few dozen runs are merged into one.
TEST(EntityTable, RunsMergeToWhatOneTableInMemoryHolds) {
  for (const auto repeat :
       {sf::EntityTable::Repeat::KeepFirst, sf::EntityTable::Repeat::UniteReasons}) {
    for (const std::size_t budget : {std::size_t{2048}, std::size_t{1}}) {
      sf::EntityTable whole(repeat, std::size_t{1} << 40);
      sf::EntityTable spilled(repeat, budget);
      std::size_t most_held = 0;
      for (auto& [id, value] : records()) {
        whole.add(id, value);
        spilled.add(id, value);
        most_held = std::max(most_held, spilled.held_bytes());
      }
      EXPECT_EQ(whole.runs(), 0u);
      EXPECT_GE(spilled.runs(), 1u);
      EXPECT_LT(spilled.runs(), sf::EntityTable::kMergeWidth);
      EXPECT_LE(most_held, budget);
      const std::string text = drained(whole);
      EXPECT_EQ(drained(spilled), text);
      // 101 IDs, each once.
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 101);
      // "frontier:0" comes from records 0, 101 and 202: reasons r0, r1, r2 and "shared".
      const std::string first = text.substr(0, text.find('\n'));
      std::size_t reasons = 0;
      for (auto at = first.find("\"kind\""); at != std::string::npos;
           at = first.find("\"kind\"", at + 1)) {
        ++reasons;
      }
      EXPECT_EQ(reasons, repeat == sf::EntityTable::Repeat::UniteReasons ? 4u : 2u) << first;
    }
  }
}

// A table far past its budget: merging runs must not rewrite what earlier merges wrote each time
// runs become many, or writing the table grows with the square of its size. Every record is
// written once when spilled and once per merge level above it (three levels below 32^3 runs).
TEST(EntityTable, ManyRunsRewriteEachRecordOncePerLevel) {
  constexpr std::size_t kRecords = 1500;
  sf::EntityTable whole(sf::EntityTable::Repeat::UniteReasons, std::size_t{1} << 40);
  sf::EntityTable spilled(sf::EntityTable::Repeat::UniteReasons, 1);
  std::size_t most_runs = 0;
  for (std::size_t i = 0; i < kRecords; ++i) {
    const std::string id = "frontier:" + std::to_string((i * 7919) % kRecords);
    whole.add(id, record(id, {"r"}));
    spilled.add(id, record(id, {"r"}));
    most_runs = std::max(most_runs, spilled.runs());
  }
  EXPECT_LE(spilled.records_written(), 3 * kRecords);
  EXPECT_LT(most_runs, 3 * sf::EntityTable::kMergeWidth);
  EXPECT_EQ(drained(spilled), drained(whole));
}

TEST(EntityTable, AnEmptyTableDrainsNothing) {
  sf::EntityTable table(sf::EntityTable::Repeat::KeepFirst, 0);
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(drained(table), "");
}

}  // namespace
