/*
 * Writes and reads positions and spans as JSON, a span by handing each end to the position's own
 * functions, so both ends share one format.
 */
#include "diagnostics/span.hpp"

#include "util/json.hpp"

namespace vesk::source {

namespace json = util::json;

void SourcePosition::serialize(json::Writer& writer) const {
  writer.begin_object();
  writer.key("line").unsigned_int(line);
  writer.key("column").unsigned_int(column);
  writer.end_object();
}

bool SourcePosition::deserialize(json::Reader& reader, SourcePosition& out) {
  static constexpr json::FieldSpec kFields[] = {{"line"}, {"column"}};
  static constexpr json::RecordSpec kSpec{"struct SourcePosition", kFields};
  // Index 0 is line and the other is column, so reordering kFields would swap them.
  return reader.read_record(
      kSpec, [&](std::size_t i) { return reader.read_u64(i == 0 ? out.line : out.column); });
}

void SourceSpan::serialize(json::Writer& writer) const {
  writer.begin_object();
  writer.key("start");
  start.serialize(writer);
  writer.key("end");
  end.serialize(writer);
  writer.end_object();
}

bool SourceSpan::deserialize(json::Reader& reader, SourceSpan& out) {
  static constexpr json::FieldSpec kFields[] = {{"start"}, {"end"}};
  static constexpr json::RecordSpec kSpec{"struct SourceSpan", kFields};
  // A failure in either end fails the whole span, and `out` may then be partly filled.
  return reader.read_record(kSpec, [&](std::size_t i) {
    return SourcePosition::deserialize(reader, i == 0 ? out.start : out.end);
  });
}

}  // namespace vesk::source
