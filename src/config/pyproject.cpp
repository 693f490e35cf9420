/*
 * Parses the text of a pyproject.toml with toml++ and fills typed records from its `tool.vesk`
 * table, or returns a printable report of the first fault. deserialize_pyproject_file parses the
 * document, then read_tool, read_section and read_profile descend through the nested tables and
 * hand single values to the small typed readers. A reader that fails returns a Fault with a source
 * position, which passes upwards unchanged. Only at the top does format_fault join it with the
 * original text, so syntax errors and wrong values are reported in the same layout.
 */
#include "config/pyproject.hpp"

#include <fmt/format.h>

#include <array>
#include <limits>

#include "util/json.hpp"
#include "util/number_text.hpp"

// toml++ is used header-only here: the system library is built with exceptions and without
// the newer TOML syntax, and this is the only file that includes it.
#undef TOML_SHARED_LIB
// Both macros have to be set before the include below, because the toml++ headers read them while
// they are being included.
#define TOML_SHARED_LIB 0
#undef TOML_HEADER_ONLY
#define TOML_HEADER_ONLY 1
#include <toml++/toml.h>

namespace vesk::config {

namespace {

// A fault found while filling the records: where it is and what it is.
struct Fault {
  // Copied from the node or key at fault, so the report can point at that exact value rather than
  // at the table around it.
  toml::source_region where;
  std::string message;
};

template <typename T>
using Read = Result<T, Fault>;

// Used only to list the accepted keys in the unknown-field message. What is really accepted is
// decided by the comparisons in read_section, so a new key has to be added in both places and the
// array size raised.
constexpr std::array<std::string_view, 14> kSectionKeys = {
    "manim-version",   "target-python",     "select",           "ignore",
    "min-confidence",  "fail-level",        "default-profile",  "knowledge-profile",
    "respect-manim-cfg", "exclude",         "per-file-ignores", "source-roots",
    "stub-paths",      "profile"};

// The counterpart for read_profile, with the same need to keep list and comparisons in step.
constexpr std::array<std::string_view, 15> kProfileKeys = {
    "name",          "renderer",           "platform",            "working-directory",
    "pixel-width",   "pixel-height",       "frame-rate",          "assets-dir",
    "allowed-fonts", "cairo-fork-workers", "cairo-static-layers", "video-encoder",
    "transparent",   "antialias",          "opengl-readback"};

// What a value is, in the words of the type-mismatch report.
std::string unexpected(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string:
      return util::json::describe_string(node.as_string()->get());
    case toml::node_type::integer:
      return fmt::format("integer `{}`", node.as_integer()->get());
    case toml::node_type::floating_point:
      return fmt::format("floating point `{}`", util::debug_float(node.as_floating_point()->get()));
    case toml::node_type::boolean:
      return fmt::format("boolean `{}`", node.as_boolean()->get());
    case toml::node_type::array:
      return "sequence";
    case toml::node_type::table:
      return "map";
    // Date, time and date-time values all end up here under one word.
    default:
      return "datetime";
  }
}

// The TOML type of a value, as the enumeration-table form names it.
std::string_view type_name(const toml::node& node) {
  // The vocabulary differs from that of unexpected(): a list is "array" here and "sequence" there,
  // a table is "table" here and "map" there, so the two functions are not interchangeable.
  switch (node.type()) {
    case toml::node_type::string:
      return "string";
    case toml::node_type::integer:
      return "integer";
    case toml::node_type::floating_point:
      return "float";
    case toml::node_type::boolean:
      return "boolean";
    case toml::node_type::array:
      return "array";
    case toml::node_type::table:
      return "table";
    default:
      return "datetime";
  }
}

// Takes the position from the node itself, so callers only supply the words for what they
// expected.
Fault invalid_type(const toml::node& node, std::string_view expected) {
  return Fault{node.source(), util::json::invalid_type(unexpected(node), expected)};
}

Read<std::string> read_string(const toml::node& node) {
  if (const auto* value = node.as_string()) return value->get();
  return make_err(invalid_type(node, "a string"));
}

Read<bool> read_bool(const toml::node& node) {
  if (const auto* value = node.as_boolean()) return value->get();
  return make_err(invalid_type(node, "a boolean"));
}

Read<std::uint32_t> read_u32(const toml::node& node) {
  if (const auto* value = node.as_integer()) {
    const std::int64_t number = value->get();
    // The range is tested before the cast, since -1 would otherwise wrap to 4294967295. An integer
    // out of range is an invalid value, while a float such as 1920.0 is a type mismatch and falls
    // through to the last line.
    if (number < 0 || number > std::numeric_limits<std::uint32_t>::max()) {
      return make_err(Fault{node.source(),
                            util::json::invalid_value(fmt::format("integer `{}`", number), "u32")});
    }
    return static_cast<std::uint32_t>(number);
  }
  return make_err(invalid_type(node, "u32"));
}

Read<double> read_f64(const toml::node& node) {
  if (const auto* value = node.as_floating_point()) return value->get();
  // TOML keeps integers and floats apart, so this lets a frame rate be written as 30 as well as
  // 30.0.
  if (const auto* value = node.as_integer()) return static_cast<double>(value->get());
  return make_err(invalid_type(node, "f64"));
}

Read<std::vector<std::string>> read_strings(const toml::node& node) {
  const auto* array = node.as_array();
  if (array == nullptr) return make_err(invalid_type(node, "a sequence"));
  std::vector<std::string> out;
  out.reserve(array->size());
  // Order and duplicates are kept, and an empty array gives an empty list. The first element that
  // is not a string ends the read, with the fault placed on that element.
  for (const auto& element : *array) {
    auto text = read_string(element);
    if (!text.ok()) return make_err(std::move(text).error());
    out.push_back(std::move(text).value());
  }
  return out;
}

// An enumeration value: its exact text form, or a table with one entry keyed by it.
template <typename E, std::size_t N>
Read<E> read_enum(const toml::node& node, const std::array<std::string_view, N>& names,
                  std::optional<E> (*from_exact)(std::string_view)) {
  // Shared by both spellings; `where` differs because the string form blames the value and the
  // table form blames the key. The names serve only the error text, while from_exact decides what
  // is accepted.
  auto variant = [&](std::string_view text, const toml::source_region& where) -> Read<E> {
    if (auto value = from_exact(text)) return *value;
    return make_err(Fault{where, util::json::unknown_variant(text, names)});
  };
  if (const auto* text = node.as_string()) return variant(text->get(), node.source());
  const auto* table = node.as_table();
  if (table == nullptr) return make_err(Fault{node.source(), "wanted string or table"});
  // For a renderer, { cairo = {} } passes this test, while {} and { cairo = {}, opengl = {} } fail
  // with their own messages.
  if (table->size() != 1) {
    return make_err(Fault{node.source(), table->empty()
                                             ? "wanted exactly 1 element, found 0 elements"
                                             : "wanted exactly 1 element, more than 1 element"});
  }
  // The size test above guarantees that begin() refers to a real entry.
  const auto entry = table->begin();
  const toml::key& key = entry->first;
  const toml::node& inner = entry->second;
  // The name is checked before its content, so { foo = 1 } reports the unknown name and not the
  // wrong content.
  auto value = variant(key.str(), key.source());
  if (!value.ok()) return value;
  // The variants carry no data, so the content must be an empty table or an empty array; { cairo =
  // [] } is therefore valid too.
  if (const auto* unit = inner.as_table()) {
    if (!unit->empty()) return make_err(Fault{inner.source(), "expected empty table"});
  } else if (const auto* unit_array = inner.as_array()) {
    if (!unit_array->empty()) return make_err(Fault{inner.source(), "expected empty array"});
  } else {
    return make_err(
        Fault{inner.source(), fmt::format("expected table, found {}", type_name(inner))});
  }
  return value;
}

template <std::size_t N>
Fault unknown_field(const toml::key& key, const std::array<std::string_view, N>& keys) {
  // The position is that of the key, not of its value, so the marker sits under the unknown name.
  return Fault{key.source(), util::json::unknown_field(key.str(), keys)};
}

// Assigns a successful read to a field, or passes the fault on.
template <typename T, typename Field>
std::optional<Fault> assign(Read<T> read, Field& field) {
  // The sense is inverted compared with a success flag: a returned Fault means failure, and
  // nullopt means the field was set. On failure the field keeps its earlier value. Field is a
  // separate type parameter so that a T can also be assigned to a field of another type, such as
  // an optional.
  if (!read.ok()) return std::move(read).error();
  field = std::move(read).value();
  return std::nullopt;
}

// These four lists supply the names shown in unknown-variant messages. They have to match what the
// from_exact functions accept, since nothing here compares the two.
constexpr std::array<std::string_view, 2> kRendererNames = {"cairo", "opengl"};
constexpr std::array<std::string_view, 3> kPlatformNames = {"linux", "macos", "windows"};
constexpr std::array<std::string_view, 3> kSeverityNames = {"error", "warning", "info"};
constexpr std::array<std::string_view, 4> kConfidenceNames = {"certain", "high", "medium", "low"};

Read<ProfileSection> read_profile(const toml::node& node) {
  const auto* table = node.as_table();
  if (table == nullptr) return make_err(invalid_type(node, "struct ProfileSection"));
  ProfileSection out;
  // Presence is tracked apart from the value, so name = "" counts as given and only a missing key
  // is an error.
  bool has_name = false;
  // The table holds its keys in byte order, so faults are met in that order.
  for (const auto& [key, value] : *table) {
    const std::string_view k = key.str();
    // Fresh for each key. Every branch below sets it through assign or unknown_field, and the
    // single check after the chain ends the read.
    std::optional<Fault> fault;
    if (k == "name") {
      fault = assign(read_string(value), out.name);
      has_name = true;
    } else if (k == "renderer") {
      fault = assign(read_enum<Renderer>(value, kRendererNames, &renderer_from_exact), out.renderer);
    } else if (k == "platform") {
      fault = assign(read_enum<Platform>(value, kPlatformNames, &platform_from_exact), out.platform);
    } else if (k == "working-directory") {
      fault = assign(read_string(value), out.working_directory);
    } else if (k == "pixel-width") {
      fault = assign(read_u32(value), out.pixel_width);
    } else if (k == "pixel-height") {
      fault = assign(read_u32(value), out.pixel_height);
    } else if (k == "frame-rate") {
      fault = assign(read_f64(value), out.frame_rate);
    } else if (k == "assets-dir") {
      fault = assign(read_string(value), out.assets_dir);
    } else if (k == "allowed-fonts") {
      fault = assign(read_strings(value), out.allowed_fonts);
    } else if (k == "cairo-fork-workers") {
      fault = assign(read_u32(value), out.cairo_fork_workers);
    } else if (k == "cairo-static-layers") {
      fault = assign(read_bool(value), out.cairo_static_layers);
    } else if (k == "video-encoder") {
      fault = assign(read_string(value), out.video_encoder);
    } else if (k == "transparent") {
      fault = assign(read_bool(value), out.transparent);
    } else if (k == "antialias") {
      fault = assign(read_string(value), out.antialias);
    } else if (k == "opengl-readback") {
      fault = assign(read_string(value), out.opengl_readback);
    } else {
      fault = unknown_field(key, kProfileKeys);
    }
    if (fault) return make_err(std::move(*fault));
  }
  // Tested after the loop, so an unknown key or a bad value is reported ahead of a missing name.
  // There is no key to point at, so the position is that of the whole profile table.
  if (!has_name) return make_err(Fault{node.source(), util::json::missing_field("name")});
  return out;
}

Read<std::map<std::string, std::vector<std::string>>> read_per_file_ignores(const toml::node& node) {
  const auto* table = node.as_table();
  if (table == nullptr) return make_err(invalid_type(node, "a map"));
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& [key, value] : *table) {
    auto selectors = read_strings(value);
    if (!selectors.ok()) return make_err(std::move(selectors).error());
    // TOML forbids repeated keys in a table, so emplace does not meet an existing entry. The key
    // is stored as plain text and is not compiled as a pattern here.
    out.emplace(std::string(key.str()), std::move(selectors).value());
  }
  return out;
}

