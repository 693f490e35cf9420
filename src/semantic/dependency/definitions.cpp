#include "semantic/dependency/definitions.hpp"

#include "frontend/index/project_index.hpp"
#include "source/source_file.hpp"

namespace vesk::semantic::dependency {

namespace {

CallableDefinition definition_of(const python::FunctionDef& def, const std::string& module,
                                 std::optional<std::string> class_name, source::FileId file) {
  return CallableDefinition{.module = module,
                            .class_name = std::move(class_name),
                            .parameters = def.args,
                            .body = def.body,
                            .site = {file, def.start, def.end}};
}

}  // namespace

CallableDefinitions callable_definitions(const source::SourceManager& sources,
                                         const frontend::index::ProjectIndex& index) {
  CallableDefinitions out;
  for (const source::ParsedModule& parsed : sources.parsed_modules()) {
    const auto record = index.module_paths.find(parsed.id);
    const std::string module =
        record == index.module_paths.end() ? std::string() : record->second.name;
    for (const python::Stmt* statement : parsed.module->body) {
      if (statement->kind == python::NodeKind::FunctionDef) {
        const auto& def = *python::node_as<python::FunctionDef>(statement);
        out.insert_or_assign(module + "." + std::string(def.name),
                             definition_of(def, module, std::nullopt, parsed.id));
      } else if (const auto* cls = python::node_as<python::ClassDef>(statement)) {
        const std::string qualified = module + "." + std::string(cls->name);
        for (const python::Stmt* member : cls->body) {
          const auto* def = python::node_as<python::FunctionDef>(member);
          if (def == nullptr) continue;
          out.insert_or_assign(qualified + "." + std::string(def->name),
                               definition_of(*def, module, qualified, parsed.id));
        }
      }
    }
  }
  return out;
}

}  // namespace vesk::semantic::dependency
