// Any input: reading it as pyproject.toml, as manim.cfg and as a glob pattern never crashes,
// and a pattern that compiles can be matched against the input itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/glob.hpp"
#include "config/loader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)vesk::config::loader::deserialize_pyproject_file(text);
  (void)vesk::config::loader::parse_manim_cfg(text);
  if (auto glob = vesk::config::compile_glob(text); glob.ok()) (void)glob->matches(text);
  return 0;
}
