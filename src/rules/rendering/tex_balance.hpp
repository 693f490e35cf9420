#pragma once

// The brace and environment balance of literal TeX, as it reaches the compiler: the TeX
// mobject joins its arguments with a separator and re-balances pure brace-count imbalances
// before compiling, so only what survives that repair is an error. A pure scan over the texts
// of a conservative TeX subset; anything outside it yields no verdict.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::rules::rendering::tex_balance {

struct TexArgument {
  std::string_view text;
  std::uint32_t start = 0;  // the argument's byte range in its file
  std::uint32_t end = 0;
};

struct TexBalanceError {
  enum class Kind : std::uint8_t {
    NegativeBraceDepth,
    CrossedEnvironments,
    StrayEnd,
    UnmatchedBegin,
  };
  Kind kind = Kind::NegativeBraceDepth;
  std::string begin_name;  // CrossedEnvironments: the open one; StrayEnd, UnmatchedBegin: the name
  std::string end_name;    // CrossedEnvironments only
  std::uint32_t start = 0;  // the range of the argument that holds the offending token
  std::uint32_t end = 0;

  std::string_view code() const;
  std::string message() const;
  std::optional<std::string> environment() const;
  bool operator==(const TexBalanceError&) const = default;
};

// The definite error of the joined arguments, or none for balanced TeX and for TeX outside the
// judged subset. Without a wrapper environment, `wrapper` is absent.
std::optional<TexBalanceError> scan(std::span<const TexArgument> arguments,
                                    std::string_view separator,
                                    std::optional<std::string_view> wrapper);

}  // namespace vesk::rules::rendering::tex_balance
