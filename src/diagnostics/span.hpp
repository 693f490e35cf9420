#pragma once

#include <compare>
#include <cstdint>

namespace vesk::util::json {
class Writer;
class Reader;
}  // namespace vesk::util::json

namespace vesk::source {

// A 1-based line and a 1-based column counted in Unicode scalar values.
struct SourcePosition {
  std::uint64_t line = 1;
  std::uint64_t column = 1;

  friend auto operator<=>(const SourcePosition&, const SourcePosition&) = default;

  // {"line": n, "column": n}
  void serialize(util::json::Writer& writer) const;
  // An object (keys in any order, others skipped) or the array [line, column]. False with the
  // reader's error on anything else.
  static bool deserialize(util::json::Reader& reader, SourcePosition& out);
};

// `end` is the position just after the range; an empty range has start == end. The order of
// the two ends is not checked.
struct SourceSpan {
  SourcePosition start;
  SourcePosition end;

  friend auto operator<=>(const SourceSpan&, const SourceSpan&) = default;

  // {"start": position, "end": position}
  void serialize(util::json::Writer& writer) const;
  // Like SourcePosition::deserialize, with "start" and "end".
  static bool deserialize(util::json::Reader& reader, SourceSpan& out);
};

}  // namespace vesk::source
