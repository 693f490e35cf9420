#pragma once

// The source bridge answer document and its candidate entries.

#include <cstdint>
#include <string_view>

#include "source_bridge/candidates.hpp"
#include "source_bridge/request.hpp"

namespace vesk::source {
struct SourceManager;
}

namespace vesk::source_bridge {

// {"confidence", "edits", "id", "preconditions", "validation"}; an edit whose file or range
// cannot be located in the base snapshot has a precondition but no edit entry.
json::Value candidate_json(const PatchCandidate& candidate, const json::Value& validation,
                           const source::SourceManager& sources,
                           const std::vector<static_facts::RawSourceSnapshot>& raw_sources);

// The whole answer, status from the number of accepted candidates.
json::Value answer_document(const json::Value& base_document, const PatchRequest& request,
                            std::size_t accepted, json::Array candidates, json::Array unknowns);

}  // namespace vesk::source_bridge
