#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "analysis/project_analysis.hpp"
#include "frontend/names/name_walkers.hpp"
#include "knowledge/api_facts.hpp"
#include "python/walkers.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/lifecycle.hpp"
#include "rules/lifecycle/ownership.hpp"
#include "rules/scene_questions.hpp"
#include "source/source_file.hpp"
#include "util/unicode.hpp"

namespace vesk::rules::lifecycle {
namespace {

using semantic::heap::AllocationSite;
using semantic::heap::Presence;
using semantic::heap::TriState;
using Key = std::tuple<source::FileId, std::uint32_t, std::uint32_t, source::FileId, std::uint32_t,
                       std::uint32_t>;
// A finding's place and the registration line its message names: objects made at several sites
// by one registering line (a helper, a base and a subclass run) would say the same thing twice.
using MessageKey = std::tuple<source::FileId, std::uint32_t, std::uint32_t, std::size_t>;

// A finding of one scene with what it is about: a play and the registered object, and the play
// and the registration line. Scenes sharing a helper find it again: it is reported once.
struct Found {
  Key key;
  MessageKey said;
  Diagnostic finding;
};
using Part = std::vector<Found>;
Part scene_part(const SceneContext& alone);
std::vector<Diagnostic> report(const ReportStepContext& context,
                               std::span<const Part* const> parts);

constexpr std::string_view kCapabilities[] = {"lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLC111",
    .title = "Updater-bearing object is in neither the scene family nor an animation",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::Medium,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_in_parts<Part, scene_part, report>,
};

// The plain name an updater was registered on, when the registration is `name.add_updater(...)`.
std::optional<std::string_view> receiver_name(std::string_view registration) {
  const std::size_t at = registration.find("." + std::string(knowledge::api::kAddUpdaterMethod));
  const std::string_view receiver =
      at == std::string_view::npos ? registration : registration.substr(0, at);
  if (receiver.empty() || (receiver.front() >= '0' && receiver.front() <= '9') ||
      !util::is_valid_utf8(receiver)) {
    return std::nullopt;
  }
  for (const char32_t c : util::Utf8View(receiver)) {
    if (c != '_' && !util::is_letter(c) && !util::is_numeric(c)) return std::nullopt;
  }
  return receiver;
}

namespace py = python;

// One level of the way from a function's body down to a statement: the statement list and the
// statement's place in it.
struct Level {
  const py::NodeList<py::Stmt>* list = nullptr;
  std::size_t index = 0;

