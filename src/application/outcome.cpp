/*
 * Builds AppError from the narrower error types and renders it as text. Configuration and
 * knowledge-profile errors become text on conversion, while an Io error keeps its path and code
 * until display formats them.
 */
#include "application/outcome.hpp"

#include <fmt/core.h>

#include "analysis/load_error.hpp"
#include "config/errors.hpp"
#include "knowledge/registry.hpp"
#include "util/paths.hpp"

namespace vesk::application {

AppError AppError::config(const config::ConfigError& error) { return Config{error.to_string()}; }

AppError AppError::knowledge_profile(const knowledge::KnowledgeProfileError& error) {
  return KnowledgeProfile{error.fmt()};
}

AppError AppError::load(const analysis::LoadError& error) {
  // Each overload forwards to the matching AppError factory, so a load failure reads the same as
  // that error raised directly.
  struct Visitor {
    AppError operator()(const analysis::LoadError::Message& e) const { return message(e.text); }
    AppError operator()(const analysis::LoadError::Io& e) const { return io(e.path, e.error); }
    AppError operator()(const config::ConfigError& e) const { return config(e); }
    AppError operator()(const knowledge::KnowledgeProfileError& e) const {
      return knowledge_profile(e);
    }
  };
  return std::visit(Visitor{}, error.value);
}

std::string AppError::display() const {
  struct Visitor {
    std::string operator()(const Config& e) const { return e.text; }
    std::string operator()(const Message& e) const { return e.text; }
    std::string operator()(const KnowledgeProfile& e) const { return e.text; }
    std::string operator()(const Io& e) const {
      // A missing file a/b gives "io error on a/b: " followed by the system's message for the
      // code.
      return fmt::format("io error on {}: {}", util::display_path_text(e.path), e.error.message());
    }
    // The process entry returns before asking for this text, so it isn't printed there.
    std::string operator()(const OutputClosed&) const { return "standard output was closed"; }
  };
  return std::visit(Visitor{}, value);
}

}  // namespace vesk::application
