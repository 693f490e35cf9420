#pragma once

#include <filesystem>
#include <string>
#include <variant>

namespace vesk::config {

// The error of configuration loading, resolution and the manim-version comparison.
struct ConfigError {
  struct ReadFailed {
    std::filesystem::path path;
    std::string os_error;
  };
  struct InvalidPyproject {
    std::filesystem::path path;
    std::string message;
  };
  struct InvalidManimCfg {
    std::filesystem::path path;
    std::string message;
  };
  struct InvalidSelector {
    std::string message;
  };
  struct DuplicateProfile {
    std::string name;
  };
  struct UnknownProfile {
    std::string name;
  };
  struct DefaultProfileMissing {};
  struct InvalidValue {
    std::string message;
  };
  struct StubPathsNotImplemented {};
  struct ManimVersionOutOfRange {
    std::string declared;
    std::string range;
    std::string profile;
  };

  std::variant<ReadFailed, InvalidPyproject, InvalidManimCfg, InvalidSelector, DuplicateProfile,
               UnknownProfile, DefaultProfileMissing, InvalidValue, StubPathsNotImplemented,
               ManimVersionOutOfRange>
      value;

  // The display text, without a final period or line break.
  std::string to_string() const;
};

}  // namespace vesk::config
