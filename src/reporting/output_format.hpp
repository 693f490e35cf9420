#pragma once

// The report formats of `check`.

#include <cstdint>

#include "util/enum_names.hpp"

namespace vesk::reporting {

// Report format of `check`. Absent on the command line means the terminal decides.
enum class OutputFormat : std::uint8_t { Concise, Rich, Full, Json, Sarif, Github };
VESK_ENUM_NAMES(OutputFormat, "concise", "rich", "full", "json", "sarif", "github")

}  // namespace vesk::reporting
