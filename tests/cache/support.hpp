/*
 * Gives a test its own fresh folder and helpers to name and fill files in it, with the root stored
 * in canonical form so that no link is left in it.
 */
#pragma once

// A temporary directory for cache tests, removed with everything in it.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace vesk::testing {

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X's in place, so it needs a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "vesk-cache-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = std::filesystem::canonical(pattern);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  // A copy would delete the same folder a second time, perhaps while still in use.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path path(std::string_view relative) const { return root_ / relative; }
  void write(std::string_view relative, std::string_view text) const {
    const auto target = path(relative);
    std::filesystem::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << text;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace vesk::testing
