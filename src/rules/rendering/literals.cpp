/*
 * Sorts calls into known constructors and methods, and measures literals by their tokens. The two
 * call helpers begin with the call record, ask the project queries for a single curated target,
 * and give none as soon as one step has no answer. The token helpers find their range by binary
 * search, so they need the file's tokens sorted by start offset.
 */
#include "rules/rendering/literals.hpp"

#include <algorithm>

#include "config/config.hpp"
#include "knowledge/symbol_entry.hpp"
#include "rules/rendering/support.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "source/source_file.hpp"
#include "util/unicode.hpp"

namespace vesk::rules::rendering {

using frontend::names::CallArgument;
using frontend::names::LiteralValue;

std::optional<std::string_view> profile_target_among(const RuleContext& context,
                                                     const frontend::names::CallSite& call,
                                                     std::span<const std::string_view> names) {
  // The target is the candidate's own name, kept by the profile.
  if (call.callee.candidates.size() != 1) return std::nullopt;
  const std::string_view candidate = *call.callee.candidates.begin();
  if (std::find(names.begin(), names.end(), candidate) == names.end()) return std::nullopt;
  const auto symbol = context.queries().unique_profile_symbol(call);
  if (!symbol) return std::nullopt;
  return symbol->name;
}

std::optional<RecognisedCall> recognise_style_call(const RuleContext& context,
                                                   const frontend::names::CallSite& call,
                                                   std::span<const std::string_view> methods) {
  const frontend::ProjectQueries& queries = context.queries();
  // A curated constructor only: what a project subclass's constructor does with its arguments
  // is its own.
  if (const auto symbol = queries.unique_profile_symbol(call);
      symbol && queries.is_a(symbol->name, knowledge::ClassCategory::Mobject) ==
                    frontend::ClassAnswer::Yes) {
    return RecognisedCall{std::string(short_name(symbol->name)) + "()", {}};
  }
  // Also reached by a curated symbol whose mobject answer is anything but a plain yes; it can
  // still count as a method call.
  if (call.callee.kind != frontend::names::CalleeKind::InstanceMethod) return std::nullopt;
  const auto target = queries.method_target(call);
  if (!target) return std::nullopt;
  // The comparison uses the short name, so `methods` holds bare names such as "shift", whichever
  // class the target belongs to.
  const std::string_view method = short_name(target->name);
  if (std::find(methods.begin(), methods.end(), method) == methods.end()) return std::nullopt;
  return RecognisedCall{"." + std::string(method) + "()", std::string(method)};
}

// The result points at the argument's own literal, not at a copy, so it must not outlive it.
const LiteralValue* text_literal(const CallArgument& argument, bool bytes_allowed) {
  if (!argument.literal) return nullptr;
  const LiteralValue& literal = *argument.literal;
  if (literal.kind != LiteralValue::Kind::Str || (literal.bytes && !bytes_allowed)) return nullptr;
  return &literal;
}

std::string_view leading_whitespace(std::string_view text) {
  // The bytes lost by trimming are the prefix length: two spaces before "ab" give 4 - 2 = 2. A
  // text of white space alone comes back whole.
  return text.substr(0, text.size() - util::trim_white_space_start(text).size());
}

std::span<const python::Token> tokens_in(const source::SourceFile& file, std::uint32_t start,
                                         std::uint32_t end) {
  const auto by_start = [](const python::Token& token, std::uint32_t offset) {
    return token.start < offset;
  };
  // With tokens starting at 0, 4 and 9, the range [4, 9) gives the one at 4. A token that begins
  // before `start` and reaches into the range is left out. The second search begins at `first`, so
  // an `end` below `start` gives an empty span.
  const auto first = std::lower_bound(file.tokens.begin(), file.tokens.end(), start, by_start);
  const auto last = std::lower_bound(first, file.tokens.end(), end, by_start);
  return {first, last};
}

std::size_t string_tokens_in(const source::SourceFile& file, std::uint32_t start,
                             std::uint32_t end) {
  const auto tokens = tokens_in(file, start, end);
  return static_cast<std::size_t>(
      std::count_if(tokens.begin(), tokens.end(), [](const python::Token& token) {
        return token.kind == python::TokenKind::String;
      }));
}

}  // namespace vesk::rules::rendering
