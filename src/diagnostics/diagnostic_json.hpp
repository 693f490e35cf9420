#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostic.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vesk::rules {

// The compact array "[d1,d2,…]" that the analysis cache stores.
std::string diagnostics_to_compact_json(std::span<const Diagnostic> diagnostics);

// Reads a whole stored array of diagnostics; one bad element fails the whole list, and nothing
// but whitespace may follow the array.
Result<std::vector<Diagnostic>, util::json::Error> diagnostics_from_json(std::string_view text);

}  // namespace vesk::rules
