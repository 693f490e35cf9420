/*
 * Answers where a callback is defined, by source range for a lambda and by name for a function.
 * Both questions go through one helper that finds or fills the file's table, then look their key
 * up in it. The results point into the file's parsed tree instead of copying it, so they must not
 * be used after that tree is gone.
 */
#include "rules/callback_definitions.hpp"

#include <map>

#include "python/walkers.hpp"
#include "source/source_file.hpp"

namespace vesk::rules {

namespace py = python;

namespace {

// A file's table, filled from its statements at the first question; null for a file without a
// module.
template <class Table, class Fill>
const Table* table_of(std::map<source::FileId, Table>& tables, const source::SourceManager& sources,
                      source::FileId file, Fill fill) {
  const source::SourceFile& source = sources.file(file);
  if (!source.module || source.module->module() == nullptr) return nullptr;
  // The entry stays even when the walk finds nothing, so an empty table is not filled again. Map
  // nodes do not move, so the returned pointer holds while tables for other files are added.
  auto [entry, fresh] = tables.try_emplace(file);
  if (fresh) fill(source.module->module()->body, entry->second);
  return &entry->second;
}

}  // namespace

std::optional<CallbackDefinition> CallbackDefinitions::lambda_at(source::FileId file,
                                                                 std::uint32_t start,
                                                                 std::uint32_t end) {
  const auto* lambdas =
      table_of(lambdas_, *sources_, file, [](const auto& statements, auto& table) {
        util::walk_statements(statements, [&](const py::Stmt& statement) {
          for (const py::Expr* expression : util::statement_expressions(statement)) {
            util::walk_expression(*expression, [&](const py::Expr& inner) {
              if (const auto* lambda = py::node_as<py::Lambda>(&inner))
                table.try_emplace({inner.start, inner.end}, lambda);
            });
          }
        });
      });
  if (lambdas == nullptr) return std::nullopt;
  // Both ends must match: for a lambda at [40, 60), asking for [40, 61) finds nothing.
  const auto found = lambdas->find({start, end});
  if (found == lambdas->end()) return std::nullopt;
  // Just one of the last two members is set, which tells the caller whether it has a lambda's
  // expression or a function's statements.
  return CallbackDefinition{found->second->args, found->second->body, nullptr};
}

std::optional<CallbackDefinition> CallbackDefinitions::function_named(source::FileId file,
                                                                      std::string_view name) {
  const auto* functions =
      table_of(functions_, *sources_, file, [](const auto& statements, auto& table) {
        util::walk_statements(statements, [&](const py::Stmt& statement) {
          if (statement.kind != py::NodeKind::FunctionDef) return;
          const auto& def = static_cast<const py::FunctionDef&>(statement);
          auto [slot, first] = table.try_emplace(def.name, &def);
          // A repeated name is set to null, not erased: a third definition then still finds the
          // slot taken, where an erased one would be entered as if it were the only one.
          if (!first) slot->second = nullptr;
        });
      });
  if (functions == nullptr) return std::nullopt;
  const auto found = functions->find(name);
  if (found == functions->end() || found->second == nullptr) return std::nullopt;
  return CallbackDefinition{found->second->args, nullptr, &found->second->body};
}

}  // namespace vesk::rules
