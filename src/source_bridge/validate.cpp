/*
 * Decides whether an edited project still holds the entity a patch was aimed at, and whether the
 * analysis still understands it as well as before. validate_edited_snapshot drives the work:
 * locate_target looks the target up in the base document and searches the edited one for its
 * counterpart, then compare_frontiers sets the frontier counts of both documents side by side.
 * map_offset carries base positions through the edit, so that anchors are compared in offsets of
 * the edited text. The functions share no state. Each failed condition adds a reason, and a
 * candidate is accepted just when that list stays empty.
 */
#include "source_bridge/validate.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "source/source_file.hpp"
#include "source_bridge/json_access.hpp"
#include "source_bridge/resolve.hpp"
#include "static_facts/facts.hpp"
#include "static_facts/orders.hpp"

namespace vesk::source_bridge {

namespace {

namespace sf = static_facts;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Tests b against the room left above a, because a + b would wrap around before it could be
// compared. A sum past the 64-bit limit stays at kMax, so a huge offset or count cannot turn into
// a small one.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return b > kMax - a ? kMax : a + b; }

// Takes the IDs by value because it sorts them, so the order in which they were found does not
// show in the record.
json::Value identity_check(std::string_view status, std::string_view target_id,
                           std::vector<std::string> ids) {
  sf::sort_texts(ids);
  return sf::object({{"candidate_ids", sf::text_array(ids)},
                     {"original_id", target_id},
                     {"status", status}});
}

// Goes through the document's own scene list, since matching_entities compares scenes of the two
// documents by qualified name and not by ID. An ID that is not listed, or a document without a
// scene array, gives an empty string.
std::string scene_name_of(const json::Value& document, std::string_view scene_id) {
  const json::Value* scenes = document.get("scenes");
  if (scenes == nullptr || !scenes->is_array()) return {};
  for (const json::Value& scene : *scenes->as_array()) {
    if (!scene.is_object()) continue;
    const std::string* id = text_member(scene, "id");
    if (id != nullptr && *id == scene_id) return text_or_empty(scene, "qualified_name");
  }
  return {};
}

using AnchorTriple = std::tuple<std::string, std::uint64_t, std::uint64_t>;

// Turns an array of anchors into comparable triples of path, start and end. The base side is
// called with the edit, which moves its offsets to their place after the edit; the edited side is
// called with nullptr and taken as it is. Anchors without a path or a readable range are left out.
std::vector<AnchorTriple> anchor_list(const json::Value& value, const PatchEdit* edit) {
  std::vector<AnchorTriple> out;
  if (!value.is_array()) return out;
  for (const json::Value& anchor : *value.as_array()) {
    const std::string* path = text_member(anchor, "path");
    const auto range = anchor_byte_range(anchor);
    if (path == nullptr || !range) continue;
    if (edit != nullptr && *path == edit->path) {
      out.emplace_back(*path, map_offset(range->first, *edit), map_offset(range->second, *edit));
    } else {
      out.emplace_back(*path, range->first, range->second);
    }
  }
  return out;
}

// An anchor alone does not settle identity, so this also asks for equal describing members and for
// the same chain of anchors leading to the entity. The chains are compared as ordered lists: a
// step added, dropped or reordered makes them differ.
bool same_identity(const json::Value& base, const json::Value& edited, std::string_view section,
                   const PatchEdit& edit) {
  const auto same = [&](std::string_view key) {
    return member_or_null(&base, key) == member_or_null(&edited, key);
  };
  const std::string_view context = section == "plays" ? "helper_call_path" : "call_context";
  if (section == "plays") {
    if (!same("kind") || !same("cardinality")) return false;
  } else if (!same("cardinality") || !same("kind_candidates") || !same("binding_candidates")) {
    return false;
  }
  return anchor_list(member_or_null(&base, context), &edit) ==
         anchor_list(member_or_null(&edited, context), nullptr);
}

// Collects the IDs of edited entities that agree with the base record in scene name, anchor path,
// mapped range and same_identity. A base record without a usable anchor range matches nothing,
// which locate_target then reports as missing.
std::vector<std::string> matching_entities(const json::Value& base, const json::Value& edited,
                                           const json::Value& record, std::string_view section,
                                           std::string_view anchor_key, const PatchEdit& edit) {
  std::vector<std::string> out;
  const std::string scene = scene_name_of(base, text_or_empty(record, "scene_id"));
  const json::Value* base_anchor = record.get(anchor_key);
  const auto range = base_anchor == nullptr ? std::nullopt : anchor_byte_range(*base_anchor);
  if (!range) return out;
  const std::pair expected{map_offset(range->first, edit), map_offset(range->second, edit)};
  const std::string base_path = text_or_empty(*base_anchor, "path");
  const json::Value* list = edited.get(section);
  if (list == nullptr || !list->is_array()) return out;
  for (const json::Value& element : *list->as_array()) {
    if (scene_name_of(edited, text_or_empty(element, "scene_id")) != scene) continue;
    const json::Value* anchor = element.get(anchor_key);
    if (anchor == nullptr) continue;
    const std::string* path = text_member(*anchor, "path");
    // The range is an optional, and an empty one never equals the expected pair, so an edited
    // anchor without a range is passed over here as well.
    if (path == nullptr || *path != base_path || anchor_byte_range(*anchor) != expected) continue;
    if (!same_identity(record, element, section, edit)) continue;
    if (const std::string* id = text_member(element, "id")) out.push_back(*id);
  }
  sf::sorted_set(out);
  return out;
}

// Recognises the inserted call by where its anchor lies: the range of a method call covers its
// receiver, so it starts before the insertion point and ends with the inserted text. With
// ".shift(UP)" inserted at offset 40, the text is 10 bytes long, and the anchor has to start below
// 40 and end at 50.
bool is_dynamic_call_frontier_at(const json::Value& frontier, const PatchEdit& edit,
                                 std::uint64_t inserted_end) {
  const std::string* kind = text_member(frontier, "kind");
  if (kind == nullptr || *kind != "call-resolution") return false;
  const json::Value* reasons = frontier.get("reasons");
  if (reasons == nullptr || !reasons->is_array()) return false;
  const bool dynamic = std::any_of(
      reasons->as_array()->begin(), reasons->as_array()->end(), [](const json::Value& reason) {
        const std::string* k = text_member(reason, "kind");
        return k != nullptr && *k == "dynamic-call-target";
      });
  if (!dynamic) return false;
  const json::Value* anchor = frontier.get("anchor");
  if (anchor == nullptr) return false;
  const std::string* path = text_member(*anchor, "path");
  const auto range = anchor_byte_range(*anchor);
  return path != nullptr && *path == edit.path && range && range->first <= range->second &&
         range->first < edit.start && range->second == inserted_end;
}

}  // namespace

// Offsets up to the start of the edit stay, those inside the replaced range all go to the end of
// the replacement, and later ones move by the change in length. If bytes 10 to 14 are replaced by
// 6 bytes, 10 stays 10, 12 and 14 both become 16, and 20 becomes 22.
std::uint64_t map_offset(std::uint64_t offset, const PatchEdit& edit) {
  const std::uint64_t s = edit.start;
  const std::uint64_t e = edit.end;
  const std::uint64_t r = edit.replacement.size();
  const std::uint64_t d = e < s ? 0 : e - s;
  // Equality matters for insertions, where start and end are the same: an anchor that ends right
  // at the insertion point keeps its end and does not grow over the new text. A range of 30 to 40
  // stays 30 to 40 when a call is appended at 40.
  if (offset <= s) return offset;
  if (offset < e) return saturating_add(s, r);
  // The difference is taken in whichever direction is not negative, because unsigned subtraction
  // would wrap.
  if (r >= d) return saturating_add(offset, r - d);
  return offset < d - r ? 0 : offset - (d - r);
}

// Scenes are matched by qualified name alone, while plays and objects go through matching_entities
// with the anchor of their kind. A target that the base document does not contain leaves the list
// empty and so counts as missing.
json::Value locate_target(const json::Value& base, const json::Value& edited,
                          std::string_view target_id, const PatchEdit& edit) {
  const auto found = find_entity(base, target_id);
  std::vector<std::string> ids;
  if (found && found->kind == "scene") {
    const std::string name = text_or_empty(*found->record, "qualified_name");
    if (const json::Value* scenes = edited.get("scenes"); scenes != nullptr && scenes->is_array()) {
      for (const json::Value& scene : *scenes->as_array()) {
        const std::string* scene_name = text_member(scene, "qualified_name");
        const std::string* id = text_member(scene, "id");
        // If two edited scenes carry the same qualified name, both IDs are kept and the result
        // becomes ambiguous.
        if (scene_name != nullptr && *scene_name == name && id != nullptr) ids.push_back(*id);
      }
    }
  } else if (found && found->kind == "play") {
    ids = matching_entities(base, edited, *found->record, "plays", "call_anchor", edit);
  } else if (found) {
    ids = matching_entities(base, edited, *found->record, "objects", "allocation_anchor", edit);
  }
  const std::string_view status = ids.size() == 1 ? "match" : ids.empty() ? "missing" : "ambiguous";
  return identity_check(status, target_id, std::move(ids));
}

// Holds only for a pure insertion whose text has the form ".shift(...)". Replacing existing text
// never qualifies, even if the new text looks the same.
bool inserted_shift_is_dynamic(const json::Value& edited, const PatchEdit& edit) {
  const std::string& text = edit.replacement;
  if (edit.start != edit.end || text.size() < 7 || !text.starts_with(".shift(") ||
      !text.ends_with(")")) {
    return false;
  }
  const std::uint64_t inserted_end = saturating_add(edit.start, text.size());
  const json::Value* coverage = edited.get("coverage");
  const json::Value* frontiers = coverage == nullptr ? nullptr : coverage->get("frontiers");
  if (frontiers == nullptr || !frontiers->is_array()) return false;
  return std::any_of(frontiers->as_array()->begin(), frontiers->as_array()->end(),
                     [&](const json::Value& f) {
                       return is_dynamic_call_frontier_at(f, edit, inserted_end);
                     });
}

// A frontier counts once for each distinct reason kind, because the set folds repeats within it.
// One with the reasons a, a and b adds 1 to "kind:a" and 1 to "kind:b"; one without reasons adds 1
// to the bare kind. A frontier with no readable kind is counted under "unknown" rather than
// dropped.
std::map<std::string, std::uint64_t> frontier_kinds(const json::Value& document) {
  std::map<std::string, std::uint64_t> counts;
  const json::Value* coverage = document.get("coverage");
  const json::Value* frontiers = coverage == nullptr ? nullptr : coverage->get("frontiers");
  if (frontiers == nullptr || !frontiers->is_array()) return counts;
  for (const json::Value& frontier : *frontiers->as_array()) {
    const std::string* kind_text = text_member(frontier, "kind");
    const std::string kind = kind_text == nullptr ? "unknown" : *kind_text;
    std::set<std::string> reasons;
    if (const json::Value* list = frontier.get("reasons"); list != nullptr && list->is_array()) {
      for (const json::Value& reason : *list->as_array()) {
        if (const std::string* k = text_member(reason, "kind")) reasons.insert(*k);
      }
    }
    if (reasons.empty()) {
      ++counts[kind];
    } else {
      for (const std::string& reason : reasons) ++counts[kind + ":" + reason];
    }
  }
  return counts;
}

// Looks for rises alone: a key that became rarer or vanished is not reported and does not make up
// for a rise elsewhere. With 2 occurrences in the base and an allowance of 1, 3 in the edited
// document pass and 4 do not.
json::Value compare_frontiers(const json::Value& base, const json::Value& edited,
                              const std::map<std::string, std::uint64_t>& allowance) {
  const auto before = frontier_kinds(base);
  std::vector<std::string> added;
  for (const auto& [key, count] : frontier_kinds(edited)) {
    const auto b = before.find(key);
    const auto a = allowance.find(key);
    // A key the base never had starts from zero, so without an allowance a single occurrence is
    // already too many.
    const std::uint64_t allowed = saturating_add(b == before.end() ? 0 : b->second,
                                                 a == allowance.end() ? 0 : a->second);
    if (count > allowed) added.push_back(key);
  }
  return sf::object({{"new_frontier_kinds", sf::text_array(added)},
                     {"status", added.empty() ? "preserved" : "decreased"}});
}

// Has the sections of a validate_edited_snapshot record but no "target_snapshot_id". The parse,
// coverage and rematch values are fixed to failing forms rather than measured, and the one reason
// carries a detail text.
json::Value rejected_validation(std::string_view target_id, std::string_view kind,
                                std::string_view detail) {
  return sf::object(
      {{"coverage", sf::object({{"new_frontier_kinds", json::Array{}}, {"status", "decreased"}})},
       {"parse", "invalid"},
       {"reasons", json::Array{sf::object({{"detail", detail}, {"kind", kind}})}},
       {"rematch", sf::object({{"candidate_ids", json::Array{}},
                               {"original_id", target_id},
                               {"status", "missing"}})},
       {"status", "rejected"}});
}

// The checks do not stop at the first failure, so a rejected record can list up to three reasons,
// in the order parsing, rematch, coverage.
json::Value validate_edited_snapshot(const json::Value& base_document,
                                     const source::SourceManager& edited_sources,
                                     const json::Value& edited_document,
                                     std::string_view target_id, const PatchOperation& operation,
                                     const PatchEdit& edit) {
  // Covers every file of the edited project, not just the one the edit touched; a file counts as
  // parsed when it has a module.
  const bool parses = std::all_of(edited_sources.files.begin(), edited_sources.files.end(),
                                  [](const source::SourceFile& f) { return f.module.has_value(); });
  json::Value rematch = locate_target(base_document, edited_document, target_id, edit);
  std::map<std::string, std::uint64_t> allowance;
  if (std::holds_alternative<PatchOperation::InsertShiftChain>(operation.value) &&
      inserted_shift_is_dynamic(edited_document, edit)) {
    // The inserted call itself may be one the analysis cannot follow.
    allowance.emplace("call-resolution:dynamic-call-target", 1);
  }
  json::Value coverage = compare_frontiers(base_document, edited_document, allowance);
  json::Array reasons;
  if (!parses) reasons.push_back(sf::object({{"kind", "post-edit-parse-failed"}}));
  const std::string status = text_or_empty(rematch, "status");
  if (status == "ambiguous") {
    reasons.push_back(sf::object({{"kind", "ambiguous-rematch"}}));
  } else if (status != "match") {
    reasons.push_back(sf::object({{"kind", "missing-rematch"}}));
  }
  if (text_or_empty(coverage, "status") == "decreased") {
    reasons.push_back(sf::object({{"kind", "coverage-decreased"}}));
  }
  const json::Value* snapshot = edited_document.get("snapshot");
  // Has to be read before the list of reasons is moved into the record below.
  const bool accepted = reasons.empty();
  return sf::object({{"coverage", std::move(coverage)},
                     {"parse", parses ? "valid" : "invalid"},
                     {"reasons", std::move(reasons)},
                     {"rematch", std::move(rematch)},
                     {"status", accepted ? "accepted" : "rejected"},
                     {"target_snapshot_id",
                      member_or_null(snapshot, "id")}});
}

}  // namespace vesk::source_bridge
