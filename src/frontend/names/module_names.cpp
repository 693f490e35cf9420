// How each call is used by its statement, and every file's name tables with their queries.

#include "frontend/names/module_names.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <tuple>

#include "frontend/names/call_records.hpp"
#include "frontend/names/imports.hpp"
#include "frontend/names/name_walkers.hpp"
#include "frontend/names/resolution.hpp"
#include "python/ast.hpp"
#include "python/walkers.hpp"
#include "source/source_file.hpp"
#include "util/prefault.hpp"

namespace vesk::frontend::names {

using python::node_as;
using python::NodeKind;

void record_import_binding(NameMap<std::string_view>& table,
                           std::vector<std::string_view>& conflicting, std::string_view name,
                           std::string_view target) {
  const auto it = table.find(name);
  if (it == table.end()) {
    table.insert(name, target);
  } else if (it->second != target) {
    conflicting.push_back(name);
  }
}

namespace {

using Views = std::vector<std::string_view>;

enum NameFlag : std::uint8_t { kBound = 1, kAssigned = 2, kAssignmentExpression = 4 };

// The names a module binds while its walk meets them, found by hash: how they are bound, and
// how many statements bind each. Views into the syntax tree; reused from module to module.
class NameTally {
 public:
  struct Entry {
    std::string_view name;
    std::uint32_t hash = 0;
    std::uint32_t slot = 0;
    std::uint32_t statements = 0;  // statements that bind the name
    std::uint32_t last = 0;        // the number of the last of them
    std::uint8_t flags = 0;
  };

  // Names added from now on belong to the next statement.
  void next_statement() { ++statement_; }

  void add(std::string_view name, std::uint8_t flags) {
    Entry& entry = find_or_add(name);
    entry.flags |= flags;
    if (entry.last != statement_) {
      entry.last = statement_;
      ++entry.statements;
    }
  }

  std::vector<Entry>& entries() { return entries_; }

  // Empties the tally for the next module, keeping its room.
  void clear() {
    for (const Entry& entry : entries_) slots_[entry.slot] = 0;
    entries_.clear();
    statement_ = 0;
  }

 private:
  static std::uint32_t hash_of(std::string_view text) {
    // Identifiers are short: a word at a time, mixed.
    std::uint64_t hash = text.size() * 0x9e3779b97f4a7c15ull;
    const char* at = text.data();
    std::size_t left = text.size();
    for (; left >= 8; at += 8, left -= 8) {
      std::uint64_t word;
      std::memcpy(&word, at, 8);
      hash = (hash ^ word) * 0xbf58476d1ce4e5b9ull;
      hash ^= hash >> 31;
    }
    if (left > 0) {
      std::uint64_t word = 0;
      std::memcpy(&word, at, left);
      hash = (hash ^ word) * 0x94d049bb133111ebull;
      hash ^= hash >> 29;
    }
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
  }

  Entry& find_or_add(std::string_view name) {
    const std::uint32_t hash = hash_of(name);
    std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    for (; slots_[i] != 0; i = (i + 1) & mask) {
      Entry& entry = entries_[slots_[i] - 1];
      if (entry.hash == hash && entry.name == name) return entry;
    }
    if (2 * (entries_.size() + 1) > slots_.size()) {
      grow();
      mask = slots_.size() - 1;
      for (i = hash & mask; slots_[i] != 0; i = (i + 1) & mask) {
      }
    }
    entries_.push_back(Entry{name, hash, static_cast<std::uint32_t>(i), 0, 0, 0});
    slots_[i] = static_cast<std::uint32_t>(entries_.size());
    return entries_.back();
  }

  void grow() {
    slots_.assign(slots_.size() * 2, 0);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t e = 0; e < entries_.size(); ++e) {
      std::size_t i = entries_[e].hash & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = static_cast<std::uint32_t>(e + 1);
      entries_[e].slot = static_cast<std::uint32_t>(i);
    }
  }