Read<std::vector<ProfileSection>> read_profiles(const toml::node& node) {
  // Profiles are written as [[profile]] tables, which toml++ presents as an array. A single
  // [profile] table is not an array and is refused.
  const auto* array = node.as_array();
  if (array == nullptr) return make_err(invalid_type(node, "a sequence"));
  std::vector<ProfileSection> out;
  out.reserve(array->size());
  for (const auto& element : *array) {
    auto profile = read_profile(element);
    // One bad profile fails the whole list; profiles read before it are discarded.
    if (!profile.ok()) return make_err(std::move(profile).error());
    out.push_back(std::move(profile).value());
  }
  return out;
}

Read<PyprojectSection> read_section(const toml::node& node) {
  const auto* table = node.as_table();
  if (table == nullptr) return make_err(invalid_type(node, "struct PyprojectSection"));
  PyprojectSection out;
  // As in read_profile, the order of the keys in the table decides which of several faults is
  // reported: with an unknown "excludes" and a faulty "select", "excludes" comes first.
  for (const auto& [key, value] : *table) {
    const std::string_view k = key.str();
    std::optional<Fault> fault;
    if (k == "manim-version") {
      fault = assign(read_string(value), out.manim_version);
    } else if (k == "target-python") {
      fault = assign(read_string(value), out.target_python);
    } else if (k == "select") {
      fault = assign(read_strings(value), out.select);
    } else if (k == "ignore") {
      fault = assign(read_strings(value), out.ignore);
    } else if (k == "min-confidence") {
      fault = assign(read_enum<rules::Confidence>(value, kConfidenceNames,
                                                  &rules::confidence_from_exact),
                     out.min_confidence);
    } else if (k == "fail-level") {
      fault = assign(
          read_enum<rules::Severity>(value, kSeverityNames, &rules::severity_from_exact),
          out.fail_level);
    } else if (k == "default-profile") {
      fault = assign(read_string(value), out.default_profile);
    } else if (k == "knowledge-profile") {
      fault = assign(read_string(value), out.knowledge_profile);
    } else if (k == "respect-manim-cfg") {
      fault = assign(read_bool(value), out.respect_manim_cfg);
    } else if (k == "exclude") {
      fault = assign(read_strings(value), out.exclude);
    } else if (k == "per-file-ignores") {
      fault = assign(read_per_file_ignores(value), out.per_file_ignores);
    } else if (k == "source-roots") {
      fault = assign(read_strings(value), out.source_roots);
    } else if (k == "stub-paths") {
      fault = assign(read_strings(value), out.stub_paths);
    } else if (k == "profile") {
      fault = assign(read_profiles(value), out.profile);
    } else {
      fault = unknown_field(key, kSectionKeys);
    }
    // Stops at the first fault, and the partly filled record is dropped.
    if (fault) return make_err(std::move(*fault));
  }
  return out;
}

