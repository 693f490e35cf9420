#pragma once

// The shared corpus of real Manim code: $VESK_CORPUS_ROOT, else ../shared/corpus beside the
// repository (a linked worktree's is the checkout that holds its git folder); none when absent
// (the tests that need it skip).

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "support/build_paths.hpp"

namespace vesk::testing {

inline std::optional<std::filesystem::path> corpus_root() {
  std::vector<std::filesystem::path> candidates;
  if (const char* env = std::getenv("VESK_CORPUS_ROOT"); env != nullptr && *env != '\0')
    candidates.emplace_back(env);
  candidates.push_back(std::filesystem::path(VESK_REPOSITORY_DIR).parent_path() / "shared" /
                       "corpus");
  for (const auto& candidate : candidates) {
    std::error_code ec;
    if (std::filesystem::is_directory(candidate / "manim-ce" / "manim", ec)) return candidate;
  }
  return std::nullopt;
}

}  // namespace vesk::testing
