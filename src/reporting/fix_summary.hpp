#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vesk::reporting::fixes {

// What applying the fixes of one check run did.
struct FixSummary {
  std::vector<std::string> fixed_files;                        // files rewritten
  std::vector<std::pair<std::string, std::string>> rollbacks;  // file, why its fixes were undone
  std::uint64_t applied = 0;
  std::uint64_t skipped_unsafe = 0;        // unsafe, and --unsafe-fixes not given
  std::uint64_t skipped_overlapping = 0;   // edits overlapping an applied fix
  std::uint64_t skipped_unresolvable = 0;  // edit spans that do not resolve in the file

  bool operator==(const FixSummary&) const = default;
};

}  // namespace vesk::reporting::fixes
