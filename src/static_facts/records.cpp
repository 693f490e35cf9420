/*
 * Builds the JSON records for files, render profiles, scenes, plays, animations, updaters and
 * objects from a scene analysis and the entity IDs already assigned to it. What the analysis
 * settled is written as a known fact; the rest becomes an unknown fact with a reason, an anchor
 * and, where there are some, candidates. Plays, animations and updaters find their IDs by
 * position, so the ID lists must run parallel to the analysis lists. Object records need
 * object_facts first, which walks the scene's snapshots and final heap once and gathers relations
 * and names for all objects.
 */
#include "static_facts/records.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "cost/durations.hpp"
#include "semantic/heap/display_list.hpp"
#include "semantic/heap/membership.hpp"
#include "source/source_file.hpp"
#include "static_facts/orders.hpp"
#include "util/invariant.hpp"

namespace vesk::static_facts {

namespace {

using semantic::heap::Heap;
using semantic::heap::ObjectState;
using semantic::heap::RenderOrderReason;
using semantic::interpreter::PlayAnimation;
using semantic::interpreter::StateSnapshot;

// The texts come out in the order of the ObjectId keys, not in byte order, so a caller that needs
// sorted texts must sort them itself, as scene_record does.
IdList values_of(const std::map<ObjectId, std::string>& objects) {
  IdList out;
  out.reserve(objects.size());
  for (const auto& [id, text] : objects) out.push_back(text);
  return out;
}

IdList channel_names(const util::FlatSet<semantic::summaries::Channel>& channels) {
  IdList out;
  for (const auto channel : channels) out.emplace_back(channel_name(channel));
  return out;
}

std::vector<std::string> play_reasons(const StaticFactsContext& context, const SceneEntityIds& ids,
                                      const PlayRecord& play, PlayField field) {
  const auto it = context.play_reasons.find(PlayReasonKey{ids.scene_id, play.ordinal, field});
  // A field with no recorded reason still gets one, so an unknown fact built from this result does
  // not end up without an explanation.
  if (it == context.play_reasons.end()) return {"unsupported-semantics"};
  return {it->second.begin(), it->second.end()};
}

// ---- membership and render order around a play

json::Value render_order_unknown(const SceneEntityIds& ids, const json::Value& anchor,
                                 const std::string& play_id, const RenderOrderReason& reason) {
  // Nothing can be ruled out without an order, so every object of the scene is offered as a
  // candidate.
  return unknown_with_candidates(values_of(ids.objects), render_order_code(reason.code), anchor,
                                 IdList{play_id}, std::string(reason.display_text()),
                                 "candidate_object_ids");
}

json::Value entries_fact(json::Array entries, bool maybe, const SceneEntityIds& ids,
                         const json::Value& anchor) {
  // Entries arrive in ObjectId order and are put in the order of their entity IDs here. One
  // uncertain entry makes the whole list unknown, but the entries are still passed on, so the
  // reader keeps what was found.
  sort_by_string_member(entries, "object_id");
  if (maybe) {
    return unknown_with_entries(std::move(entries), "unsupported-semantics", anchor,
                                values_of(ids.objects));
  }
  return object({{"status", json::Value("known")}, {"entries", std::move(entries)}});
}

json::Value snapshot_scene_entries(const SceneEntityIds& ids, const StateSnapshot& snapshot,
                                   const json::Value& anchor) {
  json::Array entries;
  bool maybe = false;
  for (const auto& [object_id, entity] : ids.objects) {
    const ObjectState* state = snapshot.heap.get(object_id);
    // An object this snapshot's heap does not hold is left out and does not make the list
    // uncertain.
    if (state == nullptr) continue;
    // Objects surely outside the scene are skipped before the Maybe test, so an uncertain
    // foreground on one of them cannot turn the list unknown. With scene_root No and scene_family
    // Maybe, the object stays in the list and the list becomes unknown.
    if (state->scene_root == TriState::No && state->scene_family == TriState::No) continue;
    maybe = maybe || state->scene_root == TriState::Maybe ||
            state->scene_family == TriState::Maybe || state->foreground == TriState::Maybe;
    entries.push_back(object({{"object_id", json::Value(entity)},
                              {"state", object_scene_state(*state, anchor, entity)}}));
  }
  return entries_fact(std::move(entries), maybe, ids, anchor);
}

bool site_contains(const AllocationSite& outer, std::uint32_t offset) {
  // Both ends count as inside: a site from 10 to 20 contains the offsets 10 and 20 but not 21.
  return outer.start <= offset && offset <= outer.end;
}

// Gives the membership facts and the render order facts of one play. The states before and after
// come from snapshots matched by source position, while the state during the play comes from the
// computed memberships. The position selects both the play and its ID.
std::pair<json::Value, json::Value> play_scene_facts(const StaticFactsContext& context,
                                                     const SceneAnalysis& scene,
                                                     const SceneEntityIds& ids,
                                                     std::size_t position,
                                                     semantic::heap::PlayMemberships& memberships) {
  const PlayRecord& play = scene.plays[position];
  const json::Value anchor = context.anchor(play.site);
  const std::string& play_id = ids.play_ids.at(position);
  const auto missing = [&] {
    return unknown_with_entries({}, "unavailable-definition", anchor, IdList{play_id});
  };

  const StateSnapshot* before = nullptr;
  const StateSnapshot* after = nullptr;
  // The search runs backwards, so the last recorded snapshot that fits wins. One before the play
  // must end by its start and lie in a function around it; one after must enclose the play's own
  // site. For a play at 100 to 120 in a function at 50 to 300, a snapshot at 80 to 95 fits before,
  // one at 100 to 120 fits after, and one at 130 to 140 fits neither.
  for (auto it = scene.snapshots.rbegin(); it != scene.snapshots.rend(); ++it) {
    const StateSnapshot& s = *it;
    if (before == nullptr && s.site.file == play.site.file && s.site.end <= play.site.start &&
        s.function_site.file == play.site.file && site_contains(s.function_site, play.site.start)) {
      before = &s;
    }
    if (after == nullptr && s.site.file == play.site.file && s.site.start <= play.site.start &&
        s.site.end >= play.site.end) {
      after = &s;
    }
    if (before != nullptr && after != nullptr) break;
  }

  json::Value during;
  json::Value order_during;
  const auto membership = memberships.at(play);
  // Without a known membership there is nothing to draw an order from, so both facts about the
  // time during the play carry the same reason code.
  if (const RenderOrderReason* reason = membership.reason()) {
    during = unknown_with_entries({}, render_order_code(reason->code), anchor, IdList{play_id});
    order_during = render_order_unknown(ids, anchor, play_id, *reason);
  } else {
    const auto& known = *membership.known();
    // The family holds more than the members added directly, so a set of the members decides
    // scene_root for each family object. Being listed in the family already settles that fact as
    // present.
    const std::set<ObjectId> roots(known.members.begin(), known.members.end());
    json::Array entries;
    bool maybe = false;
    for (const auto& [object_id, facts] : known.family) {
      const std::string* entity = object_entity_id(ids, object_id);
      // An object without an entity ID in this scene cannot be named in the document, so it is
      // left out here and in the drawn list below.
      if (entity == nullptr) continue;
      maybe = maybe || facts.foreground == TriState::Maybe;
      json::Value state = object({
          {"scene_root", known_presence(roots.contains(object_id))},
          {"family", known_presence(true)},
          {"foreground",
           tri_state_fact(facts.foreground, "unsupported-semantics", anchor, IdList{*entity})},
      });
      entries.push_back(object({{"object_id", json::Value(*entity)}, {"state", std::move(state)}}));
    }
    during = entries_fact(std::move(entries), maybe, ids, anchor);
    // The display list can fail on its own even when the membership is known; the order then
    // becomes unknown while the membership entries stay.
    const auto display = semantic::heap::cairo_display_list(known);
    if (const auto* list = display.entries()) {
      IdList drawn;
      for (const auto& entry : *list) {
        if (const std::string* entity = object_entity_id(ids, entry.object)) {
          drawn.push_back(*entity);
        }
      }
      // The drawn IDs keep the order of the display list. Sorting them would destroy the very fact
      // they state.
      order_during = known_list("object_ids", drawn);
    } else {
      order_during = render_order_unknown(ids, anchor, play_id, *display.reason());
    }
  }

  // An order is worked out only for the time during the play, so one unknown value serves for both
  // before and after.
  const json::Value order_unknown =
      unknown_with_candidates(values_of(ids.objects), "unsupported-semantics", anchor,
                              IdList{play_id}, std::nullopt, "candidate_object_ids");
  json::Value membership_facts = object({
      {"before", before != nullptr ? snapshot_scene_entries(ids, *before, anchor) : missing()},
      {"during", std::move(during)},
      {"after", after != nullptr ? snapshot_scene_entries(ids, *after, anchor) : missing()},
  });
  json::Value render_order = object({
      {"before", order_unknown},
      {"during", std::move(order_during)},
      {"after", order_unknown},
  });
  return {std::move(membership_facts), std::move(render_order)};
}

// ---- relations

ObjectId canonical(const Heap& heap, const ObjectId& id) { return heap.canonical_id(id); }

// Whether two heaps merged the same identities, so that every identity leads to the same one.
bool same_redirects(const Heap& a, const Heap& b) {
  // A false answer costs the callers a full walk but loses nothing, whereas a wrong true answer
  // would make them reuse merged identities that no longer hold.
  return a.redirects.same_root(b.redirects) || (a.redirects.empty() && b.redirects.empty());
}

// The scene's projected objects that a heap's redirects lead to each identity: the identity
// itself, and the identities merged into it.
class MergedIds {
 public:
  // Keeps a reference to ids, which must outlive this object. The lists fit the given heap and any
  // other heap for which same_redirects holds; after a different merge they must be built again.
  MergedIds(const Heap& heap, const SceneEntityIds& ids) : ids_(ids) {
    for (const auto& [from, to] : heap.redirects) {
      if (ids.objects.contains(from)) merged_[heap.canonical_id(from)].push_back(from);
    }
  }
  template <class Each>
  void each(const ObjectId& canonical_id, Each&& f) const {
    // Callers must pass a canonical identity. If A was merged into B and both are projected,
    // asking for B visits B and then A, while asking for A visits A alone.
    if (ids_.objects.contains(canonical_id)) f(canonical_id);
    if (const auto it = merged_.find(canonical_id); it != merged_.end()) {
      for (const ObjectId& id : it->second) f(id);
    }
  }

