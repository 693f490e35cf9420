// Any input: the summary reader returns a table or a clean error, never crashes; a table it
// accepts writes out to a text that reads back equal and writes out to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "semantic/summaries/table.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vesk::semantic::summaries::SummaryTable;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto table = SummaryTable::parse(text);
  if (!table.ok()) {
    if (table.error().message().empty() || !table.error().placed()) std::abort();
    return 0;
  }
  const std::string written = table->serialize();
  auto again = SummaryTable::parse(written);
  if (!again.ok()) std::abort();
  if (!(*again == *table)) std::abort();
  if (again->serialize() != written) std::abort();
  return 0;
}
