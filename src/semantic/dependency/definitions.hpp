#pragma once

// The project's functions and methods by qualified name, as the interpreter, the method
// summaries and the dependency graph look them up.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "python/ast.hpp"
#include "semantic/heap/values.hpp"

namespace vesk::source {
struct SourceManager;
}
namespace vesk::frontend::index {
struct ProjectIndex;
}

namespace vesk::semantic::dependency {

// One function or method of the project. `parameters` and `body` point into the syntax tree
// of the source manager that the table was built from, which outlives the table.
struct CallableDefinition {
  std::string module;                     // dotted module name; empty when the file has none
  std::optional<std::string> class_name;  // qualified class name, for a method
  const python::Arguments* parameters = nullptr;
  python::NodeList<python::Stmt> body;
  heap::AllocationSite site;  // the whole def statement
  // Decorators stand before the def: the name is bound to what they give, so reading it on an
  // instance may run what they made (a property's getter, a descriptor's `__get__`), where a
  // plain def gives a bound method.
  bool decorated = false;
  // The decorators, when it has any: expressions of its module.
  const python::NodeList<python::Expr>* decorators = nullptr;

  bool operator==(const CallableDefinition& other) const {
    return module == other.module && class_name == other.class_name &&
           parameters == other.parameters && body.begin() == other.body.begin() &&
           body.size() == other.body.size() && site == other.site &&
           decorated == other.decorated && decorators == other.decorators;
  }
};

using CallableDefinitions = std::map<std::string, CallableDefinition, std::less<>>;

// Every module-level `def` (module "." name) and every `def` or `async def` directly in the
// body of a module-level class (module "." class "." name). A later definition of a name
// replaces an earlier one, within a file and across files in file order. The methods of a class
// statement that the index keeps as shadowed are not among them: the name denotes the later
// class, whose methods are its own. Never fails.
CallableDefinitions callable_definitions(const source::SourceManager& sources,
                                         const frontend::index::ProjectIndex& index);

// The methods of one shadowed class statement, under the names the table above would give them.
struct ShadowedClassMethods {
  std::string class_name;
  heap::AllocationSite site;  // the class statement
  CallableDefinitions methods;
  bool operator==(const ShadowedClassMethods&) const = default;
};

// The methods of each shadowed class statement of the index, in its order.
std::vector<ShadowedClassMethods> shadowed_class_methods(const source::SourceManager& sources,
                                                        const frontend::index::ProjectIndex& index);

}  // namespace vesk::semantic::dependency
