#pragma once

// The questions the checks and the cost model ask of a project's index, its name resolution and
// the knowledge profile, answered in one place: the call at a site, a class's calls, each call's
// profile target and the profile's resolutions of names. What is worked out once per run is
// remembered here, and only here, for every reader at once; any number of threads may ask.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "frontend/classes.hpp"
#include "frontend/index/project_index.hpp"
#include "frontend/names/call_records.hpp"
#include "frontend/names/module_names.hpp"
#include "knowledge/fork.hpp"
#include "knowledge/symbol_entry.hpp"
#include "source/file_id.hpp"

namespace vesk::frontend::names {
struct NameResolution;
}
namespace vesk::knowledge {
struct KnowledgeProfile;
}

namespace vesk::frontend {

// A symbol the profile curates: its key and its entry, both the profile's.
struct ProfileSymbol {
  std::string_view name;
  const knowledge::SymbolEntry* entry = nullptr;  // never null
};

// The profile method a call names, whichever class it is reached through.
struct MethodTarget {
  std::string name;                              // the curated method's qualified name
  const knowledge::SymbolEntry* entry = nullptr;  // never null; lives as long as the profile
};

class ProjectQueries {
 public:
  // Borrows all three for its whole life; `profile` may be null, and then every profile question
  // answers no.
  ProjectQueries(const index::ProjectIndex& index, const names::NameResolution& names,
                 const knowledge::KnowledgeProfile* profile);
  ~ProjectQueries();
  ProjectQueries(const ProjectQueries&) = delete;
  ProjectQueries& operator=(const ProjectQueries&) = delete;

  // The index itself, for the cost model's builder, which walks its tables whole. Checks ask the
  // questions below. The profile has no accessor: what the checks and the cost model learn of it
  // are the answers below.
  const index::ProjectIndex& index() const { return *index_; }

  // Every call record, module after module in FileId order; a call's id is its position.
  std::span<const names::CallSite> calls() const;
  std::size_t id_of(const names::CallSite& call) const;

  // The ids of every record at exactly [start, end), in record order. A site may hold several
  // records; the one behind a site the interpreter recorded is its modelled call
  // (`semantic::interpreter::modelled_call`).
  std::span<const std::uint32_t> calls_at(source::FileId file, std::uint32_t start,
                                          std::uint32_t end) const;
  // Of those, the last (`names::NameResolution::last_call_at`), the one the interpreter models;
  // null when there is none.
  const names::CallSite* last_call_at(source::FileId file, std::uint32_t start,
                                      std::uint32_t end) const;
  // The ids of the records whose range lies within [start, end), by range, equal ranges in
  // record order.
  std::vector<std::uint32_t> calls_within(source::FileId file, std::uint32_t start,
                                          std::uint32_t end) const;

  // The calls whose enclosing class is named `class_name`, in id order.
  std::span<const names::CallSite* const> calls_in_class(std::string_view class_name) const;

  const names::CallUses& call_uses() const;
  // A file's import and binding tables (null: none).
  const names::ModuleNames* module_names(source::FileId file) const;

  // The project's classes: the one a qualified name denotes (null: none), every one, and the
  // one of that name defined at `start` of `file`, a shadowed definition too (null: none).
  const index::ClassInfo* project_class(std::string_view qualified_name) const;
  const TextMap<index::ClassInfo>& project_classes() const;
  const index::ClassInfo* class_at(std::string_view qualified_name, source::FileId file,
                                   std::uint32_t start) const;
  // The qualified names of what `class_name.method` finds, its own or inherited
  // (`ProjectIndex::find_method`).
  TextSet find_method(std::string_view class_name, std::string_view method) const;
  // Whether calling the project class may give what a project `__new__` returns rather than an
  // instance (`ProjectIndex::constructs_through_new`).
  bool constructs_through_new(std::string_view class_name) const;
  // Whether a project module or package is named `name`.
  bool is_project_module(std::string_view name) const;
  // The binding a module-level definition gives its qualified name (null: none), and whether a
  // project function is named so.
  const names::Binding* definition(std::string_view qualified_name) const;
  bool is_project_function(std::string_view qualified_name) const;
  // Which renders load each file (`ProjectIndex::renders`).
  const index::ModuleRuns& module_runs() const { return index_->renders; }

  // What a class is, the one answer every check and the cost model take (`ClassClassifier`,
  // whose other questions the interpreter asks).
  const ClassClassifier& classes() const { return classes_; }
  std::optional<knowledge::ClassClassification> classify_class(std::string_view class_name) const {
    return classes_.classify(class_name);
  }
  const std::set<std::string, std::less<>>& per_frame_mobject_classes() const {
    return classes_.per_frame_mobject_classes();
  }
  const std::vector<const std::pair<const std::string, index::ClassInfo>*>& project_classes_of(
      knowledge::ClassCategory category) const {
    return classes_.project_classes_of(category);
  }
  ClassAnswer is_a(std::string_view class_name, knowledge::ClassCategory category) const {
    return classes_.is_a(class_name, category);
  }
  ClassAnswer derives_from(std::string_view class_name,
                           const std::function<bool(std::string_view)>& is_ancestor) const {
    return classes_.derives_from(class_name, is_ancestor);
  }
  ClassAnswer derives_from(std::string_view class_name, std::string_view ancestor) const {
    return classes_.derives_from(class_name, ancestor);
  }

