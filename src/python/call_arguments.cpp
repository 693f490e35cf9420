#include "python/call_arguments.hpp"

namespace vesk::python {

const Keyword* keyword_argument(const Call& call, std::string_view name) {
  for (const Keyword* keyword : call.keywords) {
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

PassedArgument positional_argument(const Call& call, std::size_t position) {
  for (std::size_t i = 0; i < call.args.size() && i <= position; ++i) {
    if (call.args[i]->kind == NodeKind::Starred) return {nullptr, true};
  }
  if (position < call.args.size()) return {call.args[position], false};
  return {};
}

PassedArgument argument_for(const Call& call, std::string_view keyword, std::size_t position) {
  if (const Keyword* named = keyword_argument(call, keyword)) return {named->value, false};
  const PassedArgument at = positional_argument(call, position);
  if (at.value != nullptr || at.unknown) return at;
  return {nullptr, has_double_star(call)};
}

}  // namespace vesk::python
