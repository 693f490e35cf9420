#pragma once

// What the rules that read literals share: which of some curated symbols a call's one candidate
// is, a text argument's literal, a call recognised as a mobject constructor or a method on a
// known receiver, a text's leading white space, and the string tokens of a literal's range.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/names/call_records.hpp"
#include "python/token.hpp"
#include "rules/rendering/support.hpp"

namespace vesk::source {
struct SourceFile;
}

namespace vesk::rules {
struct RuleContext;
}

namespace vesk::rules::rendering {

// The symbol curated under the call's one candidate (`unique_profile_symbol`) when it is one of
// `names`, else none: a call whose one candidate is none of them is answered without looking
// anything up.
std::optional<std::string_view> profile_target_among(const RuleContext& context,
                                                     const frontend::names::CallSite& call,
                                                     std::span<const std::string_view> names);

// The argument's literal when it is a text (bytes too when `bytes_allowed`); null otherwise.
const frontend::names::LiteralValue* text_literal(const frontend::names::CallArgument& argument,
                                                  bool bytes_allowed = false);

// A call made as a mobject constructor (its one candidate is a curated mobject or vmobject
// class) or as one of `methods` on a receiver of a known class, and how messages name it:
// "Dot()", ".shift()".
struct RecognisedCall {
  std::string display;
  std::string method;  // empty for a constructor
};
std::optional<RecognisedCall> recognise_style_call(const RuleContext& context,
                                                   const frontend::names::CallSite& call,
                                                   std::span<const std::string_view> methods);

// The run of Unicode white space that starts a text.
std::string_view leading_whitespace(std::string_view text);

// The tokens that start in [start, end), in order.
std::span<const python::Token> tokens_in(const source::SourceFile& file, std::uint32_t start,
                                         std::uint32_t end);

// The number of string tokens that start in [start, end).
std::size_t string_tokens_in(const source::SourceFile& file, std::uint32_t start,
                             std::uint32_t end);

}  // namespace vesk::rules::rendering
