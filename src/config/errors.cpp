/*
 * Renders a ConfigError as text for the user by visiting its variant with one lambda per
 * alternative. The file errors combine a path with the underlying message, while InvalidSelector
 * and InvalidValue pass their message through unchanged, so the code that creates those two must
 * supply the whole sentence.
 */
#include "config/errors.hpp"

#include <fmt/format.h>

#include "util/overloaded.hpp"
#include "util/paths.hpp"

namespace vesk::config {

std::string ConfigError::to_string() const {
  // No lambda takes a generic argument, so a new alternative in the variant does not compile until
  // it gets its own text here.
  return std::visit(
      util::Overloaded{
          [](const ReadFailed& e) {
            return fmt::format("cannot read {}: {}", util::display_path_text(e.path), e.os_error);
          },
          [](const InvalidPyproject& e) {
            return fmt::format("invalid pyproject.toml at {}: {}", util::display_path_text(e.path),
                               e.message);
          },
          [](const InvalidManimCfg& e) {
            return fmt::format("invalid manim.cfg at {}: {}", util::display_path_text(e.path),
                               e.message);
          },
          [](const InvalidSelector& e) { return e.message; },
          [](const DuplicateProfile& e) {
            return fmt::format("duplicate profile name: {}", e.name);
          },
          [](const UnknownProfile& e) { return fmt::format("unknown profile: {}", e.name); },
          [](const DefaultProfileMissing&) {
            // Wrapped in std::string because std::visit requires the same return type from every
            // lambda, and a bare literal would return const char*.
            return std::string("profiles are defined but default-profile is not set");
          },
          [](const InvalidValue& e) { return e.message; },
          [](const StubPathsNotImplemented&) {
            return std::string(
                "stub-paths is not implemented yet: the configured paths would be silently "
                "ignored; remove `stub-paths` from the configuration");
          },
          [](const ManimVersionOutOfRange& e) {
            return fmt::format(
                "manim-version {} is outside the range {} supported by knowledge profile {}; "
                "pick a matching knowledge-profile or fix manim-version",
                e.declared, e.range, e.profile);
          },
      },
      value);
}

}  // namespace vesk::config
