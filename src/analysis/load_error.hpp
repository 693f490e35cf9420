#pragma once

// Why a project could not be loaded: the inputs, the configuration, the knowledge profile or
// discovery. The application shows it as its own error.

#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

#include "config/errors.hpp"
#include "knowledge/registry.hpp"

namespace vesk::analysis {

struct LoadError {
  // A message with no structure of its own: an input path that does not exist, an exclude glob
  // that does not compile.
  struct Message {
    std::string text;
  };
  // A directory that discovery cannot list.
  struct Io {
    std::filesystem::path path;
    std::error_code error;
  };

  std::variant<Message, Io, config::ConfigError, knowledge::KnowledgeProfileError> value;
};

}  // namespace vesk::analysis
