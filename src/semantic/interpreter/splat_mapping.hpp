#pragma once

// What a `**` mapping may pass a call under one keyword, read from the syntax of the bodies on
// the run's stack: a dict display or `dict(...)`, a local bound only to such mappings and
// otherwise only unpacked or read, or a helper's own `**` parameter, which holds what its call
// passed by keyword beyond the named parameters.

#include <string_view>

#include "python/ast.hpp"
#include "semantic/interpreter/state.hpp"

namespace vesk::semantic::interpreter {

// Whether the mapping `mapping`, unpacked by `**` in the running body, may hold `keyword` with
// a value other than `None`; true wherever the analysis cannot tell.
bool mapping_may_pass(const InterpreterContext& context, const python::Expr& mapping,
                      std::string_view keyword);

}  // namespace vesk::semantic::interpreter
