#pragma once

// The module statement walk. One visitor serves both passes: the index pass collects a module's
// top-level bindings, `__all__`, defs and classes; the resolution pass also enters function
// bodies and records every call site.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "frontend/common.hpp"
#include "frontend/index/records.hpp"
#include "frontend/names/binding.hpp"
#include "frontend/names/call_records.hpp"
#include "frontend/names/record_store.hpp"
#include "frontend/names/scope.hpp"
#include "python/ast.hpp"
#include "source/file_id.hpp"

namespace vesk::source {
struct SourceFile;
}
namespace vesk::frontend::index {
struct ProjectIndex;
}

namespace vesk::frontend::names {

// One def seen by the index pass.
struct FunctionInfo {
  std::string qualified_name;
  std::vector<index::ParameterInfo> parameters;
  bool operator==(const FunctionInfo&) const = default;
};

// Where a resolution walk appends its call records: a list of its own, or a slice of the
// project's list sized beforehand, with a list of its own for what does not fit. A call's index
// counts the records appended before it.
class CallSink {
 public:
  explicit CallSink(std::vector<CallSite>& list) : rest_(&list) {}
  CallSink(std::span<CallSite> slice, std::vector<CallSite>& rest) : slice_(slice), rest_(&rest) {}

  std::size_t size() const { return filled_ + rest_->size(); }
  void push_back(CallSite&& site) {
    if (filled_ < slice_.size()) {
      slice_[filled_++] = std::move(site);
    } else {
      rest_->push_back(std::move(site));
    }
  }
  // How many records went into the slice.
  std::size_t filled() const { return filled_; }

 private:
  std::span<CallSite> slice_;
  std::size_t filled_ = 0;
  std::vector<CallSite>* rest_;
};

class ModuleWalker {
 public:
  // What every walk of one module reads; all of it outlives the walker.
  struct Inputs {
    const TextMap<std::string>& profile_exports;  // the Manim export table
    const BindingTable& manim_star;               // what `from manim import *` binds
    const ModuleLookup& lookup;
    const index::ModuleRecord& module;
    const source::SourceFile& source;
    source::FileId file;
    // Where the callee candidates and call records' texts go.
    RecordStore& texts;
    // The folders that the renders loading the module put first on the search path
    // (index::ModuleRuns); empty: the module's own folder only.
    std::span<const std::string> search_folders = {};
  };

  // The resolution pass's answers of ProjectIndex::find_method and of module attribute chains:
  // both depend only on the finished index and the profile, so one memo serves a whole pass.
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
    // Every method name some project class defines: a method no class defines is looked up on
    // the external ancestors alone, without a walk over the class's project bases.
    std::unordered_set<std::string_view> defined_methods;
    // Parameters of the index's functions, stored once each.
    std::unordered_map<const std::vector<index::ParameterInfo>*,
                       StoredRef<std::vector<index::ParameterInfo>>>
        parameters;
    // The candidates of module attribute chains, by the module and the attributes.
    std::unordered_map<std::string, TextList> module_paths;
    std::string path_key;  // reused for look-ups
  };

  // The index pass. `earlier_classes`, when given, are the classes an earlier walk of the same
  // module found, in the same order: what follows from the text alone is taken from them rather
  // than built again. Defs and definitions are listed only with `list_definitions`: they depend
  // on the module's text alone, so a module walked again need not list them again.
  ModuleWalker(const Inputs& inputs, std::vector<index::ClassInfo>* earlier_classes,
               bool list_definitions);
  // The resolution pass: function bodies are walked too, top-level ones with `module_bindings`
  // as their fallback and `module_star` as their star flag, and every call is appended to
  // `call_sites`.
  ModuleWalker(const Inputs& inputs, const index::ProjectIndex& project_index,
               const BindingTable& module_bindings, bool module_star, MethodMemo& method_memo,
               CallSink& call_sites);

