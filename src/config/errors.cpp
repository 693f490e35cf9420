#include "config/errors.hpp"

#include <fmt/format.h>

namespace vesk::config {

namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

std::string display_path_lossy(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    std::size_t len = 0;
    if (b0 < 0x80) len = 1;
    else if (b0 >= 0xC2 && b0 <= 0xDF) len = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF) len = 3;
    else if (b0 >= 0xF0 && b0 <= 0xF4) len = 4;
    bool ok = len > 0 && i + len <= bytes.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto b = static_cast<unsigned char>(bytes[i + k]);
      if ((b & 0xC0) != 0x80) ok = false;
      // Overlong three-byte forms, surrogates and code points above U+10FFFF.
      if (ok && k == 1 && ((b0 == 0xE0 && b < 0xA0) || (b0 == 0xED && b > 0x9F) ||
                           (b0 == 0xF0 && b < 0x90) || (b0 == 0xF4 && b > 0x8F))) {
        ok = false;
      }
    }
    if (ok) {
      out.append(bytes, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::string ConfigError::to_string() const {
  return std::visit(
      Overloaded{
          [](const ReadFailed& e) {
            return fmt::format("cannot read {}: {}", display_path_lossy(e.path), e.os_error);
          },
          [](const InvalidPyproject& e) {
            return fmt::format("invalid pyproject.toml at {}: {}", display_path_lossy(e.path),
                               e.message);
          },
          [](const InvalidManimCfg& e) {
            return fmt::format("invalid manim.cfg at {}: {}", display_path_lossy(e.path),
                               e.message);
          },
          [](const InvalidSelector& e) { return e.message; },
          [](const DuplicateProfile& e) { return fmt::format("duplicate profile name: {}", e.name); },
          [](const UnknownProfile& e) { return fmt::format("unknown profile: {}", e.name); },
          [](const DefaultProfileMissing&) {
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
