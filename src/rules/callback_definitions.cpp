#include "rules/callback_definitions.hpp"

#include "python/walkers.hpp"
#include "source/source_file.hpp"

namespace vesk::rules {

namespace py = python;

std::optional<std::string_view> mobject_parameter(const py::Arguments& parameters) {
  if (!parameters.posonlyargs.empty()) return parameters.posonlyargs.front()->arg;
  if (!parameters.args.empty()) return parameters.args.front()->arg;
  return std::nullopt;
}

const py::Module* CallbackDefinitions::module(source::FileId file) const {
  const source::SourceFile& source = sources_->file(file);
  return source.module ? source.module->module() : nullptr;
}

std::optional<CallbackDefinition> CallbackDefinitions::lambda_at(source::FileId file,
                                                                 std::uint32_t start,
                                                                 std::uint32_t end) {
  const py::Module* parsed = module(file);
  if (parsed == nullptr) return std::nullopt;
  auto [entry, fresh] = lambdas_.try_emplace(file);
  if (fresh) {
    util::walk_statements(parsed->body, [&](const py::Stmt& statement) {
      for (const py::Expr* expression : util::statement_expressions(statement)) {
        util::walk_expression(*expression, [&](const py::Expr& inner) {
          if (const auto* lambda = py::node_as<py::Lambda>(&inner))
            entry->second.try_emplace({inner.start, inner.end}, lambda);
        });
      }
    });
  }
  const auto found = entry->second.find({start, end});
  if (found == entry->second.end()) return std::nullopt;
  return CallbackDefinition{found->second->args, found->second->body, nullptr};
}

std::optional<CallbackDefinition> CallbackDefinitions::function_named(source::FileId file,
                                                                      std::string_view name) {
  const py::Module* parsed = module(file);
  if (parsed == nullptr) return std::nullopt;
  auto [entry, fresh] = functions_.try_emplace(file);
  if (fresh) {
    util::walk_statements(parsed->body, [&](const py::Stmt& statement) {
      if (statement.kind != py::NodeKind::FunctionDef) return;
      const auto& def = static_cast<const py::FunctionDef&>(statement);
      auto [slot, first] = entry->second.try_emplace(def.name, &def);
      if (!first) slot->second = nullptr;
    });
  }
  const auto found = entry->second.find(name);
  if (found == entry->second.end() || found->second == nullptr) return std::nullopt;
  return CallbackDefinition{found->second->args, nullptr, &found->second->body};
}

}  // namespace vesk::rules