  std::vector<std::uint32_t> slots_ =
      std::vector<std::uint32_t>(256);  // entry index + 1; 0 when free
  std::vector<Entry> entries_;
  std::uint32_t statement_ = 0;
};

// One name an import statement binds: `member` empty for Import, else the ImportFrom's member.
struct ImportRecord {
  std::string_view local;
  std::string_view module;
  std::string_view member;
};

}  // namespace

// The call uses of one module as the walk meets them, one per call, appended to the project's
// in key order. The walk meets calls in that order but for calls on calls' results and a few
// other shapes, which go back a few places; a call that would go back further leaves the module
// to a sort once it is walked.
class UseList {
 public:
  // Room for `count` records in all, in large pages.
  static void reserve(CallUses& uses, std::size_t count) {
    uses.records_.reserve(count);
    util::advise_huge_pages(uses.records_.data(),
                            uses.records_.capacity() * sizeof(CallUses::Record));
  }

  void start(CallUses& out) {
    out_ = &out;
    first_ = out.records_.size();
    sorted_ = true;
    pending_.clear();
  }

  // `name`: the assigned name, a view into the tree until the module is finished.
  void add(const CallKey& key, ByteRange statement, CallUse use) {
    const CallUses::Record record{static_cast<std::uint32_t>(key.file), key.start, key.end,
                                  statement, use.kind};
    const OptionalText name = use.assigned_name;
    auto& out = out_->records_;
    if (out.size() == out.capacity()) {
      // Grown in large steps that ask for huge pages: the block ends up as large as the call list.
      out.reserve(std::max(out.capacity() * 2, std::size_t{1} << 15));
      util::advise_huge_pages(out.data(), out.capacity() * sizeof(CallUses::Record));
    }
    if (name) pending_.push_back({record.key(), *name});
    std::size_t at = out.size();
    if (sorted_) {
      constexpr std::size_t kMaxSteps = 32;
      const std::size_t floor = at - std::min(at - first_, kMaxSteps);
      while (at > floor && key < out[at - 1].key()) --at;
      if (at > first_ && key < out[at - 1].key()) {
        sorted_ = false;
        at = out.size();
      } else if (at > first_ && out[at - 1].key() == key) {
        // Two calls of one key (never met in practice) keep one entry: the last direct use, else
        // the first.
        if (record.kind != CallUse::Kind::Nested) out[at - 1] = record;
        return;
      }
    }
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), record);
  }

  // Sorts the module's records when the walk could not keep them in order, and files their
  // assigned names, copied into `store`.
  void finish(RecordStore& store) {
    auto& out = out_->records_;
    if (!sorted_) {
      order_.clear();
      for (std::size_t i = first_; i < out.size(); ++i)
        order_.push_back({out[i].key(), static_cast<std::uint32_t>(i - first_)});
      std::sort(order_.begin(), order_.end(), [](const Met& a, const Met& b) {
        return std::tie(a.key, a.order) < std::tie(b.key, b.order);
      });
      spare_.assign(out.begin() + static_cast<std::ptrdiff_t>(first_), out.end());
      out.resize(first_);
      for (std::size_t i = 0; i < order_.size();) {
        std::size_t kept = order_[i].order;
        std::size_t j = i + 1;
        for (; j < order_.size() && order_[j].key == order_[i].key; ++j) {
          if (spare_[order_[j].order].kind != CallUse::Kind::Nested) kept = order_[j].order;
        }
        out.push_back(spare_[kept]);
        i = j;
      }
    }
    // Names in key order, so in record order; of two for one key the later.
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const Pending& a, const Pending& b) { return a.key < b.key; });
    const auto first = out.begin() + static_cast<std::ptrdiff_t>(first_);
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      if (i + 1 < pending_.size() && pending_[i + 1].key == pending_[i].key) continue;
      const auto it = std::lower_bound(
          first, out.end(), pending_[i].key,
          [](const CallUses::Record& record, const CallKey& k) { return record.key() < k; });
      if (it == out.end() || it->key() != pending_[i].key || it->kind != CallUse::Kind::Assigned)
        continue;
      out_->names_.push_back(
          {static_cast<std::uint32_t>(it - out.begin()), store.text(pending_[i].name)});
    }
    pending_.clear();
  }

 private:
  struct Met {
    CallKey key;
    std::uint32_t order;  // the record's place among the module's
  };
  struct Pending {
    CallKey key;
    std::string_view name;
  };
  CallUses* out_ = nullptr;
  std::size_t first_ = 0;
  bool sorted_ = true;
  std::vector<Met> order_;
  std::vector<CallUses::Record> spare_;
  std::vector<Pending> pending_;
};

