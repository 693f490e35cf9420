#pragma once

// The module statement walk. One visitor serves both passes: the index pass collects a module's
// top-level bindings, `__all__`, defs and classes; the resolution pass also enters function
// bodies and records every call site.

#include <optional>
#include <unordered_map>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/names/scope.hpp"
#include "python/ast.hpp"

namespace vesk::source {
struct SourceFile;
struct SourceManager;
struct ParsedModule;
}

namespace vesk::frontend::names {

// One def seen by the index pass.
struct FunctionInfo {
  std::string qualified_name;
  std::vector<ParameterInfo> parameters;
  bool operator==(const FunctionInfo&) const = default;
};

class ModuleWalker {
 public:
  // Set by the calling pass.
  const TextMap<std::string>* profile_exports = nullptr;
  const ModuleLookup* lookup = nullptr;
  const ModuleRecord* module = nullptr;
  const source::SourceFile* source = nullptr;
  const Bindings* module_bindings = nullptr;  // the fallback of top-level function bodies
  FileId file = 0;
  const ProjectIndex* project_index = nullptr;  // the resolution pass only
  // Where the call records' texts and arguments go; the index pass uses a store of its own.
  RecordStore* texts = nullptr;
  // The resolution pass's answers of ProjectIndex::find_method and of module attribute chains:
  // both depend only on the finished index and the profile.
  struct MethodMemo {
    // By the stored texts of the class and the method, one address per text: open addressing
    // over a power-of-two table at most half full.
    struct Answer {
      const char* owner = nullptr;  // free while null
      const char* method = nullptr;
      TextList candidates;
    };
    std::vector<Answer> answers = std::vector<Answer>(std::size_t{1} << 10);
    std::size_t answer_count = 0;
    // The answer for the pair, or the free place where it goes.
    Answer& answer(const char* owner, const char* method);
    void grow_answers();
    // Parameters of the index's functions, stored once each.
    std::unordered_map<const std::vector<ParameterInfo>*, StoredRef<std::vector<ParameterInfo>>> parameters;
    // The candidates of module attribute chains, by the module and the attributes.
    std::unordered_map<std::string, TextList> module_paths;
    std::string path_key;  // reused for look-ups
  };
  MethodMemo* method_memo = nullptr;
  bool resolving = false;
  bool module_star = false;  // the star flag top-level function bodies start with
  // Index pass: whether to list defs and definitions. They depend on the module's text only, so
  // a module walked again need not list them again.
  bool list_definitions = true;

  // What the walk collects.
  std::optional<TextSet> all_names;  // the last literal `__all__`
  bool all_dynamic = false;
  // The resolution pass's list of the whole project: a call's index is its position there.
  std::vector<CallSite>* call_sites = nullptr;
  std::vector<ClassInfo> classes;
  // Index pass: the classes an earlier walk of the same module found, in the same order; what
  // follows from the text alone is taken from them rather than built again.
  std::vector<ClassInfo>* earlier_classes = nullptr;
  std::vector<FunctionInfo> functions;
  // Index pass: every def and class met, with the binding its statement gives its name.
  std::vector<std::pair<std::string, Binding>> definitions;
  std::vector<std::string> class_stack;     // qualified names, outermost first
  std::vector<std::string> function_stack;  // simple names, outermost first
  std::string function_path;                // function_stack joined with "."
  std::optional<std::string> current_class;

  void visit_statement(const python::Stmt& statement, ScopeStack& scopes);
  void visit_statements(const python::NodeList<python::Stmt>& statements, ScopeStack& scopes);
  std::string qualified_name(std::string_view name) const;

  // The call-site index of a call, or of an await or `yield from` applied to one.
  std::optional<std::uint64_t> visit_expression(const python::Expr& expression, ScopeStack& scopes);
  std::uint64_t record_call(const python::Call& call, ScopeStack& scopes);
  CallArgument argument_record(const python::Expr& expression, OptionalTextRef keyword,
                               ScopeStack& scopes);
  CalleeResolution resolve_callee(const python::Expr& callee, const ScopeStack& scopes) const;
  CalleeResolution resolve_attribute_callee(std::string_view first,
                                            std::span<const std::string_view> others,
                                            const ScopeStack& scopes) const;
  std::optional<LiteralValue> literal_value(const python::Expr& expression);
  StoredRef<std::vector<ParameterInfo>> stored_parameters(const std::vector<ParameterInfo>& parameters);
  // The first token of the module that starts at or after `offset`.
  std::size_t first_token_at(std::uint32_t offset);

