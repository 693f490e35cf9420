#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diagnostics/levels.hpp"
#include "diagnostics/span.hpp"
#include "util/enum_names.hpp"
#include "util/json.hpp"

namespace vesk::rules {

enum class Applicability : std::uint8_t { Safe, Unsafe };
VESK_ENUM_NAMES(Applicability, "safe", "unsafe")

// A secondary place of a finding; `path` is a display path and may name another file.
struct RelatedLocation {
  std::string path;
  source::SourceSpan span;
  std::string message;

  bool operator==(const RelatedLocation&) const = default;

  // The byte range [start, end) of a loaded file (a FileId of the context's sources). The file
  // must exist and start must not lie after end. `Context` is the rules' `RuleContext`: a
  // template, so that the finding types depend on nothing above them.
  template <typename Context>
  static RelatedLocation from_range(const Context& context, std::size_t file, std::uint32_t start,
                                    std::uint32_t end, std::string message) {
    return context.sources.related_location(file, start, end, std::move(message));
  }

  void serialize(util::json::Writer& out) const;
  static bool deserialize(util::json::Reader& in, RelatedLocation& result);
};

struct TextEdit {
  std::string path;  // display path of the file to change
  source::SourceSpan span;
  std::string replacement;

  bool operator==(const TextEdit&) const = default;

  void serialize(util::json::Writer& out) const;
  static bool deserialize(util::json::Reader& in, TextEdit& result);
};

// A proposed change; its edits are applied together or not at all.
struct Fix {
  Applicability applicability = Applicability::Safe;
  std::string message;
  std::vector<TextEdit> edits;

  bool operator==(const Fix&) const = default;

  void serialize(util::json::Writer& out) const;
  static bool deserialize(util::json::Reader& in, Fix& result);
};

// One finding. It owns all its texts and refers to places only by display path, line and
// column, so it outlives the run's sources and can be stored and read back. Field order is
// also the key order of its JSON form.
struct Diagnostic {
  std::string rule_id;
  Severity severity = Severity::Error;
  Confidence confidence = Confidence::Certain;
  std::string path;
  source::SourceSpan span;
  std::string message;
  std::optional<std::string> explanation;
  std::vector<RelatedLocation> related_locations;
  util::json::Object evidence;                       // keys kept in byte order
  std::optional<util::json::Object> estimated_cost;  // the finished cost object, when computed
  std::vector<std::string> applicable_profiles;
  std::optional<Fix> fix;
  // The file's display path with its names' own bytes, when some name is not UTF-8 and `path`
  // therefore stands for every name that differs only where it shows U+FFFD; empty otherwise.
  // It tells such files apart (fixes, SARIF locations) and is not part of the JSON form.
  std::string byte_path;

  bool operator==(const Diagnostic&) const = default;

  // Declared order; `explanation` and `estimated_cost` left out when absent,
  // `related_locations` when empty; an empty `evidence` is written {} and a missing `fix`
  // null. `evidence` and `estimated_cost` are written with their keys in byte order at every
  // depth. Compact or pretty is the writer's layout.
  void serialize(util::json::Writer& out) const;
  // Undeclared keys are skipped with their values; a repeated key, a missing required key
  // (`rule_id`, `severity`, `confidence`, `path`, `span`, `message`, `applicable_profiles`), an
  // enumeration name in another case, and null for `related_locations`, `evidence` or
  // `applicable_profiles` are errors. False with the error left in the reader.
  static bool deserialize(util::json::Reader& in, Diagnostic& result);
};

// What names the finding's file among the run's files: its byte path when it has one, else its
// display path. Files whose names show alike share a display path, never this.
inline std::string_view file_key(const Diagnostic& diagnostic) {
  return diagnostic.byte_path.empty() ? std::string_view(diagnostic.path)
                                      : std::string_view(diagnostic.byte_path);
}

// The report order: display path (bytes), start line, start column, rule ID (bytes).
bool report_order_less(const Diagnostic& a, const Diagnostic& b);

// Stable sort into report order; diagnostics equal in all four keys keep their order.
void sort_for_report(std::vector<Diagnostic>& diagnostics);

}  // namespace vesk::rules
