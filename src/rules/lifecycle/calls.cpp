/*
 * Answers the lifecycle rules' questions about call records: whether a call is a confirmed
 * `Scene.play`, which arguments are positional, and what its candidates stand for. The answers
 * come from the record itself, the project queries or the scene digest, and nothing is changed. In
 * `play_args`, `animate_access` classifies each candidate through `classify_candidate` and gives a
 * kind only when they agree. Where a class or target is not known for certain, these classifiers
 * give no answer rather than a guess.
 */
#include "rules/lifecycle/calls.hpp"

#include <fmt/format.h>

#include <set>

#include "frontend/queries.hpp"
#include "knowledge/api_facts.hpp"
#include "knowledge/symbol_entry.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/membership.hpp"
#include "rules/scene_digest.hpp"
#include "util/unicode.hpp"

namespace vesk::rules::lifecycle {

bool is_method_call(const frontend::names::CallSite& call) {
  using frontend::names::CalleeKind;
  return call.callee.kind == CalleeKind::SelfMethod ||
         call.callee.kind == CalleeKind::InstanceMethod;
}

// A call whose target is not resolved compares unequal to `kScenePlay`, so doubt gives false.
bool is_confirmed_scene_play(const RuleContext& context, const frontend::names::CallSite& call) {
  return context.queries().has_profile() && is_method_call(call) &&
         context.queries().call_target(call) == knowledge::api::kScenePlay;
}

// The count is capped at the list's length: a count of 3 with 2 arguments gives a span of 2. The
// span points into `call`, which must outlive it.
std::span<const frontend::names::CallArgument> positional_arguments(
    const frontend::names::CallSite& call) {
  return {call.arguments.begin(),
          std::min<std::size_t>(call.positional_count, call.arguments.size())};
}

// Several records may share one site, and one of them is enough for true; a site with no record
// gives false. `wait(1)` has one positional argument and passes, while `wait(1, stop)` has two and
// gives true.
bool wait_arguments_unseen(const CheckContext& context,
                           const semantic::heap::AllocationSite& site) {
  const auto& calls = context.queries().calls();
  for (const std::uint32_t record : context.queries().calls_at(site.file, site.start, site.end)) {
    const auto& call = calls[record];
    if (call.positional_count > 1 || call.has_star_args || call.has_star_kwargs) return true;
  }
  return false;
}

util::json::Array candidate_names(const frontend::names::CallSite& call) {
  util::json::Array names;
  for (const std::string_view name : call.callee.candidates) names.emplace_back(name);
  return names;
}

std::vector<std::string> keyword_placeholders(const frontend::names::TextList& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const std::string_view name : names) out.push_back(fmt::format("`{}=...`", name));
  return out;
}

// A name that is not a project class gives false, so library classes never count as open here.
bool is_open_project_class(const frontend::ProjectQueries& queries, std::string_view name) {
  const auto cls = queries.project_classes().find(name);
  return cls != queries.project_classes().end() && !cls->second.ancestors_complete;
}

// Refers into the context's digest, so it must not be kept longer than that.
const std::vector<std::size_t>& modelled_scene_plays(const RuleContext& context) {
  return scene_digest(context).modelled_plays;
}

// Indexed by the enumerator's value: the names must stay in the order of `Channel`, and a new
// channel needs its entry here.
std::string_view channel_name(semantic::summaries::Channel channel) {
  static constexpr std::string_view kNames[] = {"points", "style", "opacity", "membership",
                                                "camera-state"};
  return kNames[static_cast<std::size_t>(channel)];
}

