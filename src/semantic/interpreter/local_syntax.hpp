#pragma once

// The parts of a def or lambda that a run made which both the reading of what its call gives
// back and the judgement of what it may change look at.

#include "python/ast.hpp"
#include "semantic/interpreter/value.hpp"
#include "util/function_ref.hpp"

namespace vesk::semantic::interpreter::exec {

// The defaults of a def's or lambda's parameters, evaluated where it is made.
void for_each_default(const python::Arguments& parameters,
                      util::FunctionRef<void(const python::Expr&)> visit);
const python::Arguments& parameters_of(const LocalBody& local);
// The syntax that stands for the body: its def or its lambda.
const void* body_key(const LocalBody& local);
// The def or lambda a value is, null for any other value.
const LocalBody* local_body(const Value* value);

}  // namespace vesk::semantic::interpreter::exec
