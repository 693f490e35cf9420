#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Admission limits of a source file, and the messages of files that cannot be analyzed.
namespace vesk::source {

inline constexpr std::uint64_t kMaxSourceBytes = 4194304;
inline constexpr std::uint32_t kMaxBracketDepth = 96;
inline constexpr std::uint32_t kMaxIndentationDepth = 96;
inline constexpr std::uint32_t kMaxPrefixOperatorRun = 64;
inline constexpr std::uint32_t kMaxLogicalLineTokens = 8192;

// Which limit a file exceeded, with the measured value.
struct SourceLimitError {
  enum class Kind {
    SourceTooLarge,
    BracketDepth,
    IndentationDepth,
    PrefixOperatorRun,
    LogicalLineTokens
  };
  Kind kind;
  std::uint64_t value;

  std::uint64_t limit() const;
  std::string message() const;

  bool operator==(const SourceLimitError&) const = default;
};

inline constexpr std::string_view kNotRegularFileMessage =
    "cannot read file: not a regular file (a directory, symlink target, socket, device, or FIFO "
    "cannot be analyzed)";

inline constexpr std::string_view kUnanalyzableExplanation =
    "The file cannot be analyzed and is skipped; every other selected file is still analyzed.";

// "cannot read file: {}" with the operating system's error text.
std::string cannot_read_message(std::string_view os_error);

// "syntax error: {}" with the parser's message.
std::string syntax_error_message(std::string_view parser_message);

}  // namespace vesk::source
