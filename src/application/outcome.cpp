#include "application/outcome.hpp"

#include <fmt/core.h>

#include "application/utf8.hpp"
#include "config/errors.hpp"
#include "knowledge/registry.hpp"

namespace vesk::application {

std::string display_path_text(const std::filesystem::path& path) {
  return lossy_utf8(path.native());
}

AppError AppError::config(const config::ConfigError& error) { return Config{error.to_string()}; }

AppError AppError::knowledge_profile(const knowledge::KnowledgeProfileError& error) {
  return KnowledgeProfile{error.fmt()};
}

std::string AppError::display() const {
  struct Visitor {
    std::string operator()(const Config& e) const { return e.text; }
    std::string operator()(const Message& e) const { return e.text; }
    std::string operator()(const FixWrite& e) const {
      return fmt::format("cannot write fixed file {}: {}", display_path_text(e.path),
                         e.error.message());
    }
    std::string operator()(const KnowledgeProfile& e) const { return e.text; }
    std::string operator()(const Io& e) const {
      return fmt::format("io error on {}: {}", display_path_text(e.path), e.error.message());
    }
  };
  return std::visit(Visitor{}, value);
}

}  // namespace vesk::application
