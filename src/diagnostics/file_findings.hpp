#pragma once

// The findings that belong to a file rather than to a rule check: MLC000 (a file that cannot be
// analysed, or syntax newer than target-python; an error) and MLC001 (a bad suppression
// comment; a warning). Both are certain.

#include <cstdint>
#include <string>
#include <string_view>

#include "diagnostics/diagnostic.hpp"
#include "diagnostics/span.hpp"

namespace vesk::rules {

enum class FileFinding : std::uint8_t { Mlc000, Mlc001 };

Diagnostic file_finding(FileFinding kind, std::string path, source::SourceSpan span,
                        std::string message, std::string_view explanation);

}  // namespace vesk::rules
