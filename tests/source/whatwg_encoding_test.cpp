/*
 * Compares label lookup and the decoders with expected results stored in tab-separated tables.
 * Each test reads its table through one helper and checks the column count before indexing a row.
 * Short inputs are stored as hex; sweep inputs are rebuilt in code from the name in their row and
 * compared by hash, length and malformed flag, so a change in how they are built invalidates the
 * stored hashes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "source/whatwg_encoding.hpp"
#include "support/build_paths.hpp"

// Golden outputs of the reference decoders (scripts/gen_decoder_golden.mjs).

namespace {

namespace whatwg = vesk::source::whatwg;

// A table that can't be opened fails the test here and gives no rows, so the caller's loop doesn't
// run.
std::vector<std::vector<std::string>> read_tsv(const std::string& name) {
  std::ifstream in(std::string(VESK_TEST_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    // getline yields nothing after a final tab, so an empty last column is added by hand: "a" and
    // a tab make two columns, not one.
    if (!line.empty() && line.back() == '\t') cols.emplace_back();
    rows.push_back(cols);
  }
  return rows;
}

std::string from_hex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string to_hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // Unsigned, so that bytes from 80 up shift to 8..15 and not to a negative index.
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::uint64_t fnv1a64(const std::string& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

// ASSERT can't be used in a function that returns a value, so an unknown label is recorded as a
// failure and Utf8 is returned to let the test go on.
whatwg::Encoding must_find(const std::string& label) {
  auto encoding = whatwg::encoding_for_label(label);
  EXPECT_TRUE(encoding.has_value()) << label;
  return encoding.value_or(whatwg::Encoding::Utf8);
}

TEST(WhatwgLabels, MatchTheStandardTable) {
  std::size_t lower_case_labels = 0;
  for (const auto& row : read_tsv("labels.tsv")) {
    ASSERT_EQ(row.size(), 2u);
    // Labels that must not be found are stored in hex; the others are plain text.
    if (row[1] == "-") {
      EXPECT_FALSE(whatwg::encoding_for_label(from_hex(row[0])).has_value()) << row[0];
      continue;
    }
    auto encoding = whatwg::encoding_for_label(row[0]);
    ASSERT_TRUE(encoding.has_value()) << row[0];
    EXPECT_EQ(vesk::util::enum_name(*encoding), row[1]) << row[0];
    bool lower = true;
    for (char c : row[0]) lower = lower && !(c >= 'A' && c <= 'Z');
    if (lower) ++lower_case_labels;
  }
  // Every label we know is in the golden table, and no other.
  EXPECT_EQ(lower_case_labels, 228u);
}

TEST(WhatwgDecoders, HandPickedCases) {
  for (const auto& row : read_tsv("decoder_cases.tsv")) {
    ASSERT_EQ(row.size(), 5u);
    const auto decoded = whatwg::decode(must_find(row[0]), from_hex(row[1]));
    EXPECT_EQ(to_hex(decoded.text), row[2]) << row[0] << " " << row[1] << " (" << row[4] << ")";
    EXPECT_EQ(decoded.malformed, row[3] == "1") << row[0] << " " << row[1];
  }
}

std::string sweep_input(const std::string& label, const std::string& name) {
  std::string bytes;
  auto byte = [](const std::string& hex) { return std::stoi(hex, nullptr, 16); };
  if (name.rfind("four-", 0) == 0) {
    const int first = byte(name.substr(5));
    // 10 x 126 x 10 = 12,600 sequences for one first byte, with no separator.
    for (int b2 = 0x30; b2 <= 0x39; ++b2)
      for (int b3 = 0x81; b3 <= 0xFE; ++b3)
        for (int b4 = 0x30; b4 <= 0x39; ++b4) bytes += {char(first), char(b2), char(b3), char(b4)};
  } else if (name == "jis0208") {
    bytes = "\x1b$B";
    for (int lead = 0x21; lead <= 0x7E; ++lead)
      for (int t = 0x21; t <= 0x7E; ++t) bytes += {char(lead), char(t)};
  } else if (name.size() == 7) {  // lead-XX
    // The space after each pair stops a trail byte that is itself read as a lead from swallowing
    // the next pair's lead.
    const int lead = byte(name.substr(5));
    for (int t = 0; t < 256; ++t) bytes += {char(lead), char(t), ' '};
  } else {  // lead-XX-YY
    const int lead = byte(name.substr(5, 2)), second = byte(name.substr(8));
    for (int t = 0; t < 256; ++t) bytes += {char(lead), char(second), char(t), ' '};
  }
  (void)label;
  return bytes;
}

TEST(WhatwgDecoders, Sweeps) {
  for (const auto& row : read_tsv("decoder_sweeps.tsv")) {
    ASSERT_EQ(row.size(), 6u);
    const auto decoded = whatwg::decode(must_find(row[0]), sweep_input(row[0], row[1]));
    // Sixteen zero-padded hex digits and the terminating null.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(fnv1a64(decoded.text)));
    EXPECT_EQ(hash, row[2]) << row[0] << " " << row[1];
    EXPECT_EQ(std::to_string(decoded.text.size()), row[3]) << row[0] << " " << row[1];
    EXPECT_EQ(decoded.malformed, row[4] == "1") << row[0] << " " << row[1];
  }
}

}  // namespace
