#pragma once

// Judging an analyzed candidate: does every file of the edited project parse, is the target
// found again exactly once, and does the edited project report no frontier kind more often
// than the base did.

#include <map>
#include <string>
#include <string_view>

#include "source_bridge/candidates.hpp"
#include "source_bridge/request.hpp"

namespace vesk::source {
struct SourceManager;
}

namespace vesk::source_bridge {

// The record of an analyzed candidate.
json::Value validate_edited_snapshot(const json::Value& base_document,
                                     const source::SourceManager& edited_sources,
                                     const json::Value& edited_document,
                                     std::string_view target_id, const PatchOperation& operation,
                                     const PatchEdit& edit);

// The fixed record of a candidate that could not be applied or analyzed.
json::Value rejected_validation(std::string_view target_id, std::string_view kind,
                                std::string_view detail);

// Frontier key ("kind" or "kind:reason") to its number of occurrences.
std::map<std::string, std::uint64_t> frontier_kinds(const json::Value& document);

// {"status": "preserved" | "decreased", "new_frontier_kinds": [...]}.
json::Value compare_frontiers(const json::Value& base, const json::Value& edited,
                              const std::map<std::string, std::uint64_t>& allowance);

// The target found again in the edited document: {"status", "original_id", "candidate_ids"}.
json::Value locate_target(const json::Value& base, const json::Value& edited,
                          std::string_view target_id, const PatchEdit& edit);

// An offset of the base text moved through the edit.
std::uint64_t map_offset(std::uint64_t offset, const PatchEdit& edit);

// Whether the edited document reports the call ending at an inserted ".shift(...)" as one whose
// target could not be resolved.
bool inserted_shift_is_dynamic(const json::Value& edited, const PatchEdit& edit);

}  // namespace vesk::source_bridge