  const py::Stmt& statement() const { return *(*list)[index]; }
};

bool same_range(const py::Node& node, const AllocationSite& site) {
  return node.start == site.start && node.end == site.end;
}

// The way from the body of `function` down to the statement with the site's range, outermost
// first; empty when the function does not hold it (nested definitions are not entered).
std::vector<Level> path_to(const py::FunctionDef& function, const AllocationSite& statement) {
  std::vector<Level> path;
  const py::NodeList<py::Stmt>* list = &function.body;
  while (list != nullptr) {
    // The statements of a list follow each other: the one that may hold the site is the last
    // that starts at or before it.
    const auto after = std::upper_bound(
        list->begin(), list->end(), statement.start,
        [](std::uint32_t start, const py::Stmt* candidate) { return start < candidate->start; });
    if (after == list->begin()) return {};
    const std::size_t i = static_cast<std::size_t>(after - list->begin()) - 1;
    const py::Stmt& candidate = *(*list)[i];
    if (candidate.end < statement.end) return {};
    path.push_back({list, i});
    if (same_range(candidate, statement)) return path;
    const py::NodeList<py::Stmt>* inner = nullptr;
    util::for_each_nested_list(candidate, [&](const py::NodeList<py::Stmt>& nested) {
      if (inner == nullptr && !nested.empty() && nested.front()->start <= statement.start &&
          nested.back()->end >= statement.end) {
        inner = &nested;
      }
    });
    if (inner == nullptr) return {};
    list = inner;
  }
  return {};
}

const py::FunctionDef* find_function(const py::Module& module, const AllocationSite& site) {
  const py::FunctionDef* found = nullptr;
  util::walk_statements(module.body, [&](const py::Stmt& statement) {
    const auto* function = py::node_as<py::FunctionDef>(&statement);
    if (function != nullptr && same_range(*function, site)) found = function;
  });
  return found;
}

bool is_branching(const py::Stmt& statement) {
  return py::node_as<py::If>(&statement) != nullptr ||
         py::node_as<py::Match>(&statement) != nullptr ||
         py::node_as<py::Try>(&statement) != nullptr;
}

bool has_named_expression(const py::Stmt& statement) {
  bool found = false;
  for (const py::Expr* expression : util::statement_expressions(statement)) {
    util::walk_expression(*expression, [&](const py::Expr& e) {
      if (py::node_as<py::NamedExpr>(&e) != nullptr) found = true;
    });
  }
  return found;
}

// The plain name the rendering call is made on (`scene` in `scene.wait(1)`), when the call is
// written so inside the statement.
std::optional<std::string_view> call_receiver(const py::Stmt& statement,
                                              const AllocationSite& call_site) {
  std::optional<std::string_view> receiver;
  for (const py::Expr* expression : util::statement_expressions(statement)) {
    util::walk_expression(*expression, [&](const py::Expr& e) {
      const auto* call = py::node_as<py::Call>(&e);
      if (call == nullptr || !same_range(*call, call_site)) return;
      const auto* attribute = py::node_as<py::Attribute>(call->func);
      const auto* name = attribute != nullptr ? py::node_as<py::Name>(attribute->value) : nullptr;
      if (name != nullptr) receiver = name->id;
    });
  }
  return receiver;
}

// What the fixes read of each function once: its definition and the names its body binds.
struct FunctionFacts {
  const py::FunctionDef* function = nullptr;
  frontend::TextSet rebound;
};
using FunctionCache = std::map<AllocationSite, FunctionFacts>;

// `scene.add(x)` before the statement, on the receiver the rendering call is made on, where it
// runs on every path the finding speaks for: before the outermost `if`, `match` or `try` of the
// function that holds the statement. Only when `x` holds the registered object there, and the
// receiver names the scene all through the function.
std::optional<Fix> add_fix(const source::SourceFile& file, FunctionCache& functions,
                           const semantic::interpreter::SceneAnalysis& scene,
                           const semantic::interpreter::UpdaterRegistration& registration,
                           std::size_t entry_snapshot,
                           const semantic::interpreter::PlayRecord& play) {
  const semantic::interpreter::StateSnapshot& snapshot = scene.snapshots[entry_snapshot];
  const AllocationSite& statement = snapshot.site;
  // The function is looked up in the play's file: a cached lookup holds for one file only.
  if (registration.site.file != statement.file || play.site.file != statement.file ||
      !file.module || !file.module->module())
    return std::nullopt;
  const auto receiver = receiver_name(file.slice(registration.site.start, registration.site.end));
  if (!receiver) return std::nullopt;
  auto [cached, fresh] = functions.try_emplace(snapshot.function_site);
  FunctionFacts& facts = cached->second;
  if (fresh) {
    facts.function = find_function(*file.module->module(), snapshot.function_site);
    if (facts.function != nullptr)
      frontend::names::collect_bound_names(facts.function->body, facts.rebound);
  }
  const py::FunctionDef* function = facts.function;
  if (function == nullptr) return std::nullopt;
  const std::vector<Level> path = path_to(*function, statement);
  if (path.empty()) return std::nullopt;
  const auto scene_name = call_receiver(path.back().statement(), play.site);
  if (!scene_name) return std::nullopt;
  if (facts.rebound.contains(std::string(*scene_name))) return std::nullopt;

  std::size_t anchor = path.size() - 1;
  for (std::size_t level = 0; level + 1 < path.size(); ++level) {
    if (is_branching(path[level].statement())) {
      anchor = level;
      break;
    }
  }
  // The names in force before the anchor: those after the statement itself when it binds
  // nothing, else those after the simple statement just before the anchor, in the same run. An
  // anchor that opens a block moves out to the statement that holds the block.
  const semantic::interpreter::StateSnapshot* before = nullptr;
  const py::Stmt* statement_node = &path.back().statement();
  if (anchor + 1 == path.size() && py::node_as<py::ExprStmt>(statement_node) != nullptr &&
      !has_named_expression(*statement_node)) {
    before = &snapshot;
  } else {
    while (anchor > 0 && path[anchor].index == 0) --anchor;
  }
  const py::Stmt& anchored = path[anchor].statement();
  if (before == nullptr && path[anchor].index > 0) {
    const py::Stmt& previous = *(*path[anchor].list)[path[anchor].index - 1];
    bool compound = py::node_as<py::FunctionDef>(&previous) != nullptr ||
                    py::node_as<py::ClassDef>(&previous) != nullptr;
    util::for_each_nested_list(previous, [&](const py::NodeList<py::Stmt>&) { compound = true; });
    if (compound) return std::nullopt;
    // Back from the statement, over what ran inside the anchor, to the function's snapshot
    // just before it.
    for (std::size_t i = entry_snapshot; i-- > 0;) {
      const auto& candidate = scene.snapshots[i];
      if (!(candidate.function_site == snapshot.function_site) ||
          (candidate.site.file == statement.file && anchored.start <= candidate.site.start &&
           candidate.site.end <= anchored.end))
        continue;
      if (candidate.site.file == statement.file && same_range(previous, candidate.site))
        before = &candidate;
      break;
    }
  }
  if (before == nullptr) return std::nullopt;
  const semantic::heap::ObjectId* bound = before->bound_objects.find(std::string(*receiver));
  if (bound == nullptr ||
      semantic::heap::ObjectId::may_alias(*bound, before->heap.canonical_id(*registration.target)) !=
          TriState::Yes)
    return std::nullopt;

  const std::string_view ahead = file.slice(0, anchored.start);
  const std::size_t line_end = ahead.find_last_of("\r\n");
  const std::string_view indentation =
      line_end == std::string_view::npos ? ahead : ahead.substr(line_end + 1);
  if (indentation.find_first_not_of(" \t") != std::string_view::npos) return std::nullopt;
  // The line break the file uses before the anchor's line.
  std::string_view line_break = "\n";
  if (line_end != std::string_view::npos && ahead[line_end] == '\r') line_break = "\r";
  if (line_end != std::string_view::npos && line_end > 0 && ahead[line_end] == '\n' &&
      ahead[line_end - 1] == '\r')
    line_break = "\r\n";
  const std::string text = fmt::format("{}.add({})", *scene_name, *receiver);
  const source::SourcePosition at = file.position_at(anchored.start);
  return Fix{
      Applicability::Unsafe,
      fmt::format("Insert `{}` before this statement", text),
      {TextEdit{
          file.display_path, {at, at}, fmt::format("{}{}{}", text, line_break, indentation)}}};
}

// A finding whose play and object an earlier one of the scene names is dropped here; one whose
// message repeats is kept, since the report may drop the earlier one first.
Part scene_part(const SceneContext& alone) {
  Part out;
  const auto& scene = alone.scene();
  if (!scene.scene_methods_known) return out;
  std::set<Key> seen;
  FunctionCache functions;
  std::vector<semantic::heap::ObjectId> targets;
  for (const auto& registration : scene.updaters) {
    if (registration.target && registration.certainty == Presence::Present)
      targets.push_back(*registration.target);
  }
  // A copy made once the updater was registered carries it: where the copy is shown or
  // animated the updater runs there, and the original is the copy's template, not dead weight.
  const auto copies = ownership::copies_of(scene, targets);
  std::vector<semantic::heap::ObjectId> watched = targets;
  for (const auto& [copy, original] : copies) watched.push_back(copy);
  const auto reports = ownership::updater_host_reports(scene, watched, alone.queries());
  std::map<semantic::heap::ObjectId, semantic::heap::UpdaterSet> run_on_copies;
  for (const auto& [copy, original] : copies) {
    auto& carried = run_on_copies[original];
    carried = semantic::heap::UpdaterSet::unite(carried, reports.at(copy).shown_with);
  }
  // The registration a report names: of the updaters the object still carries there, each put
  // there by the last registration of it before the play; the earliest of those that ran on
  // every path. One that `remove_updater` took off is not the one that never runs, and where
  // only registrations on some paths are left the object may carry no updater at all.
  const auto named_registration =
      [&](const semantic::heap::ObjectId& target,
          const ownership::HostReport& host) -> std::optional<AllocationSite> {
    const auto* object = scene.snapshots[host.snapshot].heap.get(target);
    if (object == nullptr) return std::nullopt;
    std::map<semantic::summaries::UpdaterFact, std::size_t> last;
    for (const std::size_t i :
         scene_questions::registrations_before(scene, scene.plays[host.play])) {
      const auto& registered = std::get<semantic::interpreter::SceneEffect::RegisterUpdater>(
          scene.events[i].effect.value);
      if (registered.target == target && object->updaters.contains(registered.updater))
        last.insert_or_assign(registered.updater, i);
    }
    std::optional<std::size_t> earliest;
    for (const auto& [fact, i] : last) {
      if (scene.events[i].certainty == Presence::Present && (!earliest || i < *earliest))
        earliest = i;
    }
    if (!earliest) return std::nullopt;
    return scene.events[*earliest].site;
  };
  std::map<semantic::heap::ObjectId, std::vector<std::optional<AllocationSite>>> named;
  for (const auto& [target, found] : reports) {
    auto& sites = named[target];
    for (const ownership::HostReport& host : found.reports)
      sites.push_back(named_registration(target, host));
  }
  for (const auto& registration : scene.updaters) {
    if (!registration.target || registration.certainty != Presence::Present) continue;
    if (const auto copied = run_on_copies.find(*registration.target);
        copied != run_on_copies.end() && copied->second.contains(registration.updater))
      continue;
    const auto& found = reports.at(*registration.target).reports;
    for (std::size_t r = 0; r < found.size(); ++r) {
      const ownership::HostReport& host = found[r];
      if (named.at(*registration.target)[r] != registration.site) continue;
      const semantic::interpreter::PlayRecord* play = &scene.plays[host.play];
      const AllocationSite& target = registration.target->site;
      const Key key{play->site.file, play->site.start, play->site.end,
                    target.file,     target.start,     target.end};
      if (!seen.insert(key).second) continue;
      const source::SourceFile& file = alone.sources.file(play->site.file);
      const source::SourceFile& registered = alone.sources.file(registration.site.file);
      const std::size_t line = registered.position_at(registration.site.start).line;
      util::json::Object evidence;
      evidence.insert_or_assign("scene", scene.class_name);
      evidence.insert_or_assign("registration",
                                fmt::format("{}:{}", registered.display_path, line));
      evidence.insert_or_assign("in_family", "absent");
      evidence.insert_or_assign("animation_target", "absent");
      evidence.insert_or_assign("registration_certainty", "present");
      Diagnostic finding = make_diagnostic(
          kMetadata, alone, file, play->site.start, play->site.end,
          fmt::format("Frames render here while the object whose updater is registered at line "
                      "{} is in neither the scene family nor an animation: the object is "
                      "invisible and its updater never runs. Add it to the scene "
                      "(`self.add(...)`) before rendering, or remove the updater.",
                      line),
          "Manim only invokes a mobject updater while the mobject is reachable from the scene "
          "(`Scene.mobjects` family walk) or owned by an in-flight animation. An updater "
          "registered on an object that is in neither is dead weight: nothing is drawn and the "
          "callback is never called (DESIGN §3.3).",
          std::move(evidence));
      finding.related_locations.push_back(
          RelatedLocation::from_range(alone, registration.site.file, registration.site.start,
                                      registration.site.end, "updater registered here"));
      if (!host.removed_in_run)
        finding.fix = add_fix(file, functions, scene, registration, host.snapshot, *play);
      out.push_back(Found{
          key, {play->site.file, play->site.start, play->site.end, line}, std::move(finding)});
    }
  }
  return out;
}

std::vector<Diagnostic> report(const ReportStepContext&, std::span<const Part* const> parts) {
  std::vector<Diagnostic> out;
  std::set<Key> seen;
  std::set<MessageKey> said;
  for (const Part* part : parts) {
    for (const Found& found : *part) {
      if (!seen.insert(found.key).second || !said.insert(found.said).second) continue;
      out.push_back(found.finding);
    }
  }
  return out;
}

}  // namespace

const RuleMetadata& Mlc111::metadata() const { return kMetadata; }

}  // namespace vesk::rules::lifecycle
