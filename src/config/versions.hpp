#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/errors.hpp"
#include "util/result.hpp"

namespace vesk::config {

// The Python parser this build uses, as named in messages and in the config printout:
// "vesk-python-parser {version}".
std::string python_parser_name();

// Python versions the syntax gate can judge, both ends included.
inline constexpr std::uint32_t kMinPythonMajor = 3;
inline constexpr std::uint32_t kMinPythonMinor = 6;
inline constexpr std::uint32_t kMaxPythonMajor = 3;
inline constexpr std::uint32_t kMaxPythonMinor = 12;

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  auto operator<=>(const Version&) const = default;
};

// One to three dot-separated runs of ASCII digits, white space around allowed; missing parts
// are zero.
std::optional<Version> parse_version(std::string_view text);

// Compares a declared manim-version with a knowledge profile's range of comma-separated
// requirements.
Result<Unit, ConfigError> check_manim_version(std::string_view declared,
                                              std::string_view profile_name,
                                              std::string_view range);

// The message for a declared manim-version that is not a version.
std::string invalid_manim_version_message(std::string_view declared);

namespace loader {

// MAJOR.MINOR within the versions the syntax gate supports.
Result<Unit, ConfigError> check_target_python(std::string_view text);

}  // namespace loader

}  // namespace vesk::config
