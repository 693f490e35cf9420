/*
 * Builds the risk entries and the coverage section from analyzed scenes, call sites and JSON
 * values. Risks go into a table the caller passes in: register_scene_run_risks adds those of one
 * scene's plays, animations and updaters, register_call_record_risks those of one call. Frontiers,
 * which mark where knowledge ends, start with the table coverage_frontiers returns, and
 * collect_value_frontiers adds the gaps it finds inside a value. write_coverage drains such a
 * table, so the gaps must be in before it runs. Both halves share is_unresolved_call and
 * render_order_gap, so that a risk and its frontier rest on the same test.
 */
#include "static_facts/sections.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "frontend/features.hpp"
#include "knowledge/api_facts.hpp"
#include "semantic/heap/display_list.hpp"
#include "semantic/heap/membership.hpp"
#include "source/source_file.hpp"
#include "static_facts/orders.hpp"
#include "static_facts/records.hpp"
#include "util/invariant.hpp"

namespace vesk::static_facts {

namespace {

using frontend::names::CallSite;
using semantic::heap::RenderOrderReason;

// A call with one of these exact names is not reported as unresolved when it has no candidates.
// The array size must follow the list: too small does not compile, too large adds empty names.
constexpr std::array<std::string_view, 18> kBuiltins = {
    "abs", "all", "any",  "int",  "len",  "max",   "min",   "set",   "str",
    "sum", "zip", "bool", "dict", "list", "float", "range", "tuple", "enumerate"};

// Needs callee_path to be set. Parts a, b and c give a.b.c.
std::string joined_path(const CallSite& call) {
  std::string out;
  for (std::string_view part : *call.callee_path) {
    if (!out.empty()) out += '.';
    out += part;
  }
  return out;
}

AllocationSite call_site(const CallSite& call) {
  return AllocationSite{call.file, call.range.start, call.range.end};
}

// The scenes of the call's enclosing class: those whose class statement holds the call when one
// does (one name may have several statements), else every scene of the name.
IdList scene_ids_by_class(const StaticFactsContext& context, const CallSite& call) {
  IdList out;
  if (!call.enclosing_class) return out;
  const std::string_view class_name = *call.enclosing_class;
  // The second pass, which drops the position test, runs only if the first found nothing. With two
  // classes of one name, a call inside one of them thus relates to the scenes of that statement
  // alone.
  for (const bool holding : {true, false}) {
    for (std::size_t i = 0; i < context.scene_count(); ++i) {
      const auto& scene = context.scenes[i];
      if (scene.class_name != class_name) continue;
      const AllocationSite& site = scene.definition_site;
      // The range is half-open: for a class at 100 to 300, a call starting at 100 is inside and
      // one starting at 300 is not.
      if (holding && !(site.file == call.file && site.start <= call.range.start &&
                       call.range.start < site.end))
        continue;
      out.push_back(context.scene_ids[i].scene_id);
    }
    if (!out.empty()) break;
  }
  return out;
}

// The render order reason of a play, if its membership or draw order is unknown.
std::optional<RenderOrderReason> render_order_gap(semantic::heap::PlayMemberships& memberships,
                                                  const PlayRecord& play) {
  const auto membership = memberships.at(play);
  // Has to be tested before known() is dereferenced below; a membership gap therefore wins over a
  // draw order gap.
  if (const auto* reason = membership.reason()) return *reason;
  const auto display = semantic::heap::cairo_display_list(*membership.known());
  if (const auto* reason = display.reason()) return *reason;
  return std::nullopt;
}

bool starts_with_any(std::string_view name, std::initializer_list<std::string_view> prefixes) {
  for (std::string_view p : prefixes) {
    if (name.starts_with(p)) return true;
  }
  return false;
}

json::Array one(json::Value v) {
  json::Array a;
  a.push_back(std::move(v));
  return a;
}

}  // namespace

IdList applicable_profile_names(const config::Config& config) {
  IdList names;
  for (const auto& profile : config.active_profiles) names.push_back(profile.name);
  sorted_set(names);
  return names;
}

void register_scene_run_risks(EntityTable& risks, const StaticFactsContext& context,
                              const SceneAnalysis& scene, const SceneEntityIds& ids,
                              const IdList& profiles) {
  const std::string& snapshot = context.snapshot_id;
  // Callers rule out No first, so "possible" stands here for the undecided state alone.
  const auto certainty = [](TriState t) { return t == TriState::Yes ? "certain" : "possible"; };
  // One instance serves all plays of the scene; it is built over this scene and is not meant for
  // the plays of another.
  semantic::heap::PlayMemberships memberships(scene);
  for (std::size_t p = 0; p < scene.plays.size(); ++p) {
    const PlayRecord& play = scene.plays[p];
    // The ID lists run parallel to the plays and their animations; at() throws if ids is shorter
    // than the scene.
    const std::string& play_id = ids.play_ids.at(p);
    const json::Value anchor = context.anchor(play.site);
    const auto play_risk = [&](std::string_view kind, std::string_view word) {
      add_risk(risks, snapshot, kind, word, anchor, IdList{play_id}, profiles);
    };
    if (play.dynamic != TriState::No) play_risk("dynamic-wait", certainty(play.dynamic));
    if (play.has_stop_condition) play_risk("stop-condition", "certain");
    if (const TriState active = active_updaters(scene, play); active != TriState::No) {
      play_risk("active-updater", certainty(active));
    }
    // This risk relates to the play as a whole, while the same kind below relates to a single
    // animation.
    if (play.star_args) play_risk("unknown-animation-target", "possible");
    for (std::size_t j = 0; j < play.animations.size(); ++j) {
      const auto& animation = play.animations[j];
      const std::string& animation_id = ids.animation_ids.at(p).at(j);
      const json::Value animation_anchor = context.anchor(animation.site);
      const auto animation_risk = [&](std::string_view kind, std::string_view word) {
        add_risk(risks, snapshot, kind, word, animation_anchor, IdList{animation_id}, profiles);
      };
      // An incomplete target set is enough for the risk, while coverage_frontiers adds its
      // frontier only when the state or the targets are absent.
      if (!animation.state || animation.state->targets.empty() || !targets_known(animation)) {
        animation_risk("unknown-animation-target", "possible");
      }
      if (animation.channels_exact != TriState::Yes) {
        animation_risk("unknown-write-channel", "possible");
      }
      if (animation.state &&
          animation.state->write_channels.contains(semantic::summaries::Channel::CameraState)) {
        animation_risk("camera-mutation", "certain");
      }
    }
    if (render_order_gap(memberships, play)) play_risk("unknown-render-order", "possible");
  }
  for (std::size_t k = 0; k < scene.updaters.size(); ++k) {
    // A registration is related to every play of its scene, whether or not it is active there; the
    // loop above judges activity play by play.
    IdList related = ids.play_ids;
    related.push_back(ids.updater_ids.at(k));
    add_risk(risks, snapshot, "active-updater", "possible", context.anchor(scene.updaters[k].site),
             std::move(related), profiles);
  }
}

// Candidates settle the matter first, then a missing path, which joined_path could not read.
// Without candidates, len passes as a builtin but a.len does not, as the whole dotted name is
// compared.
bool is_unresolved_call(const CallSite& call) {
  if (!call.callee.candidates.empty()) return false;
  if (!call.callee_path) return true;
  const std::string name = joined_path(call);
  return std::find(kBuiltins.begin(), kBuiltins.end(), name) == kBuiltins.end();
}

// Candidates hide the path, which is used only when there are none. A path of time and sleep then
// yields time.sleep, which the prefix test for I/O below accepts. The list is empty when both are
// absent.
IdList call_candidate_names(const CallSite& call) {
  if (!call.callee.candidates.empty()) {
    return IdList(call.callee.candidates.begin(), call.callee.candidates.end());
  }
  if (call.callee_path) return {joined_path(call)};
  return {};
}

// The tests are independent, so one call can add several risks, all with the same anchor and
// related scenes. For a call without an enclosing class the related list is empty.
void register_call_record_risks(EntityTable& risks, const StaticFactsContext& context,
                                std::size_t record, const IdList& profiles) {
  const auto& calls = context.names.call_sites;
  const CallSite& call = calls[record];
  const json::Value anchor = context.anchor(call_site(call));
  const IdList related = scene_ids_by_class(context, call);
  const auto risk = [&](std::string_view kind, std::string_view word) {
    add_risk(risks, context.snapshot_id, kind, word, anchor, related, profiles);
  };
  const IdList names = call_candidate_names(call);
  const auto any_name = [&](auto test) { return std::any_of(names.begin(), names.end(), test); };

  if (is_unresolved_call(call)) risk("dynamic-call", "possible");
  if (!names.empty()) {
    if (any_name([](const std::string& n) { return n == knowledge::api::kAlwaysRedraw; })) {
      risk("always-redraw", "certain");
    }
    // Only the ending of the name is compared, so the class in front of the method plays no part
    // in the match.
    if (any_name([](const std::string& n) {
          for (std::string_view m : knowledge::api::kCameraMethods) {
            if (std::string_view(n).ends_with(m)) return true;
          }
          return false;
        })) {
      risk("camera-mutation", "possible");
    }
  }
  // The name open has to match in full; the others are prefixes ending in a dot, so os.getcwd
  // matches and oslike.run does not.
  bool io = any_name([](const std::string& n) {
    return n == "open" ||
           starts_with_any(n, {"os.", "datetime.", "http.", "pathlib.Path.", "requests.", "time.",
                               "socket.", "subprocess.", "urllib.request."});
  });
  // Covers a call whose path is plain open but whose candidates carry other names, since those
  // hide the path in names.
  if (!io && call.callee_path && call.callee_path->size() == 1 &&
      *call.callee_path->begin() == "open") {
    io = true;
  }
  // Handles a method called on the result of another call, as in Path(name).read_text(): the
  // receiver is looked up by index in the same list and must have pathlib.Path among its names.
  // The bounds test has to come before that lookup.
  if (!io && call.chained_method && call.receiver_call < calls.size()) {
    const std::string_view method = *call.chained_method;
    if (method == "open" || method == "read_text" || method == "read_bytes" ||
        method == "write_text" || method == "write_bytes") {
      const IdList receiver = call_candidate_names(calls[call.receiver_call]);
      io = std::find(receiver.begin(), receiver.end(), "pathlib.Path") != receiver.end();
    }
  }
  if (io) risk("external-state-or-io", "possible");
  if (any_name([](const std::string& n) {
        const std::string_view v(n);
        // Seeding is not counted: random.seed yields false here at once, while numpy.random.seed
        // fails the next test and has neither of the color endings.
        if (v.starts_with("random.")) return v != "random.seed";
        if (v.starts_with("numpy.random.") && !v.ends_with(".seed")) return true;
        return v.ends_with(".random_color") || v.ends_with(".random_bright_color");
      })) {
    risk("randomness", "possible");
  }
}

// Walks the value depth first. owner is the id of the nearest enclosing object that has one, or
// what the caller gave, possibly null; it can point into the value, which must not change during
// the walk.
void collect_value_frontiers(const json::Value& value, const std::string* owner,
                             EntityTable& frontiers, const std::string& snapshot_id) {
  if (const json::Array* array = value.as_array()) {
    for (const json::Value& v : *array) collect_value_frontiers(v, owner, frontiers, snapshot_id);
    return;
  }
  const json::Object* obj = value.as_object();
  if (obj == nullptr) return;
  if (const json::Value* id = obj->find("id"); id != nullptr && id->as_string() != nullptr) {
    owner = id->as_string();
  }
  const json::Value* status = obj->find("status");
  const json::Value* reasons = obj->find("reasons");
  // The last condition also guarantees that list.front() below exists.
  if (status != nullptr && status->as_string() != nullptr && *status->as_string() == "unknown" &&
      reasons != nullptr && reasons->as_array() != nullptr && !reasons->as_array()->empty()) {
    const json::Array& list = *reasons->as_array();
    const json::Value* anchor = nullptr;
    IdList related;
    for (const json::Value& reason : list) {
      // The first anchor found stands for the whole gap, while related IDs are gathered from every
      // reason.
      if (anchor == nullptr) anchor = reason.get("anchor");
      if (const json::Value* ids = reason.get("related_entity_ids")) {
        if (const json::Array* a = ids->as_array()) {
          for (const json::Value& v : *a) {
            if (const std::string* s = v.as_string()) related.push_back(*s);
          }
        }
      }
    }
    if (owner != nullptr) related.push_back(*owner);
    // The kind follows the first reason alone; if that has no string kind, null is passed on.
    const json::Value* first_kind = list.front().get("kind");
    const std::string_view kind =
        frontier_reason_name(first_kind != nullptr ? first_kind->as_string() : nullptr);
    // Has to come before the ID is computed, so that the same related IDs in another order give
    // the same frontier.
    sorted_set(related);
    // The same gap is met again in many records: merge into a known frontier without copying
    // what it holds already.
    std::string id = frontier_id(snapshot_id, kind, anchor, related);
    if (json::Value* known = frontiers.find_held(id)) {
      json::Array* stored = known->as_object()->find("reasons")->as_array();
      VESK_ASSERT(stored != nullptr, "frontier reasons are an array");
      // The size is compared so that the table hears of growth only when the union really added a
      // reason.
      const std::size_t before = stored->size();
      unite_reasons(*stored, list);
      if (stored->size() != before) frontiers.grew(list);
    } else {
      add_frontier(frontiers, snapshot_id, kind,
                   anchor != nullptr ? std::optional<json::Value>(*anchor) : std::nullopt,
                   std::move(related), list);
    }
  }
  // Frontier IDs fix all but the reasons, which are kept sorted: the walk order does not matter.
  for (const auto& member : *obj) {
    // Also descends into an object that has just given a frontier, so gaps nested inside it get
    // their own.
    collect_value_frontiers(member.second, owner, frontiers, snapshot_id);
  }
}

EntityTable coverage_frontiers(const StaticFactsContext& context, std::size_t budget) {
  // Entries with equal IDs unite their reasons. Two syntax diagnostics of one file need this: they
  // share kind, anchor and an empty related list, and differ only in the message.
  EntityTable frontiers(EntityTable::Repeat::UniteReasons, budget);
  const std::string& snapshot = context.snapshot_id;
  for (const source::SourceFile& file : context.sources.files) {
    const json::Value anchor = context.anchor(file_start(file.file_id));
    if (!file.module) {
      const std::string_view code = file.encoding == "unknown" ? "decode-error" : "parse-error";
      add_frontier(frontiers, snapshot, "source", anchor, {},
                   one(unknown_reason(code, anchor, std::nullopt, std::nullopt)));
    }
    for (const auto& diagnostic :
         frontend::features::gate_syntax(file, context.config.target_python)) {
      add_frontier(
          frontiers, snapshot, "source", anchor, {},
          one(unknown_reason("unsupported-syntax", anchor, std::nullopt, diagnostic.message)));
    }
  }
  for (const CallSite& call : context.names.call_sites) {
    if (!is_unresolved_call(call)) continue;
    const json::Value anchor = context.anchor(call_site(call));
    const IdList related = scene_ids_by_class(context, call);
    add_frontier(frontiers, snapshot, "call-resolution", anchor, related,
                 one(unknown_reason("dynamic-call-target", anchor, related, std::nullopt)));
  }
  for (const auto& fallback : context.inline_fallbacks) {
    const json::Value anchor = context.anchor(fallback.site);
    // The callee is part of the reason only. Two fallbacks at one site for different callees
    // therefore share a frontier and differ in their reasons.
    add_frontier(frontiers, snapshot, "helper-expansion", anchor, {},
                 one(unknown_reason(util::enum_name(fallback.reason), anchor, std::nullopt,
                                    fallback.callee)));
  }
  for (std::size_t i = 0; i < context.scene_count(); ++i) {
    const SceneAnalysis& scene = context.scenes[i];
    const SceneEntityIds& ids = context.scene_ids[i];
    if (scene.mro_incomplete) {
      const json::Value anchor = context.anchor(scene.definition_site);
      add_frontier(frontiers, snapshot, "name-resolution", anchor, IdList{ids.scene_id},
                   one(unknown_reason("unavailable-definition", anchor, IdList{ids.scene_id},
                                      std::nullopt)));
    }
    semantic::heap::PlayMemberships memberships(scene);
    for (std::size_t p = 0; p < scene.plays.size(); ++p) {
      const PlayRecord& play = scene.plays[p];
      const std::string& play_id = ids.play_ids.at(p);
      // Asks the same question as the unknown-render-order risk but keeps the answer, whose code
      // and text go into the frontier.
      if (const auto gap = render_order_gap(memberships, play)) {
        const json::Value anchor = context.anchor(play.site);
        add_frontier(frontiers, snapshot, "render-order", anchor, IdList{play_id},
                     one(unknown_reason(render_order_code(gap->code), anchor, IdList{play_id},
                                        std::string(gap->display_text()))));
      }
      for (std::size_t j = 0; j < play.animations.size(); ++j) {
        const auto& animation = play.animations[j];
        const std::string& animation_id = ids.animation_ids.at(p).at(j);
        const json::Value anchor = context.anchor(animation.site);
        if (!animation.state || animation.state->targets.empty()) {
          add_frontier(frontiers, snapshot, "animation-target", anchor, IdList{animation_id},
                       one(unknown_reason("unknown-animation-target", anchor, IdList{animation_id},
                                          std::nullopt)));
        }
        if (animation.channels_exact != TriState::Yes) {
          add_frontier(frontiers, snapshot, "write-channel", anchor, IdList{animation_id},
                       one(unknown_reason("unknown-write-channel", anchor, IdList{animation_id},
                                          std::nullopt)));
        }
      }
    }
  }
  return frontiers;
}

// A false result leaves the array and the object open, so the output is unfinished and the caller
// has to heed it.
bool write_coverage(json::Writer& writer, util::TextStream& stream, EntityTable& frontiers) {
  writer.begin_object();
  // Must be decided before the drain, which hands the entries out.
  writer.key("completeness").string(frontiers.empty() ? "complete" : "partial");
  writer.key("frontiers").begin_array();
  // The stream gets a turn after each frontier, and its result goes back to drain, so that a
  // failing stream can end the loop.
  const bool ok = frontiers.drain([&](const json::Value& frontier) {
    writer.value(frontier, json::KeyOrder::Sorted);
    return stream.pump();
  });
  if (!ok) return false;
  writer.end_array();
  writer.end_object();
  return true;
}

}  // namespace vesk::static_facts
