/*
 * Turns resolved patch candidates into JSON and wraps them in the final answer. Each edit is
 * matched to a source file by display path and given an anchor built from its byte range; the
 * finished entries then go to the answer builder, which copies identifying hashes from the base
 * document. Nothing here is cached or shared between calls, and absent hashes come out as null
 * rather than stopping the answer.
 */
#include "source_bridge/answer.hpp"

#include <limits>
#include <optional>

#include "source/source_file.hpp"
#include "source_bridge/json_access.hpp"
#include "static_facts/facts.hpp"
#include "util/version.hpp"

namespace vesk::source_bridge {

namespace {

namespace sf = static_facts;

// Finds the file by linear search, where the first matching display path wins, because an edit
// carries a path and no file id. The anchor needs that id.
std::optional<json::Value> edit_json(const PatchEdit& edit, const source::SourceManager& sources,
                                     const std::vector<static_facts::RawSourceSnapshot>& raw) {
  const source::SourceFile* file = nullptr;
  for (const source::SourceFile& f : sources.files) {
    if (f.display_path == edit.path) {
      file = &f;
      break;
    }
  }
  constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
  // Edit offsets are 64-bit but the anchor takes 32-bit ones, so this test must stay ahead of the
  // casts: an offset of 4294967296 would otherwise wrap to 0 and anchor the wrong place.
  if (file == nullptr || edit.start > kMax32 || edit.end > kMax32) return std::nullopt;
  const json::Value anchor =
      sf::source_anchor(sources, raw,
                        {file->file_id, static_cast<std::uint32_t>(edit.start),
                         static_cast<std::uint32_t>(edit.end)});
  return sf::object({{"anchor", anchor},
                     {"original_text", edit.original_text},
                     {"path", edit.path},
                     {"raw_content_hash", edit.raw_content_hash},
                     {"replacement", edit.replacement}});
}

}  // namespace

json::Value candidate_json(const PatchCandidate& candidate, const json::Value& validation,
                           const source::SourceManager& sources,
                           const std::vector<static_facts::RawSourceSnapshot>& raw_sources) {
  json::Array edits;
  json::Array preconditions;
  for (const PatchEdit& edit : candidate.edits) {
    // A failed lookup drops the edit but not its precondition, so the arrays may differ in length
    // and must not be paired by index: two edits with one unknown path give one entry and two
    // preconditions.
    if (auto entry = edit_json(edit, sources, raw_sources)) edits.push_back(std::move(*entry));
    preconditions.push_back(
        sf::object({{"path", edit.path}, {"raw_content_hash", edit.raw_content_hash}}));
  }
  return sf::object({{"confidence", candidate.confidence},
                     {"edits", std::move(edits)},
                     {"id", candidate.id},
                     {"preconditions", std::move(preconditions)},
                     {"validation", validation}});
}

json::Value answer_document(const json::Value& base_document, const PatchRequest& request,
                            std::size_t accepted, json::Array candidates, json::Array unknowns) {
  // May be null when the base document has no such member; member_or_null accepts that and yields
  // null for each hash.
  const json::Value* snapshot = base_document.get("snapshot");
  return sf::object(
      {{"candidates", std::move(candidates)},
       {"request", sf::object({{"operation", request.operation.kind()},
                               {"target_id", request.target_id}})},
       {"schema_version", 0},
       {"snapshot", sf::object({{"id", member_or_null(snapshot, "id")},
                                {"semantic_config_hash",
                                 member_or_null(snapshot, "semantic_config_hash")},
                                {"source_manifest_hash",
                                 member_or_null(snapshot, "source_manifest_hash")}})},
       {"status", accepted == 0 ? "unavailable" : accepted == 1 ? "unique" : "ambiguous"},
       {"tool", sf::object({{"name", "vesk"},
                            {"semantic_build_hash",
                             member_or_null(base_document.get("tool"), "semantic_build_hash")},
                            {"version", util::tool_version()}})},
       {"unknowns", std::move(unknowns)}});
}

}  // namespace vesk::source_bridge