namespace {

// The walk of one module for its call uses and its name tables, with the buffers it reuses from
// module to module.
class NamesWalk {
 public:
  explicit NamesWalk(RecordStore& store) : store_(store) {}

  // Either output may be absent.
  void walk(const python::Module& module, source::FileId file, CallUses* uses, ModuleNames* names) {
    uses_on_ = uses != nullptr;
    names_on_ = names != nullptr;
    file_ = file;
    if (uses != nullptr) use_list_.start(*uses);
    util::walk_statements(module.body, [&](const python::Stmt& statement) { visit(statement); });
    if (uses != nullptr) use_list_.finish(store_);
    if (names != nullptr) finish_names(*names);
  }

 private:
  void visit(const python::Stmt& statement) {
    holder_ = range_of(statement);
    if (names_on_) {
      tally_.next_statement();
      bind_statement_names(statement);
    }
    direct_.clear();
    if (uses_on_) record_direct_uses(statement);
    for (const python::Expr* expression : util::statement_expressions(statement)) {
      util::walk_expression(*expression, [&](const python::Expr& inner) {
        if (uses_on_ && inner.kind == NodeKind::Call) use(inner);
        if (names_on_) bind_expression_names(inner);
      });
    }
  }

  void bind(const Views& collected, std::uint8_t flags) {
    for (const auto name : collected) tally_.add(name, flags);
  }

  // The names a statement binds by its own kind (not by the expressions in it).
  void bind_statement_names(const python::Stmt& statement) {
    Views& collected = scratch_;
    collected.clear();
    switch (statement.kind) {
      case NodeKind::FunctionDef:
      case NodeKind::AsyncFunctionDef: {
        const auto& def = *node_as<python::FunctionDef>(&statement);
        collected.push_back(def.name);
        collect_parameter_names(*def.args, collected);
        bind(collected, kBound);
        break;
      }
      case NodeKind::ClassDef:
        tally_.add(node_as<python::ClassDef>(&statement)->name, kBound);
        break;
      case NodeKind::Assign:
        for (const auto* target : node_as<python::Assign>(&statement)->targets)
          collect_target_names(*target, collected);
        bind(collected, kBound | kAssigned);
        break;
      case NodeKind::AugAssign:
        collect_target_names(*node_as<python::AugAssign>(&statement)->target, collected);
        bind(collected, kBound | kAssigned);
        break;
      case NodeKind::AnnAssign:
        collect_target_names(*node_as<python::AnnAssign>(&statement)->target, collected);
        bind(collected, kBound | kAssigned);
        break;
      case NodeKind::For:
      case NodeKind::AsyncFor:
        collect_target_names(*node_as<python::For>(&statement)->target, collected);
        bind(collected, kBound | kAssigned);
        break;
      case NodeKind::With:
      case NodeKind::AsyncWith:
        for (const auto* item : node_as<python::With>(&statement)->items) {
          if (item->optional_vars != nullptr) collect_target_names(*item->optional_vars, collected);
        }
        bind(collected, kBound | kAssigned);
        break;
      case NodeKind::Match:
        for (const auto* arm : node_as<python::Match>(&statement)->cases)
          collect_pattern_names(*arm->pattern, collected);
        bind(collected, kBound);
        break;
      case NodeKind::Try:
      case NodeKind::TryStar:
        for (const auto* handler : node_as<python::Try>(&statement)->handlers) {
          if (!handler->name.empty()) tally_.add(handler->name, kBound);
        }
        break;
      case NodeKind::Global:
      case NodeKind::Nonlocal:
        for (const auto name : node_as<python::Global>(&statement)->names) tally_.add(name, kBound);
        break;
      case NodeKind::Import:
        for (const auto* alias : node_as<python::Import>(&statement)->names) {
          const std::string_view local = import_local_name(*alias);
          tally_.add(local, 0);
          imports_.push_back({local, alias->asname.empty() ? local : alias->name, {}});
        }
        break;
      case NodeKind::ImportFrom: {
        const auto& from = *node_as<python::ImportFrom>(&statement);
        const bool absolute = !from.module.empty() && from.level == 0;
        for (const auto* alias : from.names) {
          if (alias->name == "*") {
            if (absolute) {
              star_modules_.push_back(from.module);
            } else {
              relative_star_import_ = true;
            }
            continue;
          }
          const std::string_view local = alias->asname.empty() ? alias->name : alias->asname;
          if (absolute) {
            tally_.add(local, 0);
            from_imports_.push_back({local, from.module, alias->name});
          } else {
            tally_.add(local, kBound);
          }
        }
        break;
      }
      default: break;
    }
  }

