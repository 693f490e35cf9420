/*
 * Maps a report format to its lower-case name; the switch has no default, so a value outside the
 * enumerators ends in the internal failure call.
 */
#include "reporting/output_format.hpp"

#include "util/invariant.hpp"

namespace vesk::application {

std::string_view text(OutputFormat format) {
  switch (format) {
    case OutputFormat::Concise: return "concise";
    case OutputFormat::Rich: return "rich";
    case OutputFormat::Full: return "full";
    case OutputFormat::Json: return "json";
    case OutputFormat::Sarif: return "sarif";
    case OutputFormat::Github: return "github";
  }
  util::internal_failure("invalid OutputFormat value");
}

}  // namespace vesk::application
