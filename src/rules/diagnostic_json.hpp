#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rules/diagnostic.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vesk::rules {

// Records are written field by field in declared order. A diagnostic leaves out `explanation`
// and `estimated_cost` when absent and `related_locations` when empty, writes an empty
// `evidence` as {} and a missing `fix` as null. JSON values held by a diagnostic (`evidence`,
// `estimated_cost`) are written with their keys in byte order at every depth.
void serialize(util::json::Writer& out, const source::SourcePosition& position);
void serialize(util::json::Writer& out, const source::SourceSpan& span);
void serialize(util::json::Writer& out, const RelatedLocation& location);
void serialize(util::json::Writer& out, const TextEdit& edit);
void serialize(util::json::Writer& out, const Fix& fix);
void serialize(util::json::Writer& out, const Diagnostic& diagnostic);

// The compact array "[d1,d2,…]" that the analysis cache stores.
std::string diagnostics_to_compact_json(std::span<const Diagnostic> diagnostics);

// Readers of the same forms. Undeclared keys are skipped with their values; a repeated key, a
// missing required key, an enumeration name in the wrong case, and null where the writer never
// writes null are errors. Each returns false with the error left in the reader.
bool deserialize(util::json::Reader& in, source::SourcePosition& position);
bool deserialize(util::json::Reader& in, source::SourceSpan& span);
bool deserialize(util::json::Reader& in, RelatedLocation& location);
bool deserialize(util::json::Reader& in, TextEdit& edit);
bool deserialize(util::json::Reader& in, Fix& fix);
bool deserialize(util::json::Reader& in, Diagnostic& diagnostic);

// Reads a whole stored array of diagnostics; one bad element fails the whole list, and nothing
// but whitespace may follow the array.
Result<std::vector<Diagnostic>, util::json::Error> diagnostics_from_json(std::string_view text);

}  // namespace vesk::rules