  // What the walk collects.
  std::optional<TextSet> all_names;  // the last literal `__all__`
  bool all_dynamic = false;
  std::vector<index::ClassInfo> classes;
  std::vector<FunctionInfo> functions;
  // Index pass: every def and class met, with the binding its statement gives its name.
  std::vector<std::pair<std::string, Binding>> definitions;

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

  Binding value_binding(const python::Expr& value, const ScopeStack& scopes) const;
  index::BaseRef resolve_base(const python::Expr& base, const ScopeStack& scopes) const;
  TextSet override_animate_targets(const python::NodeList<python::Stmt>& body,
                                   const ScopeStack& scopes) const;

 private:
  ModuleWalker(const Inputs& inputs, const BindingTable& module_bindings, bool module_star);

  const TextMap<std::string>& profile_exports_;
  const BindingTable& manim_star_;
  const ModuleLookup& lookup_;
  const index::ModuleRecord& module_;
  const std::span<const std::string> search_folders_;
  const source::SourceFile& source_;
  const source::FileId file_;
  RecordStore& texts_;
  const BindingTable& module_bindings_;  // the fallback of top-level function bodies
  const bool module_star_;               // the star flag top-level function bodies start with
  // The resolution pass only: absent in the index pass.
  const index::ProjectIndex* project_index_ = nullptr;
  MethodMemo* method_memo_ = nullptr;
  CallSink* call_sites_ = nullptr;
  bool resolving_ = false;
  // The resolution pass only: the parameters of the functions defined inside functions, which
  // the index does not list; none for a name defined twice in its function.
  TextMap<std::optional<std::vector<index::ParameterInfo>>> nested_parameters_;
  // The index pass only.
  std::vector<index::ClassInfo>* earlier_classes_ = nullptr;
  bool list_definitions_ = false;

  std::vector<std::string> class_stack_;     // qualified names, outermost first
  std::vector<std::string> function_stack_;  // simple names, outermost first
  std::string function_path_;                // function_stack_ joined with "."
  std::optional<std::string> current_class_;
  std::string class_path_;  // the module and the enclosing classes' names, joined with "."
  // Dotted paths, read right after they are filled and before any nested call is visited.
  std::vector<std::string_view> path_buffer_;
  // The texts of the call records' places, kept as the walk enters and leaves them.
  OptionalTextRef module_text_;
  // Absent until a call needs them.
  std::vector<OptionalTextRef> class_texts_;  // parallel to class_stack_
  OptionalTextRef function_text_;             // function_path_
  // The arguments of the calls being recorded, innermost call's last, until they are stored.
  std::vector<CallArgument> argument_stack_;
  // The elements of the literal sequences being read, innermost last.
  std::vector<LiteralValue> literal_buffer_;
  mutable std::string join_buffer_;
  // Dotted paths of value_binding() and resolve_callee(), read before they return.
  mutable std::vector<std::string_view> dotted_buffer_;
  std::size_t token_hint_ = 0;  // the last answer of first_token_at()
  bool current_scene_ = false;  // `current_class_` is a scene class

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
                           const python::Expr* first, const python::Expr* second,
                           ScopeStack& scopes);
  StoredRef<std::vector<index::ParameterInfo>> stored_parameters(
      const std::vector<index::ParameterInfo>& parameters);
  // The first token of the module that starts at or after `offset`.
  std::size_t first_token_at(std::uint32_t offset);
};

// Binds the parameters in a fresh scope: with a class, a first positional parameter named
// `self` is an instance of it; everything else is a value of unknown class.
void bind_parameters(const python::Arguments& parameters,
                     const std::optional<std::string>& class_name, ScopeStack& scopes);
void bind_target(const python::Expr& target, const Binding& binding, ScopeStack& scopes);
// The set of strings of a list or tuple of string constants.
std::optional<TextSet> all_names_literal(const python::Expr& value);
TextMap<ByteRange> method_ranges(const python::NodeList<python::Stmt>& body);

}  // namespace vesk::frontend::names
