// The call records by site: every record of a site in record order, and the calls in a range.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

#include "support/index.hpp"

namespace {

using namespace vesk;
using frontend::names::CallIndex;
using frontend::names::CallSite;
using vesk::testing::analyze;

// Records as (file, start, end); equal sites repeat on purpose.
using Records = std::vector<std::tuple<source::FileId, std::uint32_t, std::uint32_t>>;

std::vector<CallSite> calls_of(const Records& records) {
  std::vector<CallSite> calls(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& [file, start, end] = records[i];
    calls[i].file = file;
    calls[i].range = {start, end};
  }
  return calls;
}

// Against a search of every record: a site answers all its records in record order, and a range
// every record inside it (its bounds included) by range; however the records are grouped.
TEST(CallIndex, SitesAndRangesAsASearchOfEveryRecord) {
  const std::vector<std::pair<const char*, Records>> cases = {
      {"files in order, nested calls after their outer call",
       {{0, 10, 40}, {0, 12, 20}, {0, 10, 30}, {0, 10, 40}, {1, 5, 9}, {1, 0, 50}, {1, 5, 9}}},
      {"files out of order", {{2, 3, 4}, {1, 7, 8}, {2, 0, 9}, {1, 7, 8}, {0, 1, 2}}},
      {"one file in two runs", {{1, 4, 6}, {0, 1, 2}, {1, 4, 6}, {1, 0, 1}, {0, 1, 2}}},
      {"a file without calls between two", {{0, 0, 5}, {2, 0, 5}, {2, 1, 3}}},
      {"no records", {}},
  };
  for (const auto& [name, records] : cases) {
    SCOPED_TRACE(name);
    const std::vector<CallSite> calls = calls_of(records);
    const CallIndex index(calls);
    const auto ranges = [&](source::FileId file) {
      Records out;
      for (const auto& [f, start, end] : records) {
        if (f == file) out.emplace_back(f, start, end);
      }
      out.emplace_back(file, 0, 100);
      out.emplace_back(file, 99, 100);
      return out;
    };
    for (source::FileId file = 0; file < 4; ++file) {
      for (const auto& [f, start, end] : ranges(file)) {
        std::vector<std::uint32_t> at;
        std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> within;
        for (std::uint32_t i = 0; i < calls.size(); ++i) {
          const CallSite& call = calls[i];
          if (call.file != file) continue;
          if (call.range.start == start && call.range.end == end) at.push_back(i);
          if (start <= call.range.start && call.range.end <= end)
            within.emplace_back(call.range.start, call.range.end, i);
        }
        std::sort(within.begin(), within.end());
        std::vector<std::uint32_t> within_records;
        for (const auto& entry : within) within_records.push_back(std::get<2>(entry));
        const auto found = index.at(file, start, end);
        EXPECT_EQ(std::vector<std::uint32_t>(found.begin(), found.end()), at);
        EXPECT_EQ(index.within(file, start, end), within_records);
      }
    }
    for (const source::FileId beyond : {source::FileId{1000}, SIZE_MAX}) {
      EXPECT_TRUE(index.at(beyond, 0, 5).empty());
      EXPECT_TRUE(index.within(beyond, 0, 100).empty());
    }
  }
  EXPECT_TRUE(CallIndex().at(0, 0, 1).empty());
  EXPECT_TRUE(CallIndex().within(SIZE_MAX, 0, 1).empty());
}

// The resolution indexes its own records: each call is found in its own file only, the last of
// a site being the one record there.
TEST(CallIndex, BuiltWithTheResolution) {
  const auto project = analyze({{"a.py", "def f():\n    pass\nf()\n"},
                                {"b.py", "x = 1\n"},
                                {"c.py", "def g():\n    pass\n\ng(h())\n"}});
  const auto& names = project.names;
  const CallSite& f = project.call("f");
  const CallSite& g = project.call("g");
  const CallSite& h = project.call("h");
  ASSERT_EQ(f.file, 0U);  // files are numbered in the order given
  ASSERT_EQ(g.file, 2U);
  for (const CallSite* call : {&f, &g, &h}) {
    EXPECT_EQ(names.last_call_at(call->file, call->range.start, call->range.end), call);
  }
  EXPECT_EQ(names.last_call_at(g.file, f.range.start, f.range.end), nullptr);
  EXPECT_EQ(names.last_call_at(f.file, g.range.start, g.range.end), nullptr);
  EXPECT_EQ(names.last_call_at(1, f.range.start, f.range.end), nullptr);
  EXPECT_EQ(names.call_index.within(g.file, g.range.start, g.range.end),
            (std::vector<std::uint32_t>{static_cast<std::uint32_t>(&g - names.call_sites.data()),
                                        static_cast<std::uint32_t>(&h - names.call_sites.data())}));
}

}  // namespace
