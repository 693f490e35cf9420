#pragma once

#include <compare>
#include <cstdint>

namespace vesk::source {

// A 1-based line and a 1-based column counted in Unicode scalar values.
struct SourcePosition {
  std::uint64_t line = 1;
  std::uint64_t column = 1;

  friend auto operator<=>(const SourcePosition&, const SourcePosition&) = default;
};

// `end` is the position just after the range; an empty range has start == end. The order of
// the two ends is not checked.
struct SourceSpan {
  SourcePosition start;
  SourcePosition end;

  friend auto operator<=>(const SourceSpan&, const SourceSpan&) = default;
};

}  // namespace vesk::source
