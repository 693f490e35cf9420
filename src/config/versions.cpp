/*
 * Parses dotted versions and checks them against limits. Both checks read numbers through
 * parse_digits, so they compare by value and 3.9 comes before 3.12. check_manim_version tests a
 * declared version against a list of requirements, and check_target_python tests against the fixed
 * Python bounds.
 */
#include "config/versions.hpp"

#include <fmt/format.h>

#include <vector>

#include "util/unicode.hpp"
#include "util/version.hpp"

namespace vesk::config {

namespace {

// A non-empty run of ASCII digits that fits the type; leading zeros are allowed.
template <typename T>
std::optional<T> parse_digits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  T value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const T digit = static_cast<T>(c - '0');
    // Tests for overflow before multiplying; T must be unsigned, since -1 cast to it serves as the
    // maximum. For 32 bits, 429496729 followed by 5 fits exactly, while a following 6 is refused.
    if (value > (static_cast<T>(-1) - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Keeps empty pieces and returns at least one, so "1..2" gives "1", "" and "2", and empty text
// gives one empty piece. parse_digits then rejects the empty ones.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(separator, start);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

}  // namespace

// "0.20" becomes 0, 20, 0 and so equals "0.20.0". Suffixes such as "0.20rc1" are refused.
std::optional<Version> parse_version(std::string_view text) {
  const auto pieces = split(util::trim_white_space(text), '.');
  if (pieces.size() > 3) return std::nullopt;
  std::uint64_t parts[3] = {0, 0, 0};
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const auto value = parse_digits<std::uint64_t>(pieces[i]);
    if (!value) return std::nullopt;
    parts[i] = *value;
  }
  return Version{parts[0], parts[1], parts[2]};
}

std::string invalid_manim_version_message(std::string_view declared) {
  return fmt::format("invalid manim-version {}: expected a dotted numeric version, e.g. \"0.20\"",
                     util::quote_text(declared));
}

// All requirements must hold: "0.20" against ">=0.19,<0.20" passes the first, fails the second and
// is out of range.
Result<Unit, ConfigError> check_manim_version(std::string_view declared,
                                              std::string_view profile_name,
                                              std::string_view range) {
  const auto version = parse_version(declared);
  if (!version) {
    return make_err(
        ConfigError{ConfigError::InvalidValue{invalid_manim_version_message(declared)}});
  }
  // A failure is remembered rather than returned at once, because a later piece that cannot be
  // read still makes the whole range pass.
  bool all_hold = true;
  for (const auto raw_piece : split(range, ',')) {
    const auto piece = util::trim_white_space(raw_piece);
    std::string_view op;
    // Two-character operators are tried first; otherwise ">=0.19" would be read as ">" with the
    // operand "=0.19". A bare version or a single "=" means equality.
    if (piece.size() >= 2 &&
        (piece.starts_with("<=") || piece.starts_with(">=") || piece.starts_with("=="))) {
      op = piece.substr(0, 2);
    } else if (!piece.empty() && (piece[0] == '<' || piece[0] == '=' || piece[0] == '>')) {
      op = piece.substr(0, 1);
    }
    const auto operand = parse_version(util::trim_white_space(piece.substr(op.size())));
    // A requirement that names no version makes the whole range uncheckable.
    if (!operand) return Unit{};
    bool holds = false;
    if (op == "<")
      holds = *version < *operand;
    else if (op == "<=")
      holds = *version <= *operand;
    else if (op == ">")
      holds = *version > *operand;
    else if (op == ">=")
      holds = *version >= *operand;
    else
      holds = *version == *operand;
    if (!holds) all_hold = false;
  }
  if (all_hold) return Unit{};
  return make_err(ConfigError{ConfigError::ManimVersionOutOfRange{
      std::string(declared), std::string(range), std::string(profile_name)}});
}

std::string python_parser_name() {
  return fmt::format("vesk-python-parser {}", util::tool_version());
}

namespace loader {

// Nothing is trimmed, and the text after the first dot must be digits alone, so "3.11.2" and "
// 3.11" are both refused.
Result<Unit, ConfigError> check_target_python(std::string_view text) {
  const auto dot = text.find('.');
  std::optional<std::uint32_t> major;
  std::optional<std::uint32_t> minor;
  if (dot != std::string_view::npos) {
    major = parse_digits<std::uint32_t>(text.substr(0, dot));
    minor = parse_digits<std::uint32_t>(text.substr(dot + 1));
  }
  if (!major || !minor) {
    return make_err(ConfigError{ConfigError::InvalidValue{fmt::format(
        "invalid target-python {}: expected MAJOR.MINOR, e.g. \"3.11\"", util::quote_text(text))}});
  }
  // Pairs compare the major number first: 3.5 is too old, 3.6 and 3.12 pass, and 3.13 and 4.0 are
  // too new.
  const auto target = std::pair(*major, *minor);
  if (target < std::pair(kMinPythonMajor, kMinPythonMinor)) {
    return make_err(ConfigError{ConfigError::InvalidValue{fmt::format(
        "cannot guarantee syntax gating for Python {}; minimum enforceable target-python is {}.{}",
        text, kMinPythonMajor, kMinPythonMinor)}});
  }
  if (target > std::pair(kMaxPythonMajor, kMaxPythonMinor)) {
    return make_err(ConfigError{ConfigError::InvalidValue{fmt::format(
        "target-python {} is newer than the Python grammar bundled with vesk ({} implements the "
        "Python {}.{} grammar); lower target-python or use a vesk build with a newer parser",
        text, python_parser_name(), kMaxPythonMajor, kMaxPythonMinor)}});
  }
  return Unit{};
}

}  // namespace loader

}  // namespace vesk::config
