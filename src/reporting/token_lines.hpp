#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "python/token.hpp"

namespace vesk::reporting {

// Every token but comments, NEWLINE, NL, INDENT, DEDENT and the end-of-file marker.
bool is_significant(const python::Token& token);

// The 1-based line of a byte offset, from the text's line-start table.
std::uint64_t line_of_offset(std::span<const std::uint32_t> line_starts, std::size_t offset);

// The start line of every significant token, in token order (callers sort and de-duplicate).
std::vector<std::uint64_t> significant_token_lines(std::span<const std::uint32_t> line_starts,
                                                   std::span<const python::Token> tokens);

}  // namespace vesk::reporting