  // The profile's side. Without a profile every question answers no.
  bool has_profile() const { return profile_ != nullptr; }

  // Which Manim symbol a call is, or a name. They differ in how far they search
  // (docs/design/frontend.md has the table):
  //
  // The symbol every candidate of one of `calls()` reaches, as the profile's own text: the
  // candidate itself or "Owner.member" found over the owner's bases, an uncurated class passed
  // over (`find_symbol`). None for a call without candidates or callee, for a method of a project
  // class whose ancestry is not resolved, for a candidate that finds nothing, and for candidates
  // that find different names. The table is worked out whole at the first question, on the
  // asking thread; `fill_call_targets` works it out on the pool instead, before the readers
  // start.
  std::optional<std::string_view> call_target(const names::CallSite& call) const;
  void fill_call_targets() const;
  // The curated method every candidate of the call leads to: a candidate that is itself a
  // curated method, or "Owner.member" found over the owner's curated ancestors in method
  // resolution order, the walk ending at an uncurated class and passing over a member of
  // another kind (the project's classes are not consulted). None for a call without candidates,
  // for a candidate curated under another kind, for one that finds no method, and for
  // disagreement.
  std::optional<MethodTarget> method_target(const names::CallSite& call) const;
  // The symbol curated under exactly the call's one candidate: no search through owners or
  // bases; none for no candidate or several.
  std::optional<ProfileSymbol> unique_profile_symbol(const names::CallSite& call) const;
  // The symbol curated under exactly this name; no search through owners or bases.
  std::optional<ProfileSymbol> profile_symbol(std::string_view qualified_name) const;
  // The name itself, else its member searched over the owner's curated ancestors in method
  // resolution order, giving up at the first uncurated class; remembered by text for every
  // reader, the answer staying where it is while this lives. Asked with a profile only.
  const std::optional<knowledge::SymbolMatch>& resolve_symbol(std::string_view name) const;
  // `resolve_symbol` with an uncurated class passed over rather than ending the search, as
  // `call_target` searches; remembered likewise.
  const std::optional<knowledge::SymbolMatch>& find_symbol(std::string_view name) const;
  // A name `manim` exports (what its star import binds): the target it names and its entry.
  std::optional<knowledge::SymbolMatch> lookup_export(std::string_view exported_name) const;

  // Every curated symbol whose entry says how the renderers support it (`SymbolEntry::renderer`),
  // in name order; none without a profile.
  std::vector<ProfileSymbol> renderer_contract_symbols() const;
  // What the profile says of the fork it describes (null: nothing, or no profile).
  const knowledge::ForkCapabilities* fork_capabilities() const;
  const knowledge::TexParallelCompile* tex_parallel_compile() const;

  // One thread's way to `resolve_symbol` over many call records: their texts are stored once
  // each, so a name met before is found by the address of its text, without a lock or hashing
  // its bytes. The text must outlive the resolver.
  class Resolver {
   public:
    explicit Resolver(const ProjectQueries& queries) : queries_(&queries) {}
    const std::optional<knowledge::SymbolMatch>& operator()(std::string_view name) {
      const auto [at, fresh] = met_.try_emplace(Key{name.data(), name.size()}, nullptr);
      if (fresh) at->second = &queries_->resolve_symbol(name);
      return *at->second;
    }

   private:
    struct Key {
      const char* data;
      std::size_t size;
      bool operator==(const Key&) const = default;
    };
    struct KeyHash {
      std::size_t operator()(const Key& key) const noexcept {
        return std::hash<const void*>()(key.data) ^ (key.size * 0x9e3779b97f4a7c15ULL);
      }
    };
    const ProjectQueries* queries_;
    std::unordered_map<Key, const std::optional<knowledge::SymbolMatch>*, KeyHash> met_;
  };

 private:
  const std::string* const* call_targets(bool on_pool) const;

  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>()(text);
    }
  };
  // Keys of their own: a name may be asked with a text that does not outlive the question.
  using Matches = std::unordered_map<std::string, std::optional<knowledge::SymbolMatch>,
                                     TextHash, std::equal_to<>>;
  const std::optional<knowledge::SymbolMatch>& remembered(
      Matches& matches, std::string_view name,
      std::optional<knowledge::SymbolMatch> (knowledge::KnowledgeProfile::*look_up)(
          std::string_view) const) const;

  const index::ProjectIndex* index_;
  const names::NameResolution* names_;
  const knowledge::KnowledgeProfile* profile_;

  mutable std::once_flag targets_once_;
  // The profile's own key (null: none), one a call. Left uninitialised until the workers write
  // them: clearing the table first would fault its pages in on one thread.
  mutable std::unique_ptr<const std::string*[]> targets_;

  mutable std::once_flag class_calls_once_;
  mutable std::unordered_map<std::string_view, std::vector<const names::CallSite*>> class_calls_;

  mutable std::mutex matches_mutex_;
  mutable Matches resolutions_;
  mutable Matches findings_;

  ClassClassifier classes_;
};

}  // namespace vesk::frontend
