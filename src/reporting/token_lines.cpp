/*
 * Maps tokens to the lines they start on, skipping layout and comment tokens. Each kept token
 * costs one binary search in the line-start table, which must therefore be in ascending order.
 */
#include "reporting/token_lines.hpp"

#include <algorithm>

namespace vesk::reporting {

bool is_significant(const python::Token& token) {
  switch (token.kind) {
    case python::TokenKind::Comment:
    case python::TokenKind::Newline:
    case python::TokenKind::NonLogicalNewline:
    case python::TokenKind::Indent:
    case python::TokenKind::Dedent:
    case python::TokenKind::EndOfFile: return false;
    default: return true;
  }
}

std::uint64_t line_of_offset(std::span<const std::uint32_t> line_starts, std::size_t offset) {
  auto after = std::upper_bound(line_starts.begin(), line_starts.end(), offset);
  // The count of line starts at or before the offset is the line: with starts 0, 10, 25, offset 9
  // gives 1 and offset 10 gives 2.
  auto index = static_cast<std::uint64_t>(after - line_starts.begin());
  return index == 0 ? 1 : index;
}

std::vector<std::uint64_t> significant_token_lines(std::span<const std::uint32_t> line_starts,
                                                   std::span<const python::Token> tokens) {
  std::vector<std::uint64_t> lines;
  for (const python::Token& token : tokens) {
    if (is_significant(token)) lines.push_back(line_of_offset(line_starts, token.start));
  }
  return lines;
}

}  // namespace vesk::reporting
