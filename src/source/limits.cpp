/*
 * Turns an exceeded limit, a failed read or a parse error into the text that a file's diagnostic
 * carries; message() prints the measured value beside the number limit() gives for the same kind,
 * so the wording always matches the constant.
 */
#include "source/limits.hpp"

#include <fmt/format.h>

namespace vesk::source {

std::uint64_t SourceLimitError::limit() const {
  switch (kind) {
    case Kind::SourceTooLarge: return kMaxSourceBytes;
    case Kind::BracketDepth: return kMaxBracketDepth;
    case Kind::IndentationDepth: return kMaxIndentationDepth;
    case Kind::PrefixOperatorRun: return kMaxPrefixOperatorRun;
    case Kind::LogicalLineTokens: return kMaxLogicalLineTokens;
  }
  // Reached only if kind holds a value outside the enumeration, as the switch covers every
  // enumerator; a new one needs a case here and in message().
  return 0;
}

std::string SourceLimitError::message() const {
  switch (kind) {
    case Kind::SourceTooLarge:
      // A file of 5000000 bytes gives "cannot analyze file: 5000000 bytes exceeds the 4194304-byte
      // source limit".
      return fmt::format("cannot analyze file: {} bytes exceeds the {}-byte source limit", value,
                         limit());
    case Kind::BracketDepth:
      return fmt::format("cannot analyze file: bracket nesting depth {} exceeds the limit of {}",
                         value, limit());
    case Kind::IndentationDepth:
      return fmt::format("cannot analyze file: indentation depth {} exceeds the limit of {}", value,
                         limit());
    case Kind::PrefixOperatorRun:
      return fmt::format(
          "cannot analyze file: a run of {} prefix operators exceeds the limit of {}", value,
          limit());
    case Kind::LogicalLineTokens:
      return fmt::format("cannot analyze file: a logical line of {} tokens exceeds the limit of {}",
                         value, limit());
  }
  return {};
}

std::string cannot_read_message(std::string_view os_error) {
  return fmt::format("cannot read file: {}", os_error);
}

std::string syntax_error_message(std::string_view parser_message) {
  return fmt::format("syntax error: {}", parser_message);
}

}  // namespace vesk::source
