#pragma once

#include <cstddef>

namespace vesk::source {

// Index of a SourceFile in its SourceManager.
using FileId = std::size_t;

}  // namespace vesk::source
