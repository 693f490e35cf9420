/*
 * Finds the line breaks of a text and converts byte offsets into 1-based line and column pairs,
 * with columns counted in Unicode scalar values. The table from build_line_starts is the shared
 * input: position_at searches it and line_text indexes it, so both need the table built from the
 * very same text. Offsets past the end are clamped rather than rejected.
 */
#include "source/lines.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "util/invariant.hpp"

namespace vesk::source {

std::vector<std::uint32_t> build_line_starts(std::string_view text) {
  std::vector<std::uint32_t> starts{0};
  const std::size_t n = text.size();
  // Entries are 32-bit, so a larger text would have its offsets truncated by the casts below.
  VESK_ASSERT(n <= UINT32_MAX, "line table of a text beyond 4 GiB");
  if (std::memchr(text.data(), '\r', n) == nullptr) {
    // Only LF breaks: the common case, found with memchr.
    const char* data = text.data();
    for (const char* p = data; (p = static_cast<const char*>(
                                    std::memchr(p, '\n', std::size_t(data + n - p)))) != nullptr;) {
      // Stepping past the break gives the next line's start and keeps memchr from finding the same
      // LF again; "a\nb\n" yields 0, 2, 4.
      ++p;
      starts.push_back(static_cast<std::uint32_t>(p - data));
    }
    return starts;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c == '\n') {
      starts.push_back(static_cast<std::uint32_t>(i + 1));
    } else if (c == '\r') {
      // Skips the LF of a CR LF pair, which would otherwise add a second entry: "a\r\nb" yields 0
      // and 3, not 0, 2 and 3.
      if (i + 1 < n && text[i + 1] == '\n') ++i;
      starts.push_back(static_cast<std::uint32_t>(i + 1));
    }
  }
  return starts;
}

NewlineStyle newline_style(std::string_view text) {
  bool lf = false, crlf = false, cr = false;
  const std::size_t n = text.size();
  // A text without any line break also reports Lf.
  if (std::memchr(text.data(), '\r', n) == nullptr) return NewlineStyle::Lf;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c == '\n') {
      lf = true;
    } else if (c == '\r') {
      if (i + 1 < n && text[i + 1] == '\n') {
        crlf = true;
        // The LF belongs to this pair; counting it as a lone LF too would make every CR LF text
        // Mixed.
        ++i;
      } else {
        cr = true;
      }
    }
  }
  const int kinds = int(lf) + int(crlf) + int(cr);
  if (kinds > 1) return NewlineStyle::Mixed;
  if (crlf) return NewlineStyle::Crlf;
  if (cr) return NewlineStyle::Cr;
  return NewlineStyle::Lf;
}

namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Unicode scalar values in well-formed UTF-8: every byte that is not a continuation byte.
std::size_t count_scalars(const char* data, std::size_t size) {
  std::size_t count = 0;
  std::size_t i = 0;
  if (size >= 32) {
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    for (; i + 8 <= size; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, data + i, 8);
      // A continuation byte has bit 7 set and bit 6 clear. The shift brings each bit 6 under its
      // bit 7, and the mask drops the bits that cross into a neighbouring byte. For C3 A9 only A9
      // is marked, so the pair counts as one scalar.
      const std::uint64_t continuation = word & ~(word << 1) & kHigh;
      count += 8 - static_cast<std::size_t>(std::popcount(continuation));
    }
  }
  for (; i < size; ++i) count += is_continuation(data[i]) ? 0 : 1;
  return count;
}

}  // namespace

SourcePosition position_at(std::string_view text, const std::vector<std::uint32_t>& line_starts,
                           std::size_t offset) {
  offset = std::min(offset, text.size());
  while (offset > 0 && offset < text.size() && is_continuation(text[offset])) --offset;
  // The last line start not greater than the offset; line_starts[0] == 0 always qualifies.
  auto it = std::upper_bound(line_starts.begin(), line_starts.end(), offset);
  const std::size_t index =
      it == line_starts.begin() ? 0 : std::size_t(it - line_starts.begin()) - 1;
  // The minimum keeps `offset - start` from wrapping if the table does not fit the text.
  const std::size_t start =
      line_starts.empty() ? 0 : std::min<std::size_t>(line_starts[index], offset);
  return SourcePosition{index + 1, count_scalars(text.data() + start, offset - start) + 1};
}

std::string_view slice(std::string_view text, std::size_t start, std::size_t end) {
  start = std::min(start, text.size());
  end = std::min(end, text.size());
  // Must come before the subtraction, which would wrap for a reversed range.
  if (start >= end) return {};
  return text.substr(start, end - start);
}

std::string_view line_text(std::string_view text, const std::vector<std::uint32_t>& line_starts,
                           std::size_t line) {
  if (line == 0 || line > line_starts.size()) return {};
  const std::size_t begin = std::min<std::size_t>(line_starts[line - 1], text.size());
  // The last line has no following entry, so it runs to the end of the text.
  const std::size_t end = line < line_starts.size()
                              ? std::min<std::size_t>(line_starts[line], text.size())
                              : text.size();
  std::string_view piece = text.substr(begin, end > begin ? end - begin : 0);
  while (!piece.empty() && (piece.back() == '\n' || piece.back() == '\r')) piece.remove_suffix(1);
  return piece;
}

}  // namespace vesk::source
