/*
 * Walks the parsed syntax trees and turns function and method statements into tables keyed by
 * dotted name. One table holds the definitions that names resolve to, the other groups the methods
 * of class statements that a later class of the same name replaced. Both fill their entries
 * through one helper and take module names and the shadowed classes from the project index, which
 * has to be built first.
 */
#include "semantic/dependency/definitions.hpp"

#include "frontend/index/project_index.hpp"
#include "source/source_file.hpp"

namespace vesk::semantic::dependency {

namespace {

// `def` must be the node in the syntax tree, not a copy, because the entry keeps the address of
// its decorator list. That pointer is set for an undecorated def too, so `decorated` tells whether
// there are any.
CallableDefinition definition_of(const python::FunctionDef& def, const std::string& module,
                                 std::optional<std::string> class_name, source::FileId file) {
  return CallableDefinition{.module = module,
                            .class_name = std::move(class_name),
                            .parameters = def.args,
                            .body = def.body,
                            .site = {file, def.start, def.end},
                            .decorated = !def.decorator_list.empty(),
                            .decorators = &def.decorator_list};
}

// Whether the class statement is one the index keeps as shadowed by a later one of its name.
bool shadowed(const frontend::index::ProjectIndex& index, std::string_view qualified,
              source::FileId file, std::uint32_t start) {
  // A shadowed class and its successor share the qualified name, so file and start position pick
  // out the statement.
  for (const frontend::index::ClassInfo& cls : index.shadowed_of(qualified))
    if (cls.file == file && cls.range.start == start) return true;
  return false;
}

}  // namespace

CallableDefinitions callable_definitions(const source::SourceManager& sources,
                                         const frontend::index::ProjectIndex& index) {
  CallableDefinitions out;
  for (const source::ParsedModule& parsed : sources.parsed_modules()) {
    const auto record = index.module_paths.find(parsed.id);
    // A file the knowledge profile stands in for defines nothing of the project.
    if (record == index.module_paths.end()) continue;
    const std::string& module = record->second.name;
    for (const python::Stmt* statement : parsed.module->body) {
      if (statement->kind == python::NodeKind::FunctionDef) {
        const auto& def = *python::node_as<python::FunctionDef>(statement);
        out.insert_or_assign(module + "." + std::string(def.name),
                             definition_of(def, module, std::nullopt, parsed.id));
      } else if (const auto* cls = python::node_as<python::ClassDef>(statement)) {
        const std::string qualified = module + "." + std::string(cls->name);
        // Without this skip, a method that only the earlier class has would stay in the table:
        // with `g` in the first `m.A` but not in the second, `m.A.g` would still be found, since
        // assignment replaces only equal keys.
        if (shadowed(index, qualified, parsed.id, cls->start)) continue;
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


std::vector<ShadowedClassMethods> shadowed_class_methods(const source::SourceManager& sources,
                                                        const frontend::index::ProjectIndex& index) {
  std::vector<ShadowedClassMethods> out;
  for (const frontend::index::ClassInfo& info : index.shadowed_classes) {
    ShadowedClassMethods entry{info.qualified_name, {info.file, info.range.start, info.range.end},
                               {}};
    const auto record = index.module_paths.find(info.file);
    // A file without a module record gets an empty module name; its entry is still added.
    const std::string module =
        record == index.module_paths.end() ? std::string() : record->second.name;
    const source::SourceFile& file = sources.file(info.file);
    // Without a tree the loop below sees an empty list, so the class still gets its entry, with no
    // methods.
    const python::Module* tree = file.module ? file.module->module() : nullptr;
    for (const python::Stmt* statement : tree ? tree->body : python::NodeList<python::Stmt>{}) {
      const auto* cls = python::node_as<python::ClassDef>(statement);
      if (cls == nullptr || cls->start != info.range.start) continue;
      for (const python::Stmt* member : cls->body) {
        const auto* def = python::node_as<python::FunctionDef>(member);
        if (def == nullptr) continue;
        entry.methods.insert_or_assign(info.qualified_name + "." + std::string(def->name),
                                       definition_of(*def, module, info.qualified_name, info.file));
      }
    }
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace vesk::semantic::dependency
