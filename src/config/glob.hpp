#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config.hpp"
#include "util/result.hpp"

namespace vesk::config {

// One compiled glob pattern: a tiny NFA over Unicode scalar values.
class Glob {
 public:
  struct Inst {
    enum class Op : unsigned char { Char, Any, Class, Split, Jump, Match };
    Op op;
    char32_t ch = 0;  // Char
    int x = 0;        // Split (first branch), Jump target, Class index
    int y = 0;        // Split (second branch)
  };
  struct CharClass {
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;
  };

  // Whether the pattern matches the whole path ("\" in the path counts as "/").
  bool matches(std::string_view path) const;
  // The same for a path already decoded into scalar values, with "\" already turned into "/".
  bool matches_scalars(const std::u32string& path) const;

  std::vector<Inst> program;
  std::vector<CharClass> classes;
};

// Compiles one pattern; the error is the matcher's own description,
// "error parsing glob '{}': {}".
Result<Glob, std::string> compile_glob(std::string_view pattern);

// A list of compiled patterns; it matches a path when any of them does.
struct GlobSet {
  std::vector<Glob> globs;
};

// Compiles the patterns in order; the first that does not compile fails with
// "invalid exclude glob: {}". An empty list matches nothing.
Result<GlobSet, std::string> compile_glob_set(const std::vector<std::string>& patterns);

// Whether any pattern matches the whole display path ("\" counts as "/").
bool glob_set_matches(const GlobSet& set, std::string_view display_path);

// The per-file-ignores of a configuration, each pattern compiled alone, in pattern order.
struct PerFileIgnore {
  GlobSet matcher;
  std::vector<std::string> selectors;
};
Result<std::vector<PerFileIgnore>, std::string> per_file_ignores(const config::Config& config);

}  // namespace vesk::config
