/*
 * Finds the place in the sources that a patch request would change and gives back candidate edits
 * or a coded refusal. resolve_request checks version, snapshot and target, then divides the work:
 * a literal replacement goes to resolve_replace, which ties the request's own anchor to the
 * target's, while both shift operations take their anchor from the target's record and go to
 * resolve_shift. Lookups run against one BridgeSnapshot, whose facts document, call index, raw
 * sources and interpreter states must describe the same sources for byte offsets to agree. The
 * resolvers return at the first failed condition, so the order of the tests decides which code a
 * request gets.
 */
#include "source_bridge/resolve.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "frontend/names/resolution.hpp"
#include "knowledge/api_facts.hpp"
#include "semantic/interpreter/state.hpp"
#include "source/source_file.hpp"
#include "source_bridge/json_access.hpp"
#include "source_bridge/replacement.hpp"
#include "static_facts/document.hpp"
#include "static_facts/facts.hpp"

namespace vesk::source_bridge {

namespace {

namespace sf = static_facts;
using frontend::names::CallArgument;
using frontend::names::CallSite;
using semantic::heap::ObjectId;
using semantic::interpreter::SceneAnalysis;
using semantic::interpreter::StateSnapshot;

// Lets a refusal point at the call as the request named it, which need not exist in the snapshot.
json::Value request_anchor_json(const RequestAnchor& anchor) {
  return sf::object({{"path", anchor.path},
                     {"raw_content_hash", anchor.raw_content_hash},
                     {"utf8_byte_range", sf::object({{"end", anchor.utf8_byte_range.end},
                                                     {"start", anchor.utf8_byte_range.start}})}});
}

// The first file with this display path whose raw bytes have this hash.
const source::SourceFile* file_with(const BridgeSnapshot& snapshot, std::string_view path,
                                    std::string_view raw_content_hash) {
  for (const source::SourceFile& file : snapshot.sources.files) {
    if (file.display_path != path) continue;
    // The search ends at the first file with this path, whatever its hash: a mismatch gives
    // nullptr and no later file is tried. raw_sources is indexed by file_id, so it must have an
    // entry for that ID.
    return snapshot.raw_sources[file.file_id].raw_content_hash == raw_content_hash ? &file
                                                                                   : nullptr;
  }
  return nullptr;
}

std::vector<const CallSite*> calls_at(const BridgeSnapshot& snapshot, source::FileId file,
                                      std::uint64_t start, std::uint64_t end) {
  // Offsets past the range of any record match none.
  if (start > std::numeric_limits<std::uint32_t>::max() ||
      end > std::numeric_limits<std::uint32_t>::max())
    return {};
  // The casts lose nothing after the test above. Without it a start of 4294967296 would wrap to 0
  // and could match a call at the beginning of the file.
  return snapshot.names.every_call_at(file, static_cast<std::uint32_t>(start),
                                      static_cast<std::uint32_t>(end));
}

// Judges the replacement text on its own first, then the file, then whether the named call is the
// target's own anchor, and last the call and its argument. The one candidate puts the replacement
// text, as written, over the range of the old argument.
ResolutionOutcome resolve_replace(const BridgeSnapshot& snapshot,
                                  const PatchOperation::ReplaceLiteralArgument& op,
                                  const json::Value& target) {
  auto refuse = [&](std::string_view code) { return reject(code, request_anchor_json(op.call)); };
  const auto parsed = parse_replacement(op.replacement);
  // The third test is not covered by the first two: "1, 2" parses inside the parentheses as a
  // tuple of literals and passes both, yet it would put two arguments into the call.
  if (!parsed || !is_literal_expression(*parsed->expression) ||
      !is_single_argument(op.replacement)) {
    return refuse("replacement-not-literal");
  }
  const source::SourceFile* file = file_with(snapshot, op.call.path, op.call.raw_content_hash);
  if (file == nullptr) return refuse("source-precondition-failed");

  // The allocation anchor is preferred; call_anchor serves only for a record without one.
  const json::Value* anchor = target.get("allocation_anchor");
  if (anchor == nullptr) anchor = target.get("call_anchor");
  const std::string* anchor_path = anchor == nullptr ? nullptr : text_member(*anchor, "path");
  const std::string* anchor_hash =
      anchor == nullptr ? nullptr : text_member(*anchor, "raw_content_hash");
  // The null test on anchor_path comes first because it also covers a target with no anchor, which
  // keeps *anchor from being dereferenced then. A malformed range gives an empty optional, which
  // is unequal to any pair and so is refused as well.
  if (anchor_path == nullptr || *anchor_path != op.call.path || anchor_hash == nullptr ||
      *anchor_hash != op.call.raw_content_hash ||
      anchor_byte_range(*anchor) !=
          std::pair{op.call.utf8_byte_range.start, op.call.utf8_byte_range.end}) {
    return refuse("call-not-target-anchor");
  }

  const auto calls =
      calls_at(snapshot, file->file_id, op.call.utf8_byte_range.start, op.call.utf8_byte_range.end);
  // No call and several calls are refused alike, since front() below must be the one call meant.
  if (calls.size() != 1) return refuse("call-anchor-not-unique");
  const CallSite& call = *calls.front();

  const CallArgument* argument = nullptr;
  if (const auto* position = std::get_if<ArgumentSelector::Position>(&op.argument.value)) {
    // The bound is the count of positional arguments, not of all arguments: in f(1, 2, k=3)
    // position 2 finds nothing rather than falling on k.
    if (position->position < call.positional_count) {
      argument = &call.arguments[static_cast<std::size_t>(position->position)];
    }
  } else {
    argument = call.arguments.keyword(std::get<ArgumentSelector::Keyword>(op.argument.value).keyword);
  }
  if (argument == nullptr) return refuse("argument-not-found");
  // Only an argument that is already a literal is replaced. This refusal carries the anchor of the
  // argument, not of the call, so it points at the expression in the way.
  if (!argument->literal) {
    return reject("dynamic-existing-argument",
                  sf::source_anchor(snapshot.sources, snapshot.raw_sources,
                                    {file->file_id, argument->range.start, argument->range.end}));
  }
  return single_candidate(snapshot.raw_sources, *file, argument->range.start, argument->range.end,
                          op.replacement);
}

// Needs the status "known" and exactly one string value. With two possible names it would be open
// which variable the later shift calls must be made on.
std::optional<std::string> unique_binding_name(const json::Value& object) {
  const json::Value* bindings = object.get("binding_candidates");
  if (bindings == nullptr) return std::nullopt;
  const std::string* status = text_member(*bindings, "status");
  const json::Value* values = bindings->get("values");
  if (status == nullptr || *status != "known" || values == nullptr || !values->is_array() ||
      values->as_array()->size() != 1 || !values->as_array()->front().is_string()) {
    return std::nullopt;
  }
  return *values->as_array()->front().as_string();
}

// Looser than unique_binding_name: one kind or several will do, as long as the status is "known"
// and the list is not empty. The kinds themselves are not read.
bool object_kind_known(const json::Value& object) {
  const json::Value* kinds = object.get("kind_candidates");
  if (kinds == nullptr) return false;
  const std::string* status = text_member(*kinds, "status");
  const json::Value* values = kinds->get("values");
  return status != nullptr && *status == "known" && values != nullptr && values->is_array() &&
         !values->as_array()->empty();
}

// The snapshot recorded last whose point lies at or before `offset` in `file` and whose function
// encloses the offset.
const StateSnapshot* snapshot_at(const SceneAnalysis& scene, source::FileId file,
                                 std::uint32_t offset) {
  // Recording order, not nearness in the text, decides: if points ending at 40 and at 60 both
  // qualify for offset 75, the one later in the list is returned, even when that is the one at 40.
  for (auto it = scene.snapshots.rbegin(); it != scene.snapshots.rend(); ++it) {
    if (it->site.file == file && it->site.end <= offset && it->function_site.file == file &&
        it->function_site.start <= offset && offset <= it->function_site.end) {
      return &*it;
    }
  }
  return nullptr;
}

// One allocation site reached through different call frames counts as different objects. The
// caller passes both IDs through canonical_id of the same heap first, so canonical forms are
// compared.
bool same_object(const ObjectId& a, const ObjectId& b) {
  return a.site == b.site && a.context.frame_list() == b.context.frame_list() &&
         a.cardinality == b.cardinality;
}

// The pointers in found lead into the snapshot's call sites and must not outlive them. The flags
// record why a call that looked like a shift of the binding was passed over.
struct ShiftSearch {
  std::vector<const CallArgument*> found;
  bool reassigned = false;
  bool unknown = false;
};

// Narrows the calls in three steps: same file, module, class and function as the allocation and
// starting no earlier than its end; then the form binding.shift(argument); then an interpreter
// state in which the name is bound to the target object. The first two drop a call silently, the
// third leaves a flag.
ShiftSearch find_existing_shifts(const BridgeSnapshot& snapshot, const SceneAnalysis& scene,
                                 source::FileId file, std::uint64_t allocation_end,
                                 const CallSite& allocation, const ObjectId& target,
                                 std::string_view binding) {
  ShiftSearch out;
  for (const CallSite& call : snapshot.names.call_sites) {
    if (call.file != file || call.module.view() != allocation.module.view() ||
        !(call.enclosing_class == allocation.enclosing_class) ||
        !(call.function == allocation.function) || call.range.start < allocation_end) {
      continue;
    }
    // Two path parts mean a bare name and the method: for the binding dot, dot.shift(x) matches,
    // while self.dot.shift(x) has three parts and does not.
    if (!call.callee_path || call.callee_path->size() != 2 || (*call.callee_path)[0] != binding ||
        (*call.callee_path)[1] != knowledge::api::kShiftMethod) {
      continue;
    }
    // The caller replaces arguments[0] as the whole shift, so a call with a second, starred or
    // keyword argument is left out.
    if (call.positional_count != 1 || call.arguments.size() != 1 || call.has_star_args ||
        call.has_star_kwargs || !call.keyword_names.empty()) {
      continue;
    }
    // The state is looked up at the start of this call, not at the allocation, so a name bound
    // anew in between shows its later object and the call counts as reassigned.
    const StateSnapshot* state = snapshot_at(scene, file, call.range.start);
    const ObjectId* bound = state == nullptr ? nullptr : state->bound_objects.find(std::string(binding));
    if (bound == nullptr) {
      out.unknown = true;
      continue;
    }
    if (same_object(state->heap.canonical_id(*bound), state->heap.canonical_id(target))) {
      out.found.push_back(&call.arguments[0]);
    } else {
      out.reassigned = true;
    }
  }
  // Text order matters because resolve_shift turns only the first kMaxShiftCandidates entries into
  // candidates; the sort decides which those are.
  std::stable_sort(out.found.begin(), out.found.end(),
                   [](const CallArgument* a, const CallArgument* b) {
                     return a->range.start < b->range.start;
                   });
  return out;
}

// Mostly references into the snapshot and the request, so it may be used only while both live. The
// bounds start and end are byte offsets of the allocation in the text of file.
struct ShiftInputs {
  bool insert = false;
  const json::Value& object;
  const json::Value& allocation_anchor;
  std::string binding;
  const source::SourceFile& file;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  const std::string& argument;
};

ResolutionOutcome resolve_shift(const BridgeSnapshot& snapshot, const ShiftInputs& in) {
  auto refuse = [&](std::string_view code) { return reject(code, in.allocation_anchor); };
  const std::string& text = in.file.text;
  if (in.insert) {
    // The first test guards the unsigned subtraction below: 3 to 1 would wrap to a huge length.
    // The boundary tests refuse an offset that would cut a multi-byte character in two.
    if (in.end < in.start || !on_char_boundary(text, in.start) || !on_char_boundary(text, in.end)) {
      return refuse("invalid-source-anchor");
    }
    // The suffix must apply to the whole allocation: after a text such as a + b() it would shift
    // only b().
    if (!is_clear_call(std::string_view(text).substr(in.start, in.end - in.start))) {
      return refuse("allocation-not-clear-call");
    }
    // An empty range at the end of the allocation makes this a pure insertion: Circle() with the
    // argument RIGHT becomes Circle().shift(RIGHT).
    return single_candidate(snapshot.raw_sources, in.file, in.end, in.end,
                            ".shift(" + in.argument + ")");
  }

  // The allocation's own call site is needed here, since its module, class and function bound the
  // search for shifts.
  const auto calls = calls_at(snapshot, in.file.file_id, in.start, in.end);
  if (calls.size() != 1) return refuse("allocation-call-not-unique");

  const json::Value* id = in.object.get("id");
  const ObjectId* target = nullptr;
  const SceneAnalysis* scene = nullptr;
  // Goes from the ID text in the document back to the interpreter's identity. Each key pairs a
  // scene ID with an ObjectId, and the first entry with the wanted text ends the search. The scene
  // may still be missing at that point, so both pointers are tested afterwards.
  for (const auto& [key, object_id] : snapshot.facts.object_ids) {
    if (id == nullptr || !id->is_string() || object_id != *id->as_string()) continue;
    // The scene by its ID: two scene classes may share a name.
    for (const SceneAnalysis& candidate : snapshot.scenes) {
      const auto scene_id = snapshot.facts.scene_ids_by_site.find(candidate.definition_site);
      if (scene_id != snapshot.facts.scene_ids_by_site.end() && scene_id->second == key.first) {
        scene = &candidate;
        break;
      }
    }
    target = &key.second;
    break;
  }
  if (target == nullptr || scene == nullptr) return refuse("target-object-identity-unavailable");

  const ShiftSearch search = find_existing_shifts(snapshot, *scene, in.file.file_id, in.end,
                                                  *calls.front(), *target, in.binding);
  if (search.found.empty()) {
    // The flags count only when nothing matched; a seen reassignment is reported ahead of an
    // unknown receiver.
    if (search.reassigned) return refuse("binding-reassigned-before-shift");
    if (search.unknown) return refuse("shift-receiver-identity-unknown");
    return refuse("existing-shift-not-found");
  }
  ResolutionOutcome out;
  // Only a sole match is marked high. With two or more none is, and matches beyond the limit count
  // towards that too.
  const bool high = search.found.size() == 1;
  for (std::size_t i = 0; i < search.found.size(); ++i) {
    const CallArgument& argument = *search.found[i];
    if (i < kMaxShiftCandidates) {
      out.candidates.push_back(patch_candidate(snapshot.raw_sources, in.file, argument.range.start,
                                               argument.range.end, in.argument, high));
      continue;
    }
    // Every candidate costs a whole analysis of the project: the rest are named, not tried.
    const ResolutionOutcome skipped = reject(
        "shift-candidate-limit",
        sf::source_anchor(snapshot.sources, snapshot.raw_sources,
                          {in.file.file_id, argument.range.start, argument.range.end}));
    // reject serves only to build the entry, and front() relies on it having made one.
    out.unknowns.push_back(skipped.unknowns.front());
  }
  return out;
}

}  // namespace

// Searches scenes, plays and objects in that order and returns the first record with the ID,
// skipping lists and records of the wrong shape. The result points into the document, which must
// outlive it.
std::optional<FoundEntity> find_entity(const json::Value& document, std::string_view id) {
  for (const auto& [list, kind] : {std::pair<std::string_view, std::string_view>{"scenes", "scene"},
                                   {"plays", "play"},
                                   {"objects", "object"}}) {
    const json::Value* records = document.get(list);
    if (records == nullptr || !records->is_array()) continue;
    for (const json::Value& record : *records->as_array()) {
      if (!record.is_object()) continue;
      const std::string* record_id = text_member(record, "id");
      if (record_id != nullptr && *record_id == id) return FoundEntity{kind, &record};
    }
  }
  return std::nullopt;
}

// Nothing unless both bounds are present as unsigned numbers. Their order is not judged: 9 to 4 is
// returned as it stands.
std::optional<std::pair<std::uint64_t, std::uint64_t>> anchor_byte_range(const json::Value& anchor) {
  const json::Value* range = anchor.get("utf8_byte_range");
  if (range == nullptr) return std::nullopt;
  const json::Value* start = range->get("start");
  const json::Value* end = range->get("end");
  if (start == nullptr || end == nullptr || start->as_unsigned() == nullptr ||
      end->as_unsigned() == nullptr) {
    return std::nullopt;
  }
  return std::pair{*start->as_unsigned(), *end->as_unsigned()};
}

ResolutionOutcome resolve_request(const BridgeSnapshot& snapshot, const PatchRequest& request) {
  // validate has the same test, but repeating it here refuses a request that was never validated.
  if (request.schema_version != 0) return reject("unsupported-request-version");
  const json::Value& document = snapshot.facts.document;
  const json::Value* snapshot_object = document.get("snapshot");
  const std::string* id = snapshot_object == nullptr ? nullptr : text_member(*snapshot_object, "id");
  // IDs and offsets in the request have meaning only for the snapshot they name, so a mismatch
  // ends the work before the target is looked up.
  if (id == nullptr || *id != request.snapshot_id) return reject("snapshot-mismatch");
  const auto target = find_entity(document, request.target_id);
  if (!target) return reject("missing-target");

  if (const auto* op =
          std::get_if<PatchOperation::ReplaceLiteralArgument>(&request.operation.value)) {
    return resolve_replace(snapshot, *op, *target->record);
  }
  // Both remaining alternatives carry an argument, so the pointer cannot be null here.
  const std::string& argument = *request.operation.shift_argument();
  // A shift argument has to parse but need not be a literal: 2 * RIGHT passes, which
  // resolve_replace would refuse.
  if (!parse_replacement(argument)) return reject("invalid-replacement-expression");
  if (target->kind != "object") return reject("target-not-object");
  const json::Value& record = *target->record;
  const json::Value* allocation = record.get("allocation_anchor");
  auto refuse = [&](std::string_view code) {
    // The refusals below can come before the anchor is known to exist, so a record without one is
    // refused with the code alone.
    return reject(code, allocation == nullptr ? std::nullopt : std::optional(*allocation));
  };
  const auto binding = unique_binding_name(record);
  if (!binding) return refuse("binding-not-unique");
  if (!object_kind_known(record)) return refuse("object-kind-unknown");
  const std::string* path = allocation == nullptr ? nullptr : text_member(*allocation, "path");
  const std::string* hash =
      allocation == nullptr ? nullptr : text_member(*allocation, "raw_content_hash");
  const source::SourceFile* file =
      path == nullptr || hash == nullptr ? nullptr : file_with(snapshot, *path, *hash);
  if (file == nullptr) return refuse("source-precondition-failed");
  // A missing anchor left file null and was refused just above, so the dereference holds from here
  // on.
  const auto range = anchor_byte_range(*allocation);
  if (!range) return refuse("invalid-source-anchor");
  return resolve_shift(
      snapshot,
      ShiftInputs{std::holds_alternative<PatchOperation::InsertShiftChain>(request.operation.value),
                  record, *allocation, *binding, *file, range->first, range->second, argument});
}

}  // namespace vesk::source_bridge