  // The names that an expression inside a statement binds.
  void bind_expression_names(const python::Expr& expression) {
    Views& collected = scratch_;
    switch (expression.kind) {
      case NodeKind::NamedExpr:
        collected.clear();
        collect_target_names(*node_as<python::NamedExpr>(&expression)->target, collected);
        bind(collected, kBound | kAssigned | kAssignmentExpression);
        break;
      case NodeKind::Lambda:
        collected.clear();
        collect_parameter_names(*node_as<python::Lambda>(&expression)->args, collected);
        bind(collected, kBound);
        break;
      case NodeKind::ListComp:
      case NodeKind::SetComp:
      case NodeKind::GeneratorExp:
        collected.clear();
        collect_comprehension_targets(node_as<python::Comp>(&expression)->generators, collected);
        bind(collected, kBound);
        break;
      case NodeKind::DictComp:
        collected.clear();
        collect_comprehension_targets(node_as<python::DictComp>(&expression)->generators,
                                      collected);
        bind(collected, kBound);
        break;
      default: break;
    }
  }

  // The calls that stand directly in the statement and how it uses them, over the `Nested`
  // default of every other call in it.
  void record_direct_uses(const python::Stmt& statement) {
    const auto direct = [&](const python::Expr* expression, CallUse how) {
      if (expression != nullptr && expression->kind == NodeKind::Call)
        direct_.push_back({expression, how});
    };
    switch (statement.kind) {
      case NodeKind::FunctionDef:
      case NodeKind::AsyncFunctionDef:
        for (const auto* decorator : node_as<python::FunctionDef>(&statement)->decorator_list) {
          direct(decorator, {CallUse::Kind::Decorator, {}});
        }
        break;
      case NodeKind::ClassDef:
        for (const auto* decorator : node_as<python::ClassDef>(&statement)->decorator_list) {
          direct(decorator, {CallUse::Kind::Decorator, {}});
        }
        break;
      case NodeKind::Return:
        direct(node_as<python::Return>(&statement)->value, {CallUse::Kind::Returned, {}});
        break;
      case NodeKind::Assign: {
        const auto& assign = *node_as<python::Assign>(&statement);
        if (assign.value == nullptr || assign.value->kind != NodeKind::Call) break;
        OptionalText name;
        if (assign.targets.size() == 1) {
          if (const auto* target = node_as<python::Name>(assign.targets[0])) name = target->id;
        }
        direct(assign.value, {CallUse::Kind::Assigned, name});
        break;
      }
      case NodeKind::With:
      case NodeKind::AsyncWith:
        for (const auto* item : node_as<python::With>(&statement)->items) {
          direct(item->context_expr, {CallUse::Kind::WithItem, {}});
        }
        break;
      case NodeKind::Expr:
        direct(node_as<python::ExprStmt>(&statement)->value,
               {CallUse::Kind::ExpressionStatement, {}});
        break;
      default: break;
    }
  }

