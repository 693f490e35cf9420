// Any input: reading, validation, conversion and serialization never crash, and a profile that
// converts serializes to the same bytes twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "knowledge/registry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace knowledge = vesk::knowledge;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto document = knowledge::load_profile_document("fuzz.json", text);
  if (!document.ok()) {
    (void)document.error().fmt();
    return 0;
  }
  auto profile = knowledge::require_standalone_profile(document.value());
  if (!profile.ok()) return 0;
  std::string first;
  profile->serialize(first);
  std::string second;
  knowledge::KnowledgeProfile copy = profile.value();
  copy.serialize(second);
  if (first != second) std::abort();
  for (const auto& [name, entry] : copy.symbols) {
    (void)copy.resolve_symbol(name + ".x");
    (void)copy.find_symbol(name + ".x");
  }
  return 0;
}
