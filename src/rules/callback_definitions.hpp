#pragma once

// The definition of the callback a registration passes, as the registering file writes it: a
// lambda written in the call, or a function of the file named there.

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "python/ast.hpp"
#include "source/file_id.hpp"

namespace vesk::source {
struct SourceManager;
}

namespace vesk::rules {

struct CallbackDefinition {
  const python::Arguments* parameters = nullptr;         // never null
  const python::Expr* lambda_body = nullptr;             // a lambda's expression
  const python::NodeList<python::Stmt>* body = nullptr;  // a function's statements
};

// Each file's lambdas by range and its functions by name, a file walked once for each at the
// first question that needs it (a walk per registration made a file of n updaters cost n walks).
// One reader at a time: a check keeps its own.
class CallbackDefinitions {
 public:
  explicit CallbackDefinitions(const source::SourceManager& sources) : sources_(&sources) {}

  // The lambda written at exactly [start, end) of `file`; none in a file without a module.
  std::optional<CallbackDefinition> lambda_at(source::FileId file, std::uint32_t start,
                                              std::uint32_t end);
  // The function `file` defines under `name` at any depth, a nested function or a method too;
  // none where the file defines that name more than once, which names no one callback.
  std::optional<CallbackDefinition> function_named(source::FileId file, std::string_view name);

 private:
  const source::SourceManager* sources_;
  std::map<source::FileId, std::map<std::pair<std::uint32_t, std::uint32_t>, const python::Lambda*>>
      lambdas_;
  std::map<source::FileId, std::map<std::string_view, const python::FunctionDef*>> functions_;
};

}  // namespace vesk::rules