  void use(const python::Expr& call) {
    CallUse how{CallUse::Kind::Nested, {}};
    for (const auto& [expression, direct] : direct_) {
      if (expression == &call) how = direct;
    }
    use_list_.add(CallKey{file_, call.start, call.end}, holder_, how);
  }

  // The module's tables from what its walk met; the buffers are emptied for the next module.
  void finish_names(ModuleNames& names) {
    auto& entries = tally_.entries();
    std::sort(entries.begin(), entries.end(),
              [](const NameTally::Entry& a, const NameTally::Entry& b) { return a.name < b.name; });
    const auto entry_of = [&](std::string_view name) {
      return std::lower_bound(
          entries.begin(), entries.end(), name,
          [](const NameTally::Entry& entry, std::string_view n) { return entry.name < n; });
    };
    std::sort(star_modules_.begin(), star_modules_.end());
    star_modules_.erase(std::unique(star_modules_.begin(), star_modules_.end()),
                        star_modules_.end());

    // The import tables over the tree's texts first: only what they keep is copied.
    // Entered in byte order of their local names, so each lands at the end of its table.
    const auto by_local = [](const ImportRecord& a, const ImportRecord& b) {
      return a.local < b.local;
    };
    std::stable_sort(imports_.begin(), imports_.end(), by_local);
    std::stable_sort(from_imports_.begin(), from_imports_.end(), by_local);
    conflicting_.clear();
    NameMap<std::string_view> imports;
    NameMap<std::string_view> from_imports;
    for (const auto& record : imports_)
      record_import_binding(imports, conflicting_, record.local, record.module);
    dotted_.clear();
    dotted_.reserve(from_imports_.size());  // the views below need the strings to stay put
    for (const auto& record : from_imports_) {
      auto& target = dotted_.emplace_back(record.module);
      target.append(".").append(record.member);
      record_import_binding(from_imports, conflicting_, record.local, target);
    }
    // A name bound by both kinds of import, or to two targets, or by anything else, leaves the
    // import tables.
    for (const auto& [name, target] : imports) {
      if (from_imports.contains(name)) conflicting_.push_back(name);
    }
    std::sort(conflicting_.begin(), conflicting_.end());
    const auto drop = [&](std::string_view name) {
      return std::binary_search(conflicting_.begin(), conflicting_.end(), name) ||
             (entry_of(name)->flags & kBound);
    };
    imports.erase_if(drop);
    from_imports.erase_if(drop);

    // One block holds every text of the tables.
    std::size_t bytes = 0;
    for (const auto& entry : entries) bytes += entry.name.size();
    for (const auto module : star_modules_) bytes += module.size();
    for (const auto& [local, target] : imports) bytes += local == target ? 0 : target.size();
    for (const auto& [local, target] : from_imports) bytes += target.size();
    auto texts = std::make_shared<std::string>();
    texts->reserve(bytes);
    const auto keep = [&](std::string_view text) {
      const std::size_t at = texts->size();
      texts->append(text);
      return std::string_view(texts->data() + at, text.size());
    };

    Views bound;
    Views assigned;
    Views assignment_expression;
    for (auto& entry : entries) {
      entry.name = keep(entry.name);
      names.binding_counts.insert(entry.name, entry.statements);
      if (entry.flags & kBound) bound.push_back(entry.name);
      if (entry.flags & kAssigned) assigned.push_back(entry.name);
      if (entry.flags & kAssignmentExpression) assignment_expression.push_back(entry.name);
    }
    names.bound_names = NameSet::from_sorted(std::move(bound));
    names.assigned_names = NameSet::from_sorted(std::move(assigned));
    names.assignment_expression_names = NameSet::from_sorted(std::move(assignment_expression));
    Views stars;
    for (const auto module : star_modules_) stars.push_back(keep(module));
    names.star_modules = NameSet::from_sorted(std::move(stars));
    names.relative_star_import = relative_star_import_;
    // Every local name of an import is one of the tallied names, kept above.
    for (const auto& [local, target] : imports) {
      const std::string_view kept = entry_of(local)->name;
      names.imports.insert(kept, local == target ? kept : keep(target));
    }
    for (const auto& [local, target] : from_imports)
      names.from_imports.insert(entry_of(local)->name, keep(target));
    names.texts = std::move(texts);

    tally_.clear();
    imports_.clear();
    from_imports_.clear();
    star_modules_.clear();
    relative_star_import_ = false;
  }

