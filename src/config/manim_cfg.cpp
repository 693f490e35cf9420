/*
 * Reads the `[CLI]` section of a Manim configuration file, either into typed values or as the raw
 * text of one key. Both public functions run on for_each_cli_entry, which splits the text into
 * lines, tracks the current section and passes cleaned entries to a callback. The callback decides
 * whether the scan goes on: parse_manim_cfg stops it at the first invalid value, while
 * manim_cfg_value lets it run to the end. In both, a later entry for the same key replaces an
 * earlier one.
 */
#include <fmt/format.h>

#include <limits>
#include <optional>
#include <string>

#include "config/loader.hpp"
#include "util/ascii.hpp"
#include "util/control_escape.hpp"
#include "util/number_text.hpp"
#include "util/function_ref.hpp"
#include "util/unicode.hpp"

namespace vesk::config::loader {

namespace {

// An optional "+" and at least one ASCII digit, at most 4294967295.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the next step starts from at most 4294967295 and reaches at
    // most 42949672959, which the 64-bit value holds easily.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

namespace {

// Calls `entry` with each key (lower case) and value of the `[CLI]` section, in file order, until
// it returns false.
void for_each_cli_entry(std::string_view text,
                        util::FunctionRef<bool(const std::string&, std::string_view)> entry) {
  // Entries before the first header are skipped, and a second `[CLI]` header later in the text
  // opens the section again.
  bool in_cli = false;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    line = util::trim_white_space(line);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    // The size test keeps size() - 2 from wrapping around. "[ Cli ]" is accepted, since the name
    // is trimmed and lowered.
    if (line.size() > 1 && line.front() == '[' && line.back() == ']') {
      in_cli = util::ascii_lower(util::trim_white_space(line.substr(1, line.size() - 2))) == "cli";
      continue;
    }
    if (!in_cli) continue;

    // The first "=" or ":" splits the line, so "a:b=c" gives the key "a" and the value "b=c".
    const auto separator = line.find_first_of("=:");
    if (separator == std::string_view::npos) continue;
    const std::string key = util::ascii_lower(util::trim_white_space(line.substr(0, separator)));
    if (key.empty()) continue;
    std::string_view value = util::trim_white_space(line.substr(separator + 1));
    // "30 ; smooth" becomes "30". Without a comment mark find_first_of gives npos and substr keeps
    // the whole value; the result may be empty.
    value = util::trim_white_space(value.substr(0, value.find_first_of(";#")));
    if (!entry(key, value)) return;
  }
}

}  // namespace

Result<ManimCfgValues, std::string> parse_manim_cfg(std::string_view text) {
  ManimCfgValues values;
  std::optional<std::string> error;
  for_each_cli_entry(text, [&](const std::string& key, std::string_view value) {
    if (key == "renderer") {
      auto renderer = parse_renderer(value);
      if (!renderer.ok()) {
        error = util::escape_line(renderer.error());
        return false;
      }
      values.renderer = renderer.value();
    } else if (key == "frame_rate") {
      const auto rate = util::parse_decimal_float(value);
      if (!rate) {
        error = fmt::format("invalid frame_rate value: {}", util::escape_line(value));
        return false;
      }
      values.frame_rate = *rate;
    } else if (key == "pixel_width" || key == "pixel_height") {
      // Both sizes share this check, and the conditional expression below yields the field itself,
      // so it can be assigned to.
      const auto number = parse_u32(value);
      if (!number) {
        error = fmt::format("invalid {} value: {}", key, util::escape_line(value));
        return false;
      }
      (key == "pixel_width" ? values.pixel_width : values.pixel_height) = *number;
    }
    // Keys not handled above are ignored without an error.
    return true;
  });
  // Values stored before the fault are dropped along with the local record.
  if (error) return make_err(std::move(*error));
  return values;
}

std::optional<std::string> manim_cfg_value(std::string_view text, std::string_view key) {
  std::optional<std::string> out;
  for_each_cli_entry(text, [&](const std::string& name, std::string_view value) {
    if (name == key) out = std::string(value);
    return true;
  });
  return out;
}

}  // namespace vesk::config::loader
