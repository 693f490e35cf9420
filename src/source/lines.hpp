#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "diagnostics/span.hpp"
#include "util/enum_names.hpp"

namespace vesk::source {

// The line-break style of a text; the names are those the projections print.
enum class NewlineStyle : std::uint8_t { Lf = 0, Crlf = 1, Cr = 2, Mixed = 3 };
VESK_ENUM_NAMES(NewlineStyle, "lf", "crlf", "cr", "mixed")

// Byte offset of the start of every line: never empty, first entry 0. LF, CR LF and a lone CR
// each end a line; a final line break yields an entry equal to the text length.
std::vector<std::uint32_t> build_line_starts(std::string_view text);

NewlineStyle newline_style(std::string_view text);

// The position of a byte offset (clamped to the text length). `line_starts` must be the table
// of `text`. An offset inside a multi-byte character counts as the character's start.
SourcePosition position_at(std::string_view text, const std::vector<std::uint32_t>& line_starts,
                           std::size_t offset);

// The text between two offsets, both clamped to the text length; empty when start > end.
std::string_view slice(std::string_view text, std::size_t start, std::size_t end);

// Line `line` (1-based) without its trailing CR and LF characters; empty for 0 or a line
// after the last.
std::string_view line_text(std::string_view text, const std::vector<std::uint32_t>& line_starts,
                           std::size_t line);

}  // namespace vesk::source
