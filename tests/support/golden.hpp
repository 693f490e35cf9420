#pragma once

// Golden files: a test's whole output compared with a committed file.
//
//   vesk::testing::expect_matches_golden(std::string(VESK_TEST_DATA) + "/check/json_one.json",
//                                        r.out);
//
// With VESK_UPDATE_GOLDEN=1 in the environment the file is rewritten with the actual text and
// the check passes; review the change with `git diff` before committing it.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace vesk::testing {

inline bool update_golden() {
  const char* value = std::getenv("VESK_UPDATE_GOLDEN");
  return value != nullptr && std::string_view(value) == "1";
}

namespace detail {

// Lines keep their line feed, so a missing final line feed shows up as a difference.
inline std::vector<std::string_view> golden_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto size = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, size));
    text.remove_prefix(size);
  }
  return lines;
}

// Control characters and bytes beyond ASCII written as \xNN, so escapes and invisible
// differences can be read in the test log.
inline std::string visible(std::string_view line) {
  std::string out;
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (byte < 0x20 || byte >= 0x7f || c == '\\') {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02x", byte);
      out += buffer;
    } else {
      out += c;
    }
  }
  return out;
}

// The region between the common leading and trailing lines, with two lines of context.
inline std::string golden_diff(std::string_view expected, std::string_view actual) {
  const auto want = golden_lines(expected);
  const auto got = golden_lines(actual);
  std::size_t head = 0;
  while (head < want.size() && head < got.size() && want[head] == got[head]) ++head;
  std::size_t tail = 0;
  while (tail < want.size() - head && tail < got.size() - head &&
         want[want.size() - 1 - tail] == got[got.size() - 1 - tail]) {
    ++tail;
  }
  constexpr std::size_t kContext = 2;
  const std::size_t from = head > kContext ? head - kContext : 0;
  std::string out =
      "first difference at line " + std::to_string(head + 1) + " (- golden, + actual):\n";
  for (std::size_t i = from; i < head; ++i) out += "  " + visible(want[i]) + "\n";
  for (std::size_t i = head; i < want.size() - tail; ++i) out += "- " + visible(want[i]) + "\n";
  for (std::size_t i = head; i < got.size() - tail; ++i) out += "+ " + visible(got[i]) + "\n";
  const std::size_t to = std::min(want.size(), want.size() - tail + kContext);
  for (std::size_t i = want.size() - tail; i < to; ++i) out += "  " + visible(want[i]) + "\n";
  return out;
}

}  // namespace detail

// Compares `actual` with the golden file byte for byte, or rewrites the file when
// VESK_UPDATE_GOLDEN=1.
inline void expect_matches_golden(const std::filesystem::path& path, std::string_view actual) {
  if (update_golden()) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(actual.data(), static_cast<std::streamsize>(actual.size()));
    out.close();
    if (!out) ADD_FAILURE() << "cannot write golden file " << path;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "missing golden file " << path
                  << " (run the test with VESK_UPDATE_GOLDEN=1 to write it)";
    return;
  }
  const std::string expected(std::istreambuf_iterator<char>(in), {});
  if (expected == actual) return;
  ADD_FAILURE() << "output differs from golden file " << path << "\n"
                << detail::golden_diff(expected, actual)
                << "(run the test with VESK_UPDATE_GOLDEN=1 to rewrite it)";
}

}  // namespace vesk::testing
