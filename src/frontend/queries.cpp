/*
 * Answers questions about a project by reading three borrowed tables: the project index, the name
 * resolution and an optional knowledge profile. Many methods are a single lookup that hands back a
 * view or pointer into those tables, so they must outlive the answers. Costlier results are worked
 * out on demand and kept: the per-call target table and the calls grouped by class are built under
 * a once flag, while name resolutions gather one by one in maps behind a mutex. Where a call has
 * several candidates, a target is given only if they all lead to the same name.
 */
#include "frontend/queries.hpp"

#include <set>

#include "frontend/index/project_index.hpp"
#include "frontend/names/resolution.hpp"
#include "knowledge/profile.hpp"
#include "util/invariant.hpp"
#include "util/pool.hpp"

namespace vesk::frontend {

namespace {

// Tries the whole name as a symbol first, and only when that misses splits it into owner and
// member to search the owner's ancestors.
std::optional<MethodTarget> method_of(const knowledge::KnowledgeProfile& profile,
                                      std::string_view name) {
  using knowledge::SymbolKind;
  if (const auto* entry = profile.symbol(name)) {
    // A name curated as something other than a method settles the question here; the ancestors are
    // not searched for a method of the same name.
    if (entry->kind != SymbolKind::Method) return std::nullopt;
    return MethodTarget{std::string(name), entry};
  }
  // The last dot separates the member, so "a.B.c" gives owner "a.B" and member "c". A name without
  // a dot has no owner to walk from.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view member = name.substr(dot + 1);
  std::optional<MethodTarget> found;
  knowledge::walk_mro(
      name.substr(0, dot), [&](std::string_view owner) { return profile.symbol(owner); },
      [&](std::string_view owner, const knowledge::SymbolEntry*) {
        // Joins the class being visited with the member: for "a.B.c", visiting an ancestor
        // "a.Base" looks up "a.Base.c". Returning false lets the walk go on, true ends it at the
        // first method found.
        std::string candidate;
        candidate.reserve(owner.size() + 1 + member.size());
        candidate.append(owner).append(".").append(member);
        const auto* entry = profile.symbol(candidate);
        if (entry == nullptr || entry->kind != SymbolKind::Method) return false;
        // The entry belongs to the profile and not to the candidate text, so moving the text away
        // leaves the pointer valid.
        found = MethodTarget{std::move(candidate), entry};
        return true;
      });
  return found;
}

// The one name every candidate of the call finds (`ProjectQueries::call_target`).
std::optional<std::string> call_target_name(const knowledge::KnowledgeProfile& profile,
                                            const index::ProjectIndex& index,
                                            const names::CallSite& call) {
  using names::CalleeKind;
  const auto& callee = call.callee;
  if (callee.candidates.empty() || callee.kind == CalleeKind::Unresolved) return std::nullopt;
  std::optional<std::string_view> receiver;
  // A self call recorded without an enclosing class leaves the receiver empty, and the ancestry
  // check below is then skipped.
  if (callee.kind == CalleeKind::SelfMethod && call.enclosing_class)
    receiver = *call.enclosing_class;
  if (callee.kind == CalleeKind::InstanceMethod) receiver = callee.receiver_class.view();
  if (receiver) {
    const auto cls = index.classes.find(*receiver);
    // Only a class the index knows can stop the search here. With some ancestors unknown, an
    // override might sit in one of them, so a profile match would not be certain. A receiver
    // absent from the index goes on to the candidates.
    if (cls != index.classes.end() && !cls->second.ancestors_complete) return std::nullopt;
  }
  std::optional<std::string> found;
  for (const std::string_view candidate : callee.candidates) {
    auto match = profile.find_symbol(candidate);
    if (!match) return std::nullopt;
    // The first match sets the name and later ones must equal it. Candidates "A.f" and "B.f" agree
    // if both are found as "Base.f"; one found as "B.f" instead makes the answer none.
    if (!found) {
      found = std::move(match->name);
    } else if (*found != match->name) {
      return std::nullopt;
    }
  }
  return found;
}

}  // namespace

ProjectQueries::ProjectQueries(const index::ProjectIndex& index,
                               const names::NameResolution& names,
                               const knowledge::KnowledgeProfile* profile)
    : index_(&index), names_(&names), profile_(profile), classes_(index, profile) {}

ProjectQueries::~ProjectQueries() = default;

std::span<const names::CallSite> ProjectQueries::calls() const { return names_->call_sites; }

// The id comes from the record's address, so the argument must be a reference into the
// resolution's own array. A copy of a record, though equal in content, fails the assertion. The
// third record gives 2.
std::size_t ProjectQueries::id_of(const names::CallSite& call) const {
  const auto& calls = names_->call_sites;
  VESK_ASSERT(&call >= calls.data() && &call < calls.data() + calls.size(),
              "a call of the project is asked about");
  return static_cast<std::size_t>(&call - calls.data());
}

std::span<const std::uint32_t> ProjectQueries::calls_at(source::FileId file, std::uint32_t start,
                                                        std::uint32_t end) const {
  return names_->call_index.at(file, start, end);
}

const names::CallSite* ProjectQueries::last_call_at(source::FileId file, std::uint32_t start,
                                                    std::uint32_t end) const {
  return names_->last_call_at(file, start, end);
}

std::vector<std::uint32_t> ProjectQueries::calls_within(source::FileId file, std::uint32_t start,
                                                        std::uint32_t end) const {
  return names_->call_index.within(file, start, end);
}

std::span<const names::CallSite* const> ProjectQueries::calls_in_class(
    std::string_view class_name) const {
  // The map is written only inside this once block and just read afterwards, so lookups need no
  // lock. Its keys are views of the records' own class names. Walking the records in order is what
  // keeps each list in id order.
  std::call_once(class_calls_once_, [&] {
    for (const names::CallSite& call : names_->call_sites) {
      if (call.enclosing_class)
        class_calls_[std::string_view(*call.enclosing_class)].push_back(&call);
    }
  });
  const auto found = class_calls_.find(class_name);
  if (found == class_calls_.end()) return {};
  return found->second;
}

// Gives a table indexed by call id, with null for a call without a target. The profile is
// dereferenced unchecked, so callers test it for null first. `on_pool` matters only to the call
// that does the filling; later ones get the finished table.
const std::string* const* ProjectQueries::call_targets(bool on_pool) const {
  std::call_once(targets_once_, [&] {
    const auto& calls = names_->call_sites;
    const knowledge::KnowledgeProfile& profile = *profile_;
    // The slots start out uninitialised, so the fill has to write every one, including null for a
    // call without a target.
    targets_ = std::make_unique_for_overwrite<const std::string*[]>(calls.size());
    const auto fill = [&](std::size_t i) {
      const auto name = call_target_name(profile, *index_, calls[i]);
      const std::string* target = nullptr;
      if (name) {
        // `name` is a local string that dies with this call, so the table keeps the address of the
        // equal key in the profile's map instead.
        const auto symbol = profile.symbols.find(*name);
        VESK_ASSERT(symbol != profile.symbols.end(), "a found profile name is one of its symbols");
        target = &symbol->first;
      }
      // Each index writes its own slot alone, which lets the items run in parallel without a lock.
      targets_[i] = target;
    };
    // On the pool before the readers start: a worker waiting for the fill takes up only its
    // items, and no reader that would wait on this same table. A reader that asks first fills
    // it alone.
    if (on_pool) {
      util::parallel_for(calls.size(), fill);
    } else {
      for (std::size_t i = 0; i < calls.size(); ++i) fill(i);
    }
  });
  return targets_.get();
}

// Does nothing if a reader's question has already filled the table.
void ProjectQueries::fill_call_targets() const {
  if (profile_ != nullptr) call_targets(true);
}

const index::ClassInfo* ProjectQueries::project_class(std::string_view qualified_name) const {
  const auto found = index_->classes.find(qualified_name);
  return found != index_->classes.end() ? &found->second : nullptr;
}

const TextMap<index::ClassInfo>& ProjectQueries::project_classes() const { return index_->classes; }

const index::ClassInfo* ProjectQueries::class_at(std::string_view qualified_name,
                                                 source::FileId file, std::uint32_t start) const {
  return index_->class_at(qualified_name, file, start);
}

TextSet ProjectQueries::find_method(std::string_view class_name, std::string_view method) const {
  return index_->find_method(class_name, method);
}

bool ProjectQueries::constructs_through_new(std::string_view class_name) const {
  return index_->constructs_through_new(class_name);
}

bool ProjectQueries::is_project_module(std::string_view name) const {
  return index_->module_names.contains(name);
}

const names::Binding* ProjectQueries::definition(std::string_view qualified_name) const {
  const auto found = index_->definitions.find(qualified_name);
  return found != index_->definitions.end() ? &found->second : nullptr;
}

bool ProjectQueries::is_project_function(std::string_view qualified_name) const {
  return index_->functions.contains(qualified_name);
}

std::optional<std::string_view> ProjectQueries::call_target(const names::CallSite& call) const {
  if (profile_ == nullptr) return std::nullopt;
  // `id_of` asserts that the call is one of the resolution's records before its position is used
  // as an index.
  const std::string* target = call_targets(false)[id_of(call)];
  if (target == nullptr) return std::nullopt;
  return std::string_view(*target);
}

const names::CallUses& ProjectQueries::call_uses() const { return names_->call_uses; }

const names::ModuleNames* ProjectQueries::module_names(source::FileId file) const {
  const auto found = names_->names_by_file.find(file);
  return found == names_->names_by_file.end() ? nullptr : &found->second;
}

std::optional<ProfileSymbol> ProjectQueries::profile_symbol(
    std::string_view qualified_name) const {
  if (profile_ == nullptr) return std::nullopt;
  const auto it = profile_->symbols.find(qualified_name);
  if (it == profile_->symbols.end()) return std::nullopt;
  // The name returned views the map's key and not the argument, so it stays valid after the
  // caller's text is gone.
  return ProfileSymbol{it->first, &it->second};
}

std::optional<ProfileSymbol> ProjectQueries::unique_profile_symbol(
    const names::CallSite& call) const {
  const auto& candidates = call.callee.candidates;
  // Two candidates give none even if they would lead to the same symbol; `method_target` and
  // `call_target` are the ones that compare what candidates reach.
  if (candidates.size() != 1) return std::nullopt;
  return profile_symbol(*candidates.begin());
}

std::optional<MethodTarget> ProjectQueries::method_target(const names::CallSite& call) const {
  const auto& candidates = call.callee.candidates;
  if (profile_ == nullptr || candidates.empty()) return std::nullopt;
  std::optional<MethodTarget> kept;
  for (const std::string_view candidate : candidates) {
    auto found = method_of(*profile_, candidate);
    if (!found) return std::nullopt;
    if (!kept) {
      kept = std::move(found);
    } else if (kept->name != found->name) {
      return std::nullopt;
    }
  }
  return kept;
}

std::optional<knowledge::SymbolMatch> ProjectQueries::lookup_export(
    std::string_view exported_name) const {
  if (profile_ == nullptr) return std::nullopt;
  return profile_->lookup_export(exported_name);
}

std::vector<ProfileSymbol> ProjectQueries::renderer_contract_symbols() const {
  std::vector<ProfileSymbol> symbols;
  if (profile_ == nullptr) return symbols;
  for (const auto& [name, entry] : profile_->symbols) {
    if (entry.renderer) symbols.push_back(ProfileSymbol{name, &entry});
  }
  return symbols;
}

const knowledge::ForkCapabilities* ProjectQueries::fork_capabilities() const {
  if (profile_ == nullptr || !profile_->fork_capabilities) return nullptr;
  // Points at the value held inside the profile's optional, so nothing is copied and the pointer
  // lasts as long as the profile.
  return &*profile_->fork_capabilities;
}

const knowledge::TexParallelCompile* ProjectQueries::tex_parallel_compile() const {
  return profile_ != nullptr ? profile_->tex_parallel_compile() : nullptr;
}

const std::optional<knowledge::SymbolMatch>& ProjectQueries::resolve_symbol(
    std::string_view name) const {
  return remembered(resolutions_, name, &knowledge::KnowledgeProfile::resolve_symbol);
}

const std::optional<knowledge::SymbolMatch>& ProjectQueries::find_symbol(
    std::string_view name) const {
  // Kept in a map apart from `resolve_symbol`'s, since the two searches can answer differently for
  // the same name.
  return remembered(findings_, name, &knowledge::KnowledgeProfile::find_symbol);
}

// Looks the name up in `matches`, and on a miss runs the given profile search and stores its
// answer. A search that found nothing is stored too, as an empty optional, so it is not repeated.
const std::optional<knowledge::SymbolMatch>& ProjectQueries::remembered(
    Matches& matches, std::string_view name,
    std::optional<knowledge::SymbolMatch> (knowledge::KnowledgeProfile::*look_up)(
        std::string_view) const) const {
  VESK_ASSERT(profile_ != nullptr, "a profile resolution is asked with a profile");
  {
    const std::lock_guard lock(matches_mutex_);
    // The caller reads this reference after the lock is released. That holds because entries are
    // never changed or erased, and an `unordered_map` keeps its elements in place when it grows.
    if (const auto found = matches.find(name); found != matches.end()) return found->second;
  }
  // Worked out without the lock, which other readers need meanwhile; a name two threads both
  // work out keeps the first answer, the same as the second.
  std::optional<knowledge::SymbolMatch> answer = (profile_->*look_up)(name);
  const std::lock_guard lock(matches_mutex_);
  // If another thread stored the name in the meantime, `try_emplace` leaves that entry alone and
  // returns it, so references already handed out stay good.
  return matches.try_emplace(std::string(name), std::move(answer)).first->second;
}

}  // namespace vesk::frontend
