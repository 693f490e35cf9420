/*
 * Produces the JSON report in one pass: a writer appends to a single string, and each diagnostic
 * serializes its own object into the array left open for it.
 */
#include "reporting/json.hpp"

#include "diagnostics/diagnostic.hpp"
#include "util/json.hpp"

namespace vesk::reporting::json {

std::string write_json_report(std::span<const rules::Diagnostic> diagnostics,
                              const ReportContext& context) {
  std::string out;
  util::json::Writer writer(out, util::json::Writer::Layout::Pretty, "  ");
  writer.begin_object();
  // Members come out in the order of these calls, so moving a call changes the documented member
  // order.
  writer.key("schema_version").unsigned_int(kSchemaVersion);
  writer.key("tool_version").string(context.tool_version);
  writer.key("project_root").string(context.project_root);
  writer.key("profiles");
  writer.begin_array();
  for (const auto& profile : context.profiles) writer.string(profile);
  writer.end_array();
  writer.key("diagnostics");
  writer.begin_array();
  for (const auto& diagnostic : diagnostics) diagnostic.serialize(writer);
  writer.end_array();
  writer.end_object();
  out += '\n';
  return out;
}

}  // namespace vesk::reporting::json
