#pragma once

// What an updater callback's body does, found by one syntactic walk of the body
// after the scenes have run (it never consults the heap), and whether a lambda
// returns a mobject.

#include <map>
#include <optional>
#include <string_view>

#include "python/ast.hpp"
#include "semantic/interpreter/state.hpp"

namespace vesk::source {
struct SourceManager;
}

namespace vesk::semantic::interpreter::callbacks {

// Every lambda expression of the project by its site.
using LambdaMap = std::map<AllocationSite, const python::Lambda*>;

// The lambdas of every parsed module, at any depth.
LambdaMap collect_lambdas(const source::SourceManager& sources);

// The facts of the callback a registration names; the unresolved record when it
// names no project function and no lambda of the map.
CallbackFacts resolve_callback(const CallableIndex& inputs, const LambdaMap& lambdas,
                               bool scene_level, const CallbackRef& callback);

// The facts of one body: statements, or a lambda's expression.
CallbackFacts analyze_callback(const CallableIndex& inputs, source::FileId file,
                               const python::Arguments& parameters, bool scene_level,
                               const python::NodeList<python::Stmt>& body);
CallbackFacts analyze_callback(const CallableIndex& inputs, source::FileId file,
                               const python::Arguments& parameters, bool scene_level,
                               const python::Expr& body);

// Whether the lambda returns a mobject.
TriState classify_lambda_return(const CallableIndex& inputs, source::FileId file,
                                const python::Lambda& lambda);
TriState classify_expression(const CallableIndex& inputs, source::FileId file,
                             std::optional<std::string_view> parameter,
                             const python::Expr& expression);

// A clock, random state or value tracker read: a result that changes from frame
// to frame.
bool is_frame_varying_source(std::string_view qualified_name);
// The frame-varying sources that change with no call of the program: clock and random state.
bool is_unsynced_source(std::string_view qualified_name);

}  // namespace vesk::semantic::interpreter::callbacks