Read<ToolTable> read_tool(const toml::node& node) {
  const auto* table = node.as_table();
  if (table == nullptr) return make_err(invalid_type(node, "struct ToolTable"));
  ToolTable out;
  // Other tables under `tool` are not looked at, because pyproject.toml is shared with other
  // tools. Without a vesk entry the field keeps its default state and the read still succeeds.
  if (const auto* vesk = table->get("vesk")) {
    if (auto fault = assign(read_section(*vesk), out.vesk)) return make_err(std::move(*fault));
  }
  return out;
}

// The report: position, the offending line with a marker under the fault, then the message.
std::string format_fault(std::string_view text, const toml::source_region& where,
                         std::string_view message) {
  const auto line = static_cast<std::size_t>(where.begin.line);
  const auto column = static_cast<std::size_t>(where.begin.column);
  // Positions in toml++ count from 1, so a zero means that none is known and the message stands
  // alone. This also keeps column - 1 below from wrapping around.
  if (line == 0 || column == 0) return std::string(message);
  std::size_t start = 0;
  for (std::size_t n = 1; n < line && start != std::string_view::npos; ++n) {
    start = text.find('\n', start);
    if (start != std::string_view::npos) ++start;
  }
  std::string_view content;
  // A start equal to the text size is allowed, as a fault can lie just after the final newline;
  // the quoted line is then empty.
  if (start != std::string_view::npos && start <= text.size()) {
    content = text.substr(start);
    content = content.substr(0, content.find('\n'));
    // Drops the carriage return of a CRLF ending so that it does not get into the report.
    if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
  }
  // One marker is the minimum, used when the region has no extent.
  std::size_t width = 1;
  if (where.end.line == where.begin.line && where.end.column > where.begin.column) {
    // The end column is exclusive: a region from column 9 to column 12 gets three markers.
    width = static_cast<std::size_t>(where.end.column - where.begin.column);
  } else if (where.end.line > where.begin.line) {
    // Up to the end of the line, counted in scalar values.
    std::size_t scalars = 0;
    for (const char c : content) {
      // UTF-8 continuation bytes have the form 10xxxxxx. Counting the other bytes counts
      // characters, so a two-byte letter adds one.
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++scalars;
    }
    // With 7 characters and a start at column 5 the markers cover columns 5 to 7, which is 7 - 5 +
    // 1 = 3. The comparison prevents an unsigned wrap when the column lies past the end of the
    // line.
    width = scalars >= column ? scalars - column + 1 : 1;
  }
  const std::string gutter(fmt::formatted_size("{}", line), ' ');
  return fmt::format("TOML parse error at line {}, column {}\n{} |\n{} | {}\n{} | {}{}\n{}", line,
                     column, gutter, line, content, gutter, std::string(column - 1, ' '),
                     std::string(width, '^'), message);
}

}  // namespace

namespace loader {

Result<PyprojectFile, std::string> deserialize_pyproject_file(std::string_view text) {
  toml::parse_result parsed = toml::parse(text);
  // Without exceptions toml++ returns an object holding either a table or an error, so it has to
  // be tested before table() is called.
  if (!parsed) {
    const auto& error = parsed.error();
    return make_err(format_fault(text, error.source(), error.description()));
  }
  PyprojectFile out;
  // Other top-level tables are ignored, and a document without `tool` gives a record with default
  // contents, not an error.
  if (const auto* tool = parsed.table().get("tool")) {
    if (auto fault = assign(read_tool(*tool), out.tool)) {
      // The fault carries only a position and a message, so the original text is needed again here
      // to quote the line.
      return make_err(format_fault(text, fault->where, fault->message));
    }
  }
  return out;
}

}  // namespace loader

}  // namespace vesk::config
