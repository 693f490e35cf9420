#pragma once

namespace vesk::semantic {

// The method summaries of a project, kept by the check run for the analysis cache. Empty until
// summaries are computed.
struct SummaryTable {
  bool operator==(const SummaryTable&) const = default;
};

}  // namespace vesk::semantic