namespace play_args {

// `resolved` is written as a constant, not looked up, so callers confirm the call first, as
// `is_confirmed_scene_play` does.
util::json::Object is_scene_play(const frontend::names::CallSite& call) {
  util::json::Object evidence;
  evidence.insert_or_assign("candidates", candidate_names(call));
  evidence.insert_or_assign("resolved", knowledge::api::kScenePlay);
  return evidence;
}

namespace {

// For `pkg.Square.shift` the owner is `pkg.Square`. A name without a dot has no owner, and any
// answer but a definite yes counts as no.
bool owner_is_mobject(const frontend::ProjectQueries& queries, std::string_view resolved) {
  const auto dot = resolved.rfind('.');
  return dot != std::string_view::npos &&
         queries.is_a(resolved.substr(0, dot), knowledge::ClassCategory::Mobject) ==
             frontend::ClassAnswer::Yes;
}

}  // namespace

bool is_mobject_method(const frontend::ProjectQueries& queries,
                       const knowledge::SymbolMatch& method) {
  return owner_is_mobject(queries, method.name) || method.entry->returns_self.has_value();
}

bool is_fluent_mobject_method(const frontend::ProjectQueries& queries,
                              const knowledge::SymbolMatch& method) {
  // An absent `returns_self` and a false one both fail this comparison, whereas
  // `is_mobject_method` accepts either recorded value.
  return method.entry->returns_self == true && owner_is_mobject(queries, method.name);
}

namespace {

using Kind = ArgumentCallKind;
using knowledge::ClassCategory;

// Gives the kind of one candidate, or none when the name is a method that is not fluent, a class
// not classified for certain, or a class of another category.
std::optional<std::pair<Kind, std::string>> classify_candidate(
    const frontend::ProjectQueries& queries, std::string_view name) {
  // A curated class by its curated name, a name the profile does not curate as a project class
  // through its ancestry.
  std::string_view class_name = name;
  if (const auto& found = queries.resolve_symbol(name)) {
    const std::string_view resolved = found->name;
    if (found->entry->kind == knowledge::SymbolKind::Method) {
      if (!is_fluent_mobject_method(queries, *found)) return std::nullopt;
      return std::pair{Kind::FluentMethod, std::string(resolved)};
    }
    // From here on the curated name stands in for the name as called, so two aliases of one class
    // compare equal in `animate_access`.
    class_name = resolved;
  }
  // Calling a class through a project `__new__` gives what that returns, of any kind.
  if (queries.constructs_through_new(class_name)) return std::nullopt;
  const auto classified = queries.classify_class(class_name);
  if (!classified || !classified->certain) return std::nullopt;
  switch (classified->category) {
    // No name is given, since `animate_access` does not compare the names of animation classes.
    case ClassCategory::Animation: return std::pair{Kind::AnimationClass, std::string()};
    case ClassCategory::Mobject:
    case ClassCategory::VMobject: return std::pair{Kind::MobjectClass, std::string(class_name)};
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<std::pair<ArgumentCallKind, std::string>> animate_access(
    const frontend::ProjectQueries& queries, std::string_view file_text,
    const frontend::names::CallSite& call) {
  using frontend::names::CalleeKind;
  const auto& callee = call.callee_range;
  // The range is checked before `substr` uses it; a range that does not fit the text skips this
  // test and leaves the decision to the candidates.
  if (callee.start <= callee.end && callee.end <= file_text.size() &&
      file_text.substr(callee.start, callee.end - callee.start)
              .find("." + std::string(knowledge::api::kAnimateAttribute)) !=
          std::string_view::npos) {
    return std::nullopt;
  }
  if (call.callee.candidates.empty()) return std::nullopt;
  std::optional<std::string_view> receiver;
  switch (call.callee.kind) {
    case CalleeKind::SelfMethod:
      if (call.enclosing_class) receiver = *call.enclosing_class;
      break;
    case CalleeKind::InstanceMethod: receiver = call.callee.receiver_class.view(); break;
    // These have no receiver, so the open-class test below does not apply to them.
    case CalleeKind::ModuleAttribute:
    case CalleeKind::Direct: break;
    case CalleeKind::Unresolved: return std::nullopt;
  }
  // With a base unknown, the method called may be another than the candidates name.
  if (receiver && is_open_project_class(queries, *receiver)) return std::nullopt;
  std::optional<std::pair<Kind, std::string>> first;
  // One unclassified candidate spoils the whole answer. Two different animation classes agree,
  // since only their kind matters, but two different mobject classes such as `Circle` and `Square`
  // give none.
  for (const std::string_view name : call.callee.candidates) {
    auto kind = classify_candidate(queries, name);
    if (!kind) return std::nullopt;
    if (!first) {
      first = std::move(kind);
      continue;
    }
    if (kind->first != first->first) return std::nullopt;
    if (kind->first != Kind::AnimationClass && kind->second != first->second) return std::nullopt;
  }
  return first;
}

bool is_dotted_identifier(std::string_view text) {
  // Empty text has no dot, so it returns here before `front` and `back` are reached.
  if (text.find('.') == std::string_view::npos || text.front() == '.' || text.back() == '.')
    return false;
  // Validated first, so that the loop below decodes only well-formed text.
  if (!util::is_valid_utf8(text)) return false;
  for (const char32_t c : util::Utf8View(text)) {
    if (c != '_' && c != '.' && !util::is_letter(c) && !util::is_numeric(c)) return false;
  }
  return true;
}

}  // namespace play_args

}  // namespace vesk::rules::lifecycle
