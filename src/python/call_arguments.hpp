#pragma once

// Which argument a call of the syntax tree passes for a parameter, read as the name resolution's
// call record reads its own (`frontend::names::CallSite::argument_for`): for the code that has
// the syntax tree in hand and no record.

#include <cstddef>
#include <string_view>

#include "python/ast.hpp"

namespace vesk::python {

// The first argument passed under `name`; null when none is (a `**` mapping has no name).
const Keyword* keyword_argument(const Call& call, std::string_view name);
// Whether the call unpacks a `**` mapping, which may pass any keyword.
bool has_double_star(const Call& call);

// The argument written at `position` among the positional ones, each `*` splat taking one
// position as written (a splat there is itself the argument); null past them.
const Expr* positional_as_written(const Call& call, std::size_t position);
// The argument written for a parameter taken by `keyword` or at `position`: the keyword wins,
// then the position as written.
const Expr* argument_as_written(const Call& call, std::string_view keyword, std::size_t position);

// The expression a call passes for a parameter, or whether it may pass one that the syntax does
// not show. Neither: it passes nothing there.
struct PassedArgument {
  const Expr* value = nullptr;
  bool unknown = false;  // a `*` splat at or before the position, or a `**` mapping, may pass it
};
// The argument for a parameter taken by `keyword` or at `position`: the keyword wins; then the
// position, unknown once a `*` splat at or before it hides where the positions fall; with
// neither, a `**` mapping may pass it.
PassedArgument argument_for(const Call& call, std::string_view keyword, std::size_t position);

}  // namespace vesk::python