  Binding value_binding(const python::Expr& value, const ScopeStack& scopes) const;
  BaseRef resolve_base(const python::Expr& base, const ScopeStack& scopes) const;
  TextSet override_animate_targets(const python::NodeList<python::Stmt>& body,
                                   const ScopeStack& scopes) const;

 private:
  std::string class_path_;  // the module and the enclosing classes' names, joined with "."
  // Dotted paths, read right after they are filled and before any nested call is visited.
  std::vector<std::string_view> path_buffer_;
  // The texts of the call records' places, kept as the walk enters and leaves them.
  OptionalTextRef module_text_;
  // Absent until a call needs them.
  std::vector<OptionalTextRef> class_texts_;  // parallel to class_stack
  OptionalTextRef function_text_;             // function_path
  // The arguments of the calls being recorded, innermost call's last, until they are stored.
  std::vector<CallArgument> argument_stack_;
  // The elements of the literal sequences being read, innermost last.
  std::vector<LiteralValue> literal_buffer_;
  mutable std::string join_buffer_;
  // Dotted paths of value_binding() and resolve_callee(), read before they return.
  mutable std::vector<std::string_view> dotted_buffer_;
  std::size_t token_hint_ = 0;  // the last answer of first_token_at()
  bool current_scene_ = false;  // `current_class` is a scene class

  void visit_function_def(const python::FunctionDef& def, ScopeStack& scopes);
  void visit_class_def(const python::ClassDef& def, ScopeStack& scopes);
  void walk_function_body(std::string_view name, const python::Arguments& parameters,
                          const python::NodeList<python::Stmt>& body,
                          const std::optional<std::string>& class_name, ScopeStack& scopes);
  void visit_loop(const python::Expr* target, const python::NodeList<python::Stmt>& body,
                  ScopeStack& scopes);
  void visit_try(const python::Try& statement, ScopeStack& scopes);
  void visit_if(const python::If& statement, ScopeStack& scopes);
  void visit_match(const python::Match& statement, ScopeStack& scopes);
  void visit_assign(const python::Assign& statement, ScopeStack& scopes);
  void visit_import_from(const python::ImportFrom& statement, ScopeStack& scopes);
  void visit_defaults(const python::Arguments& parameters, ScopeStack& scopes);
  void visit_optional(const python::Expr* expression, ScopeStack& scopes);
  void visit_comprehension(const python::NodeList<python::Comprehension>& generators,
                           const python::Expr* first, const python::Expr* second, ScopeStack& scopes);
  // The callee's candidates as the index pass can tell them, without a project index.
  TextList decorator_candidates(const python::Expr& callee, const ScopeStack& scopes) const;
};

// dotted_name_parts() into a reused buffer: the root, then the attributes; false (and empty)
// when the expression is not a name or an attribute chain on a name.
bool dotted_path(const python::Expr& expression, std::vector<std::string_view>& out);

// The name walkers, writing views into the syntax tree (a name may come more than once).
void collect_target_names(const python::Expr& target, std::vector<std::string_view>& out);
void collect_pattern_names(const python::Pattern& pattern, std::vector<std::string_view>& out);
void collect_parameter_names(const python::Arguments& parameters, std::vector<std::string_view>& out);

// collect_call_uses() and collect_module_names() in one walk of every module.
void collect_uses_and_names(const source::SourceManager& sources, RecordStore& store, CallUses& uses,
                            std::map<FileId, ModuleNames>& tables);
// The same for a run of modules in FileId order: their uses in key order appended to `uses`,
// their tables to `tables`.
void collect_uses_and_names(std::span<const source::ParsedModule> modules, RecordStore& store, CallUses& uses,
                            std::vector<std::pair<FileId, ModuleNames>>& tables);

// Binds the parameters in a fresh scope: with a class, a first positional parameter named
// `self` is an instance of it; everything else is a value of unknown class.
void bind_parameters(const python::Arguments& parameters, const std::optional<std::string>& class_name,
                     ScopeStack& scopes);
void bind_target(const python::Expr& target, const Binding& binding, ScopeStack& scopes);
// The set of strings of a list or tuple of string constants.
std::optional<TextSet> all_names_literal(const python::Expr& value);
TextMap<ByteRange> method_ranges(const python::NodeList<python::Stmt>& body);
BaseRef base_text(const source::SourceFile& source, const python::Expr& expression);

}  // namespace vesk::frontend::names
