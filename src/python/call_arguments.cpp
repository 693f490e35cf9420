/*
 * Looks up what a call passes for a parameter: a keyword of that name wins over the position.
 * argument_for combines the other lookups and reports unknown instead of guessing when unpacking
 * hides the answer.
 */
#include "python/call_arguments.hpp"

namespace vesk::python {

const Keyword* keyword_argument(const Call& call, std::string_view name) {
  for (const Keyword* keyword : call.keywords) {
    // Without the empty check, an empty `name` would match a `**` entry.
    if (!keyword->arg.empty() && keyword->arg == name) return keyword;
  }
  return nullptr;
}

bool has_double_star(const Call& call) {
  for (const Keyword* keyword : call.keywords) {
    if (keyword->arg.empty()) return true;
  }
  return false;
}

const Expr* positional_as_written(const Call& call, std::size_t position) {
  return position < call.args.size() ? call.args[position] : nullptr;
}

const Expr* argument_as_written(const Call& call, std::string_view keyword, std::size_t position) {
  if (const Keyword* named = keyword_argument(call, keyword)) return named->value;
  return positional_as_written(call, position);
}

PassedArgument argument_for(const Call& call, std::string_view keyword, std::size_t position) {
  if (const Keyword* named = keyword_argument(call, keyword)) return {named->value, false};
  // In `f(a, *b, c)` position 0 is `a`, but positions 1 and 2 are unknown, since `b` may hold any
  // number of items.
  for (std::size_t i = 0; i < call.args.size() && i <= position; ++i) {
    if (call.args[i]->kind == NodeKind::Starred) return {nullptr, true};
  }
  if (const Expr* at = positional_as_written(call, position)) return {at, false};
  return {nullptr, has_double_star(call)};
}

}  // namespace vesk::python
