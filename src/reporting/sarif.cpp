/*
 * Builds a SARIF log from diagnostics as nested JSON objects, assembled from the inside out and
 * serialised once at the end. write_sarif makes one result per diagnostic and gathers the rule IDs
 * on the way; the descriptors come from that same set, so each ID used in a result also has a
 * descriptor. Finished objects are moved into their parents, so an object has to be complete
 * before it is wrapped.
 */
#include "reporting/sarif.hpp"

#include "rules/registry.hpp"

namespace vesk::reporting::sarif {

namespace {

using util::json::Array;
using util::json::Object;
using util::json::Value;

// SARIF has no "info" level, so Info is written as "note"; the other two keep their names.
std::string_view level(rules::Severity severity) {
  switch (severity) {
    case rules::Severity::Error: return "error";
    case rules::Severity::Warning: return "warning";
    case rules::Severity::Info: return "note";
  }
  // Reached for a value that no case handles: it is reported at the strongest level instead of
  // being left without one.
  return "error";
}

// A display path as a URI reference: "/" and the unreserved characters stay, every other byte
// is percent-encoded, so blanks, "%", ":" and non-ASCII names cannot make
// the reference invalid or change its meaning (a first segment "a:1.py" would read as a
// scheme).
std::string uri_path(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const char c : path) {
    // A plain char may be negative, and shifting it would then give an index outside kHex. As an
    // unsigned byte, 0xC3 splits into 0xC and 0x3 and is written as "%C3".
    const auto b = static_cast<unsigned char>(c);
    const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                            (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' || b == '~';
    if (unreserved || b == '/') {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

Value text_object(std::string_view text) {
  Object object;
  object.insert_or_assign("text", Value(text));
  return Value(std::move(object));
}

}  // namespace

Value sarif_result(const rules::Diagnostic& diagnostic) {
  Object region;
  region.insert_or_assign("startLine", Value(diagnostic.span.start.line));
  region.insert_or_assign("startColumn", Value(diagnostic.span.start.column));
  region.insert_or_assign("endLine", Value(diagnostic.span.end.line));
  region.insert_or_assign("endColumn", Value(diagnostic.span.end.column));

  Object artifact;
  // A name that is not UTF-8 is shown with U+FFFD in the display path; the URI carries its bytes.
  artifact.insert_or_assign(
      "uri", Value(uri_path(diagnostic.byte_path.empty() ? diagnostic.path : diagnostic.byte_path)));

  Object physical;
  physical.insert_or_assign("artifactLocation", Value(std::move(artifact)));
  physical.insert_or_assign("region", Value(std::move(region)));

  Object location;
  location.insert_or_assign("physicalLocation", Value(std::move(physical)));

  Object result;
  result.insert_or_assign("ruleId", Value(diagnostic.rule_id));
  result.insert_or_assign("level", Value(level(diagnostic.severity)));
  result.insert_or_assign("message", text_object(diagnostic.message));
  result.insert_or_assign("locations", Value(Array{Value(std::move(location))}));
  return Value(std::move(result));
}

Value sarif_rule_descriptors(const std::set<std::string, std::less<>>& rule_ids) {
  Array descriptors;
  descriptors.reserve(rule_ids.size());
  for (const auto& id : rule_ids) {
    const rules::RuleMetadata* metadata = rules::find_rule_metadata(id);
    Object descriptor;
    descriptor.insert_or_assign("id", Value(id));
    descriptor.insert_or_assign("shortDescription",
                                text_object(metadata ? metadata->title : std::string_view(id)));
    descriptors.emplace_back(std::move(descriptor));
  }
  return Value(std::move(descriptors));
}

std::string write_sarif(std::span<const rules::Diagnostic> diagnostics,
                        std::string_view tool_version) {
  Array results;
  results.reserve(diagnostics.size());
  // The set drops repeats and fixes the order: three diagnostics from two rules give three results
  // but two descriptors.
  std::set<std::string, std::less<>> rule_ids;
  for (const auto& diagnostic : diagnostics) {
    results.push_back(sarif_result(diagnostic));
    rule_ids.insert(diagnostic.rule_id);
  }

  Object driver;
  driver.insert_or_assign("name", Value("vesk"));
  driver.insert_or_assign("version", Value(tool_version));
  driver.insert_or_assign("informationUri", Value(kInformationUri));
  driver.insert_or_assign("rules", sarif_rule_descriptors(rule_ids));

  Object tool;
  tool.insert_or_assign("driver", Value(std::move(driver)));

  Object run;
  run.insert_or_assign("tool", Value(std::move(tool)));
  // Tells consumers that region columns count code points, not UTF-16 units. The span columns have
  // to be counted the same way, or markers shift after characters outside the basic plane.
  run.insert_or_assign("columnKind", Value("unicodeCodePoints"));
  run.insert_or_assign("results", Value(std::move(results)));

  Object log;
  log.insert_or_assign("$schema", Value(kSchemaUri));
  log.insert_or_assign("version", Value("2.1.0"));
  log.insert_or_assign("runs", Value(Array{Value(std::move(run))}));

  std::string out =
      util::json::to_pretty(Value(std::move(log)), "  ", util::json::KeyOrder::Sorted);
  out += '\n';
  return out;
}

}  // namespace vesk::reporting::sarif