 private:
  const SceneEntityIds& ids_;
  std::map<ObjectId, std::vector<ObjectId>> merged_;
};

void add_relation(RelationTable& table, const ObjectId& row, std::string_view kind,
                  const ObjectId& related) {
  // Missing rows and kinds are created on the way, and the innermost set absorbs repeats, so the
  // same relation may be added from many snapshots without harm.
  table[row][std::string(kind)].insert(related);
}

}  // namespace

std::string_view render_order_code(RenderOrderReason::Code code) {
  using Code = RenderOrderReason::Code;
  // The same codes explain an unknown membership and an unknown order. A code not listed here
  // falls to the default, so a new one is reported as an unknown render order until it gets its
  // own case.
  switch (code) {
    case Code::SceneConstructorUnknown:
    case Code::NoSceneState:
    case Code::MemberWithoutFacts: return "unavailable-definition";
    case Code::LoopAllocatedMember: return "unknown-cardinality";
    case Code::FamilyCycle: return "unsupported-semantics";
    default: return "unknown-render-order";
  }
}

// ---- files and profiles

json::Value file_record(const source::SourceFile& file, const SourceContext& sources) {
  const FileHashes& hashes = hashes_of(sources.hashes, file.file_id);
  json::Value analysis;
  // A file without a module was not analyzed, and its encoding tells the two causes apart:
  // "unknown" means the text could not be decoded, anything else that it could not be parsed. The
  // reason points to the start of the file, and the hashes and length are written in either case.
  if (file.module) {
    analysis = object({{"status", json::Value("analyzed")}});
  } else {
    const std::string_view kind = file.encoding == "unknown" ? "decode-error" : "parse-error";
    json::Array reasons;
    reasons.push_back(unknown_reason(kind, file_source_anchor(sources, file_start(file.file_id)),
                                     std::nullopt, std::nullopt));
    analysis = object({{"status", json::Value("unknown")}, {"reasons", std::move(reasons)}});
  }
  return object({
      {"path", json::Value(file.display_path)},
      {"raw_content_hash", json::Value(hashes.raw_content_hash)},
      {"decoded_utf8_hash", json::Value(hashes.decoded_utf8_hash)},
      {"encoding", json::Value(file.encoding)},
      {"byte_order_mark", json::Value(file.byte_order_mark)},
      {"newline", json::Value(util::enum_name(file.newline))},
      {"utf8_byte_length", json::Value(static_cast<std::uint64_t>(file.text.size()))},
      {"analysis", std::move(analysis)},
  });
}

std::string profile_config_hash(const config::RenderProfile& profile) {
  std::string text;
  json::Writer writer(text);
  profile.to_json(writer);
  // The text is hashed just as to_json writes it, without going through compact_text, so a change
  // in how the profile is written changes the hash as well.
  return tagged_content_hash(text);
}

json::Value profile_record(const config::RenderProfile& profile) {
  // Every renderer other than Cairo is written as "opengl", so a third one would need its own case
  // here.
  return object({
      {"name", json::Value(profile.name)},
      {"renderer", json::Value(profile.renderer == config::Renderer::Cairo ? "cairo" : "opengl")},
      {"config_hash", json::Value(profile_config_hash(profile))},
  });
}

json::Array render_profiles_json(const std::vector<config::RenderProfile>& profiles) {
  json::Array out;
  out.reserve(profiles.size());
  for (const auto& profile : profiles) out.push_back(profile.serialize_fields());
  return out;
}

// ---- scenes and plays

json::Value scene_record(const StaticFactsContext& context, const SceneAnalysis& scene,
                         const SceneEntityIds& ids) {
  json::Value anchor = context.anchor(scene.definition_site);
  // Built before the record because the anchor is moved into the record below.
  json::Value constructor =
      scene.mro_incomplete ? unknown_fact("unavailable-definition", anchor, IdList{ids.scene_id})
                           : known_yes_no(true);
  // Copies are sorted, not the lists in ids: play_record and updater_record find their IDs by
  // position, and sorting the originals would give plays and updaters each other's IDs.
  IdList objects = values_of(ids.objects);
  IdList plays = ids.play_ids;
  IdList updaters = ids.updater_ids;
  sort_texts(objects);
  sort_texts(plays);
  sort_texts(updaters);
  return object({
      {"constructor_state_complete", std::move(constructor)},
      {"definition_anchor", std::move(anchor)},
      {"id", json::Value(ids.scene_id)},
      {"object_ids", text_array(objects)},
      {"play_ids", text_array(plays)},
      {"qualified_name", json::Value(context.index.readable_name(scene.class_name))},
      {"updater_ids", text_array(updaters)},
  });
}

// Combines what the play itself says with the scene facts around it. The position must be valid
// for the plays, their IDs and their animation ID lists alike, while recorded reasons are looked
// up by the play's own ordinal.
json::Value play_record(const StaticFactsContext& context, const SceneAnalysis& scene,
                        const SceneEntityIds& ids, std::size_t position,
                        semantic::heap::PlayMemberships& memberships) {
  const PlayRecord& play = scene.plays[position];
  const json::Value anchor = context.anchor(play.site);
  const std::string& play_id = ids.play_ids.at(position);
  const IdList related{play_id};
  const auto reasons = [&](PlayField field) { return play_reasons(context, ids, play, field); };

  json::Value certainty;
  // Only Maybe needs reasons. Present and absent are both known facts, so a play that surely does
  // not run is still recorded, with a known certainty.
  if (play.certainty == Presence::Maybe) {
    certainty = unknown_fact_for_kinds(reasons(PlayField::ExecutionCertainty), anchor, related);
  } else {
    certainty = known_presence(play.certainty == Presence::Present);
  }
  json::Value complete =
      play.star_args
          ? unknown_fact_for_kinds(reasons(PlayField::AnimationArgumentsComplete), anchor, related)
          : known_yes_no(true);
  json::Array helper_path;
  // At most 32 call sites are written, taken from the front of the path: a path of 40 gives the
  // first 32, and a shorter one is written whole.
  const std::size_t depth = std::min<std::size_t>(play.helper_call_path.size(), 32);
  for (std::size_t i = 0; i < depth; ++i) {
    helper_path.push_back(context.anchor(play.helper_call_path[i]));
  }
  auto [membership, render_order] = play_scene_facts(context, scene, ids, position, memberships);
  // The cardinality word and the repetitions fact both come from play.repetitions, so they must be
  // changed together to stay consistent.
  return object({
      {"animation_arguments_complete", std::move(complete)},
      {"animation_ids", text_array(ids.animation_ids.at(position))},
      {"call_anchor", anchor},
      {"cardinality", json::Value(repetitions_word(play.repetitions))},
      {"duration", num_fact(cost::lasting_seconds(play, play.recorded_duration),
                            reasons(PlayField::Duration), anchor, related)},
      {"execution_certainty", std::move(certainty)},
      {"helper_call_path", std::move(helper_path)},
      {"id", json::Value(play_id)},
      {"kind", json::Value(play.kind == semantic::summaries::PlayKind::Wait ? "wait" : "play")},
      {"membership", std::move(membership)},
      {"render_order", std::move(render_order)},
      {"repetitions", num_fact(play.repetitions, reasons(PlayField::Repetitions), anchor, related)},
      {"scene_id", json::Value(ids.scene_id)},
  });
}

// ---- animations

bool targets_known(const PlayAnimation& animation) {
  // A Maybe from untargeted_fact counts as not known, so only a sure No lets the target list be
  // written as known.
  return animation.state && semantic::heap::untargeted_fact(animation) == TriState::No;
}

json::Value animation_record(const SourceContext& sources, const SceneEntityIds& ids,
                             std::size_t play_position, std::size_t ordinal,
                             const PlayAnimation& animation) {
  const std::string& play_id = ids.play_ids.at(play_position);
  const std::string& id = ids.animation_ids.at(play_position).at(ordinal);
  const json::Value anchor = file_source_anchor(sources, animation.site);
  const IdList related{id};

  json::Value kinds;
  json::Value targets;
  json::Value channels;
  json::Value introducer;
  json::Value remover;
  json::Value replacements;
  // Without a state each fact is set to unknown with no candidates, so the record keeps the same
  // members as for a tracked animation and none is left null.
  if (!animation.state) {
    kinds = unknown_with_candidates({}, "untracked-value", anchor, related);
    targets = unknown_with_candidates({}, "unknown-animation-target", anchor, related);
    channels = unknown_write_channels({}, "unknown-write-channel", anchor, related);
    introducer = unknown_fact("unsupported-semantics", anchor, related);
    remover = unknown_fact("unsupported-semantics", anchor, related);
    replacements = unknown_with_candidates({}, "unknown-animation-target", anchor, related);
  } else {
    const auto& state = *animation.state;
    kinds = kind_set_fact(state.kind, anchor, id);
    IdList target_ids;
    for (const ObjectId& target : state.targets) {
      if (const std::string* entity = object_entity_id(ids, target)) target_ids.push_back(*entity);
    }
    sorted_set(target_ids);
    // An empty list is not written as known here. If the only target has no entity ID, target_ids
    // is empty and the fact becomes unknown, even though targets_known may be true.
    if (!target_ids.empty() && targets_known(animation)) {
      targets = known_list("object_ids", target_ids);
    } else {
      targets = unknown_with_candidates(std::move(target_ids), "unknown-animation-target", anchor,
                                        related);
    }
    IdList names = channel_names(state.write_channels);
    // The channels found so far are kept in both cases: as the full list when channels_exact is
    // Yes, and as mere candidates when it is No or Maybe.
    channels =
        animation.channels_exact == TriState::Yes
            ? known_list("channels", names)
            : unknown_write_channels(std::move(names), "unknown-write-channel", anchor, related);
    introducer = tri_state_fact(state.introducer, "unsupported-semantics", anchor, related);
    remover = tri_state_fact(state.remover, "unsupported-semantics", anchor, related);
    // Null stands for two cases here, no replacement target at all and a target without an entity
    // ID, and the switch below treats them alike.
    const std::string* replacement = animation.replacement_target
                                         ? object_entity_id(ids, *animation.replacement_target)
                                         : nullptr;
    // No gives a known empty list even when a target is recorded. Yes needs a target with an
    // entity ID to be known, and Maybe stays unknown but offers the target as a candidate if there
    // is one. There is no default, so a further state would leave the fact null.
    switch (state.replacement) {
      case TriState::No: replacements = known_list("object_ids", {}); break;
      case TriState::Yes:
        replacements =
            replacement != nullptr
                ? known_list("object_ids", {*replacement})
                : unknown_with_candidates({}, "unknown-animation-target", anchor, related);
        break;
      case TriState::Maybe:
        replacements =
            unknown_with_candidates(replacement != nullptr ? IdList{*replacement} : IdList{},
                                    "unsupported-semantics", anchor, related);
        break;
    }
  }
  return object({
      {"effects", object({{"introducer", std::move(introducer)},
                          {"remover", std::move(remover)},
                          {"replacement_targets", std::move(replacements)}})},
      {"id", json::Value(id)},
      {"kind_candidates", std::move(kinds)},
      {"play_id", json::Value(play_id)},
      {"source_anchor", anchor},
      {"source_argument_ordinal", json::Value(static_cast<std::uint64_t>(ordinal))},
      {"target_candidates", std::move(targets)},
      {"write_channels", std::move(channels)},
  });
}

// ---- updaters

json::Value updater_record(const SourceContext& sources, const SceneAnalysis& scene,
                           const SceneEntityIds& ids, std::size_t i) {
  // The index selects both the registration and its ID, and at() throws when either list is too
  // short.
  const auto& registration = scene.updaters.at(i);
  const std::string& id = ids.updater_ids.at(i);
  const json::Value anchor = file_source_anchor(sources, registration.site);
  const IdList related{id};

  json::Value hosts;
  json::Array call_context;
  // A registration without a target belongs to the scene itself, so the scene is its host and the
  // call context stays empty. Otherwise the context is that of the target object's identity, while
  // the record's own anchor remains the place of registration.
  if (!registration.target) {
    hosts = known_list("entity_ids", {ids.scene_id});
  } else {
    for (const AllocationSite& frame : registration.target->context.frames()) {
      call_context.push_back(file_source_anchor(sources, frame));
    }
    const std::string* host = object_entity_id(ids, *registration.target);
    hosts = host != nullptr ? known_list("entity_ids", {*host})
                            : unknown_with_candidates({}, "untracked-value", anchor, related);
  }

  const auto& callback = registration.updater.callback;
  json::Value callbacks;
  switch (callback.kind()) {
    case semantic::summaries::CallbackRef::Kind::Named:
      callbacks = known_list("values", {callback.name()});
      break;
    case semantic::summaries::CallbackRef::Kind::Lambda: {
      const AllocationSite& site = callback.site();
      // The file number is used as an index just below, so it is checked first.
      VESK_ASSERT(site.file < sources.sources.files.size(), "lambda site outside the sources");
      callbacks =
          known_list("values", {"lambda@" + sources.sources.files[site.file].display_path + ":" +
                                std::to_string(site.start) + ":" + std::to_string(site.end)});
      break;
    }
    case semantic::summaries::CallbackRef::Kind::Unknown:
      callbacks = unknown_with_candidates({}, "unknown-callback", anchor, related);
      break;
  }

  IdList names = channel_names(registration.facts.write_channels);
  json::Value channels =
      registration.facts.writes_known == TriState::Yes
          ? known_list("channels", names)
          : unknown_write_channels(std::move(names), "unknown-write-channel", anchor, related);
  // With no plays the empty list is certain. Otherwise every play of the scene is a candidate,
  // because this record does not work out during which plays the updater runs.
  json::Value active = ids.play_ids.empty() ? known_list("play_ids", {})
                                            : unknown_with_candidates(
                                                  ids.play_ids, "active-updater", anchor, related);
  return object({
      {"active_play_candidates", std::move(active)},
      {"call_context", std::move(call_context)},
      {"callback_candidates", std::move(callbacks)},
      {"host_candidates", std::move(hosts)},
      {"id", json::Value(id)},
      {"registration_anchor", anchor},
      {"scene_id", json::Value(ids.scene_id)},
      {"time_based",
       tri_state_fact(registration.updater.time_based, "unknown-callback", anchor, related)},
      {"write_channels", std::move(channels)},
  });
}

// ---- objects

RelationTable object_relation_table(const SceneAnalysis& scene, const SceneEntityIds& ids) {
  // Collects every relation seen in any snapshot or in the final heap. Rows are only added to, so
  // a parent that an object had in one snapshot and lost later stays in the table.
  RelationTable table;
  const auto add_family = [&](const Heap& heap, const ObjectId& object_id,
                              const ObjectState& state) {
    // The row keeps the identity it was called with and only the related side is made canonical,
    // so an identity merged into another still gets a row of its own.
    for (const ObjectId& parent : state.parents) {
      add_relation(table, object_id, "parent", canonical(heap, parent));
    }
    for (const ObjectId& child : state.children) {
      add_relation(table, object_id, "child", canonical(heap, child));
    }
  };
  const auto add_derived = [&](const Heap& heap, const ObjectId& derived,
                               const semantic::heap::Relation& relation) {
    add_relation(table, derived, util::enum_name(relation.kind), canonical(heap, relation.source));
  };
  // Each recorded heap adds what it holds; a heap that merged the same identities as the one
  // before it adds only what differs from it, the rest being in the table already.
  const Heap* previous = nullptr;
  std::optional<MergedIds> merged;
  const auto walk = [&](const Heap& heap) {
    // The first heap, or one with other merges, is read in full: canonical identities may have
    // changed even for objects whose state did not, so a diff would miss them.
    if (previous == nullptr || !same_redirects(*previous, heap)) {
      merged.emplace(heap, ids);
      for (const auto& [object_id, entity] : ids.objects) {
        if (const ObjectState* state = heap.get(object_id)) add_family(heap, object_id, *state);
      }
      for (const auto& [derived, relation] : heap.relations) add_derived(heap, derived, relation);
    } else {
      Heap::for_changed_objects(
          previous->objects, heap.objects,
          [&](const ObjectId& key, const ObjectState*, const ObjectState* now) {
            // A removed object adds nothing, and what it gave earlier remains in the table.
            if (now == nullptr) return;
            // The diff reports the heap's own keys, so the change is passed on to each projected
            // identity that leads to that key.
            merged->each(key,
                         [&](const ObjectId& object_id) { add_family(heap, object_id, *now); });
          });
      Heap::IdMap<semantic::heap::Relation>::diff(
          previous->relations, heap.relations,
          [](const semantic::heap::Relation& a, const semantic::heap::Relation& b) {
            return a == b;
          },
          [&](const ObjectId& derived, const semantic::heap::Relation*,
              const semantic::heap::Relation* now) {
            if (now != nullptr) add_derived(heap, derived, *now);
          });
    }
    // Only the address is kept, so walk must be given heaps that outlive it; the snapshots and the
    // final heap all belong to scene.
    previous = &heap;
  };
  for (const StateSnapshot& snapshot : scene.snapshots) walk(snapshot.heap);
  // The final heap comes last, so it is compared with the last snapshot and usually adds little.
  walk(scene.final_heap);
  for (const PlayRecord& play : scene.plays) {
    for (const PlayAnimation& animation : play.animations) {
      // Only a certain replacement is recorded, in both directions: if A is replaced by B, A gets
      // "replaced-by" B and B gets "replaces" A. Both are made canonical through the final heap,
      // so identities merged by the end of the scene share one row.
      if (!animation.state || !animation.replacement_target ||
          animation.state->replacement != TriState::Yes) {
        continue;
      }
      const ObjectId replacement = canonical(scene.final_heap, *animation.replacement_target);
      for (const ObjectId& target : animation.state->targets) {
        const ObjectId replaced = canonical(scene.final_heap, target);
        add_relation(table, replaced, "replaced-by", replacement);
        add_relation(table, replacement, "replaces", replaced);
      }
    }
  }
  return table;
}

std::map<ObjectId, json::Array> object_relations(const RelationTable& table,
                                                 const SceneEntityIds& ids) {
  std::map<ObjectId, json::Array> out;
  for (const auto& [object_id, kinds] : table) {
    json::Array records;
    for (const auto& [kind, related] : kinds) {
      IdList entities;
      for (const ObjectId& r : related) {
        if (const std::string* entity = object_entity_id(ids, r)) entities.push_back(*entity);
      }
      sorted_set(entities);
      // A kind whose related objects all lack entity IDs is dropped instead of being written as an
      // empty list. The object itself keeps its entry, perhaps with no records.
      if (entities.empty()) continue;
      records.push_back(
          object({{"kind", json::Value(kind)}, {"objects", known_list("object_ids", entities)}}));
    }
    sort_by_canonical_json(records);
    out.emplace(object_id, std::move(records));
  }
  return out;
}

std::map<ObjectId, IdList> binding_candidates(const SceneAnalysis& scene,
                                              const SceneEntityIds& ids) {
  // Per identity, the names bound to it: one name per object and snapshot is taken, the last
  // self attribute holding it, else the last local.
  // The keys a diff hands over may live in trees built for the walk alone: names are copied.
  struct Bound {
    // The transparent comparison lets find take a string_view without building a string for each
    // lookup.
    std::set<std::string, std::less<>> attributes;
    std::set<std::string, std::less<>> locals;
    std::set<std::string, std::less<>>& of(std::string_view name) {
      // The prefix alone decides: "self.dot" is an attribute and "dot" is a local.
      return name.starts_with("self.") ? attributes : locals;
    }
  };
  std::map<ObjectId, Bound> by_target;
  std::map<ObjectId, IdList> out;
  const StateSnapshot* previous = nullptr;
  std::optional<MergedIds> merged;
  for (const StateSnapshot& snapshot : scene.snapshots) {
    const Heap& heap = snapshot.heap;
    std::set<ObjectId> changed;
    const auto bind = [&](std::string_view name, const ObjectId& bound, bool add) {
      const ObjectId target = heap.canonical_id(bound);
      auto& names = by_target[target].of(name);
      if (add) {
        names.emplace(name);
      } else if (const auto it = names.find(name); it != names.end()) {
        names.erase(it);
      }
      // The target is marked after a removal too, because its last name may now be another one: if
      // it had the locals a and c and loses c, then a is taken for this snapshot.
      changed.insert(target);
    };
    // A snapshot whose heap merged the same identities as the one before differs from it only
    // in the names it changed; the others gave their names already.
    if (previous == nullptr || !same_redirects(previous->heap, heap)) {
      merged.emplace(heap, ids);
      // The keys are canonical under the previous heap's merges and may be wrong under this one,
      // so all names are bound afresh. The candidates already collected in out are kept.
      by_target.clear();
      for (const auto& [name, bound] : snapshot.bound_objects) bind(name, bound, true);
    } else {
      semantic::interpreter::BoundObjects::diff(
          previous->bound_objects, snapshot.bound_objects,
          [](const ObjectId& a, const ObjectId& b) { return a == b; },
          [&](const std::string& name, const ObjectId* was, const ObjectId* now) {
            // The old binding must go first. When both objects lead to the same identity, removing
            // after adding would erase the name that was just bound.
            if (was != nullptr) bind(name, *was, false);
            if (now != nullptr) bind(name, *now, true);
          });
    }
    for (const ObjectId& target : changed) {
      const Bound& bound = by_target[target];
      // Any attribute beats all locals, and the last name in byte order is taken: with the
      // attributes self.a and self.b and the local z, the result is self.b.
      const auto& names = bound.attributes.empty() ? bound.locals : bound.attributes;
      if (names.empty()) continue;
      merged->each(
          target, [&](const ObjectId& object_id) { out[object_id].emplace_back(*names.rbegin()); });
    }
    previous = &snapshot;
  }
  // An object can gain one name per snapshot, often the same one again, so repeats are removed
  // only after the walk.
  for (auto& [object_id, names] : out) sorted_set(names);
  return out;
}

json::Value object_scene_state(const ObjectState& state, const json::Value& anchor,
                               const std::string& object_id) {
  return object({
      {"scene_root", presence_fact(state.scene_root, anchor, IdList{object_id})},
      {"family", presence_fact(state.scene_family, anchor, IdList{object_id})},
      {"foreground",
       tri_state_fact(state.foreground, "unsupported-semantics", anchor, IdList{object_id})},
  });
}

json::Value untracked_scene_state(const json::Value& anchor, const std::string& object_id) {
  // Has the same three members as object_scene_state, so a reader finds one shape whether or not
  // the final heap holds the object.
  return object({
      {"scene_root", unknown_fact("untracked-value", anchor, IdList{object_id})},
      {"family", unknown_fact("untracked-value", anchor, IdList{object_id})},
      {"foreground", unknown_fact("untracked-value", anchor, IdList{object_id})},
  });
}

json::Value object_record(const SourceContext& sources, const SceneAnalysis& scene,
                          const SceneEntityIds& ids, const ObjectId& object_id,
                          const ObjectFacts& facts) {
  // Throws for an object that is not projected, so callers must pass keys of ids.objects.
  const std::string& entity = ids.objects.at(object_id);
  const json::Value anchor = file_source_anchor(sources, object_id.site);
  // May be null when the final heap does not hold the object; membership and kinds then become
  // unknown, while its anchor and call context still come from the identity itself.
  const ObjectState* state = scene.final_heap.get(object_id);
  json::Array call_context;
  for (const AllocationSite& frame : object_id.context.frames()) {
    call_context.push_back(file_source_anchor(sources, frame));
  }
  // Both lookups may find nothing. An object without a row gets an empty relation list, and one
  // without names gets a known empty list, not an unknown fact.
  const auto rel = facts.relations.find(object_id);
  const auto names = facts.bindings.find(object_id);
  return object({
      {"allocation_anchor", anchor},
      {"binding_candidates",
       known_list("values", names != facts.bindings.end() ? names->second : IdList{})},
      {"call_context", std::move(call_context)},
      {"cardinality", json::Value(cardinality_word(object_id.cardinality))},
      {"final_membership", state != nullptr ? object_scene_state(*state, anchor, entity)
                                            : untracked_scene_state(anchor, entity)},
      {"id", json::Value(entity)},
      {"kind_candidates",
       state != nullptr ? kind_set_fact(state->kind, anchor, entity)
                        : unknown_with_candidates({}, "untracked-value", anchor, IdList{entity})},
      {"relations",
       rel != facts.relations.end() ? json::Value(rel->second) : json::Value(json::Array())},
      {"scene_id", json::Value(ids.scene_id)},
  });
}

ObjectFacts object_facts(const SceneAnalysis& scene, const SceneEntityIds& ids) {
  // Both maps are keyed by identity, so one result serves every object record of the scene;
  // building it for each object would repeat the walks over all snapshots.
  return ObjectFacts{object_relations(object_relation_table(scene, ids), ids),
                     binding_candidates(scene, ids)};
}

// ---- updaters active during a play

TriState active_updaters(const SceneAnalysis& scene, const PlayRecord& play) {
  // Without the heap from before the play nothing can be excluded, so the answer is Maybe, not No.
  if (!play.heap_before) return TriState::Maybe;
  const Heap& heap = *play.heap_before;
  std::set<ObjectId> animated;
  for (const PlayAnimation& animation : play.animations) {
    if (animation.state) {
      // The targets are made canonical in this heap because they are compared with its keys below;
      // a merged identity would otherwise not be recognised as animated.
      for (const ObjectId& t : animation.state->targets) animated.insert(heap.canonical_id(t));
    }
  }
  TriState result = TriState::No;
  if (const auto* scene_state = heap.scene(scene.scene_object);
      scene_state != nullptr && !scene_state->updaters.empty()) {
    // The scene's own updaters raise the answer to Maybe at most; only an object in the loop below
    // can make it Yes.
    result = TriState::Maybe;
  }
  for (const auto& [id, state] : heap.objects) {
    const ObjectState& s = *state;
    // An object without updaters, or surely outside the scene family, cannot change the answer.
    if (s.updaters.empty() || s.scene_family == TriState::No) continue;
    // An animated mobject's updaters may be suspended for the play.
    const bool surely = s.scene_family == TriState::Yes && s.updaters_suspended == TriState::No &&
                        !animated.contains(id) &&
                        std::any_of(s.updaters.begin(), s.updaters.end(), [&](const auto& u) {
                          return s.updater_kept(u) == TriState::Yes;
                        });
    // Yes ends the search, but Maybe does not, because a later object may still be certain. If the
    // first object's family is Maybe and the second is surely in the family, not suspended, not
    // animated and has an updater surely kept, the result is Yes.
    if (surely) return TriState::Yes;
    result = TriState::Maybe;
  }
  return result;
}

}  // namespace vesk::static_facts
