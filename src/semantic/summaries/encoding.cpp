/*
 * Sets up a reader with the summary limits and runs one root decoder over a whole text, turning a
 * failed read or trailing content into an error.
 */
#include "semantic/summaries/encoding.hpp"

namespace vesk::semantic::summaries {

json::Reader make_reader(std::string_view text) {
  json::Reader reader(text, kDocumentDepth);
  reader.limit_skipped_nesting(kSkippedDepth);
  return reader;
}

Result<Unit, json::Error> read_text(std::string_view text,
                                    util::FunctionRef<bool(json::Reader&)> root) {
  json::Reader reader = make_reader(text);
  if (!root(reader) || !reader.finish()) return make_err(reader.take_error());
  return Unit{};
}

}  // namespace vesk::semantic::summaries
