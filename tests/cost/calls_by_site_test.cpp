#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "cost/sizes.hpp"
#include "frontend/names/resolution.hpp"

namespace vesk::cost {
namespace {

using frontend::names::CallSite;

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

// Of equal sites, `first` finds the earliest record and `last` the latest, however the records
// are grouped: by file in order (each file sorted apart), or not.
TEST(CallsBySite, FirstAndLastRecordOfEachSite) {
  const std::vector<std::pair<const char*, Records>> cases = {
      {"files in order, nested calls after their outer call",
       {{0, 10, 40}, {0, 12, 20}, {0, 10, 30}, {0, 10, 40}, {1, 5, 9}, {1, 0, 50}, {1, 5, 9}}},
      {"files out of order", {{2, 3, 4}, {1, 7, 8}, {2, 0, 9}, {1, 7, 8}, {0, 1, 2}}},
      {"one file in two runs", {{1, 4, 6}, {0, 1, 2}, {1, 4, 6}, {1, 0, 1}, {0, 1, 2}}},
      {"no records", {}},
  };
  for (const auto& [name, records] : cases) {
    SCOPED_TRACE(name);
    const std::vector<CallSite> calls = calls_of(records);
    const CallsBySite by_site(calls);
    for (const CallSite& call : calls) {
      const AllocationSite site{call.file, call.range.start, call.range.end};
      const CallSite* first = nullptr;
      const CallSite* last = nullptr;
      for (const CallSite& other : calls) {
        if (AllocationSite{other.file, other.range.start, other.range.end} != site) continue;
        if (first == nullptr) first = &other;
        last = &other;
      }
      EXPECT_EQ(by_site.first(site), first);
      EXPECT_EQ(by_site.last(site), last);
    }
    EXPECT_EQ(by_site.first(AllocationSite{0, 99, 100}), nullptr);
    EXPECT_EQ(by_site.last(AllocationSite{3, 0, 1}), nullptr);
  }
}

}  // namespace
}  // namespace vesk::cost