  static ByteRange range_of(const python::Node& node) { return {node.start, node.end}; }

  RecordStore& store_;
  source::FileId file_ = 0;
  bool uses_on_ = false;
  bool names_on_ = false;
  ByteRange holder_;
  // Names.
  NameTally tally_;
  Views scratch_;
  std::vector<ImportRecord> imports_;
  std::vector<ImportRecord> from_imports_;
  Views star_modules_;
  bool relative_star_import_ = false;
  Views conflicting_;
  std::vector<std::string> dotted_;
  // Uses.
  std::vector<std::pair<const python::Expr*, CallUse>> direct_;
  UseList use_list_;
};

}  // namespace

void collect_uses_and_names(std::span<const source::ParsedModule> modules, RecordStore& store,
                            CallUses& uses,
                            std::vector<std::pair<source::FileId, ModuleNames>>& tables) {
  std::size_t bytes = 0;
  for (const auto& parsed : modules) bytes += parsed.file->text.size();
  UseList::reserve(uses, uses.size() + bytes / 64 + 16);  // about one call per 90 bytes of source
  NamesWalk walk(store);
  for (const auto& parsed : modules) {
    tables.emplace_back(parsed.id, ModuleNames{});
    walk.walk(*parsed.module, parsed.id, &uses, &tables.back().second);
  }
}

// ---- queries ----

std::optional<std::string> ModuleNames::qualify_expression(const python::Expr& expression) const {
  const auto parts = dotted_name_parts(expression);
  if (!parts) return std::nullopt;
  std::vector<std::string> dotted;
  dotted.reserve(1 + parts->attributes.size());
  dotted.emplace_back(parts->root);
  for (const auto attribute : parts->attributes) dotted.emplace_back(attribute);
  return qualify_dotted(dotted);
}

std::optional<std::string> ModuleNames::qualify_dotted(std::span<const std::string> parts) const {
  if (parts.empty()) return std::nullopt;
  const auto target = resolve_alias(parts.front());
  if (!target) return std::nullopt;
  std::string out(*target);
  for (std::size_t i = 1; i < parts.size(); ++i) out.append(".").append(parts[i]);
  return out;
}

std::optional<std::string_view> ModuleNames::resolve_alias(std::string_view name) const {
  if (const auto it = from_imports.find(name); it != from_imports.end())
    return std::string_view(it->second);
  if (const auto it = imports.find(name); it != imports.end()) return std::string_view(it->second);
  return std::nullopt;
}

bool ModuleNames::is_unbound(std::string_view name) const {
  return !bound_names.contains(name) && !imports.contains(name) && !from_imports.contains(name);
}

bool ModuleNames::has_star_import_from(std::string_view module) const {
  return star_modules.contains(module);
}

bool ModuleNames::has_other_star_import(std::string_view module) const {
  if (relative_star_import) return true;
  for (const auto& star : star_modules) {
    if (star != module) return true;
  }
  return false;
}

std::uint64_t ModuleNames::name_count(std::string_view name) const {
  const auto it = binding_counts.find(name);
  return it == binding_counts.end() ? 0 : it->second;
}

}  // namespace vesk::frontend::names
