// Any input: the reader never crashes; what it accepts writes out to text that reads back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "util/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace json = vesk::util::json;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = json::parse(text);
  if (!value.ok()) return 0;
  for (auto text_out : {json::to_compact(*value), json::to_pretty(*value)}) {
    auto again = json::parse(text_out);
    if (!again.ok()) std::abort();
    // NaN cannot come out of the reader, so equality is exact.
    if (!(*again == *value)) std::abort();
  }
  return 0;
}
