#pragma once

// The report formats of `check`.

#include <cstdint>
#include <string_view>

namespace vesk::application {

// Report format of `check`. Absent on the command line means the terminal decides.
enum class OutputFormat : std::uint8_t { Concise, Rich, Full, Json, Sarif, Github };

// "concise", "rich", "full", "json", "sarif", "github".
std::string_view text(OutputFormat format);

}  // namespace vesk::application
