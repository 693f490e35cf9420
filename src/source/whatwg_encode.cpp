/*
 * Turns UTF-8 text back into the bytes of a given encoding, the reverse of the decoders. The text
 * must be valid UTF-8; one encoder is then picked by encoding, and its bytes are decoded again and
 * compared with the text before they are returned. The encoders for table-based encodings turn the
 * decode tables around into a ReverseIndex, look up a character's pointer and split it by division
 * into lead and trail bytes. An absent result means that the text has no exact form in the
 * encoding; no substitute character is written.
 */
#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "source/whatwg_encoding.hpp"
#include "source/whatwg_tables.hpp"
#include "util/unicode.hpp"

namespace vesk::source::whatwg {

namespace {

bool in_range(std::uint32_t value, std::uint32_t low, std::uint32_t high) {
  return value >= low && value <= high;
}

// Code point -> pointer of an index table, the lowest pointer first for code points that
// occur more than once. Built per call: encoding runs once per fixed file.
class ReverseIndex {
 public:
  template <typename Entry, std::size_t N>
  explicit ReverseIndex(const Entry (&table)[N]) {
    entries_.reserve(N);
    for (std::uint32_t pointer = 0; pointer < N; ++pointer) {
      // Zero marks a pointer without a character, just as the decoders read it, so it gets no
      // reverse entry.
      if (table[pointer] != 0) entries_.emplace_back(table[pointer], pointer);
    }
    finish();
  }
  explicit ReverseIndex(std::vector<std::pair<std::uint32_t, std::uint32_t>> entries)
      : entries_(std::move(entries)) {
    finish();
  }

  // The lowest pointer for the code point that `accept` takes.
  template <typename Accept>
  std::optional<std::uint32_t> find(std::uint32_t code_point, Accept accept) const {
    // Pointer 0 is the smallest second member, so the search lands on the code point's first entry
    // even when that entry's pointer is 0.
    auto it = std::lower_bound(entries_.begin(), entries_.end(),
                               std::pair<std::uint32_t, std::uint32_t>{code_point, 0});
    for (; it != entries_.end() && it->first == code_point; ++it) {
      if (accept(it->second)) return it->second;
    }
    return std::nullopt;
  }
  std::optional<std::uint32_t> find(std::uint32_t code_point) const {
    return find(code_point, [](std::uint32_t) { return true; });
  }
  // The highest pointer for the code point.
  std::optional<std::uint32_t> find_last(std::uint32_t code_point) const {
    // UINT32_MAX lies above every table pointer, so the entry just before the result is the code
    // point's highest, if it has one. The check against begin() covers an empty index and a code
    // point below all entries.
    auto it = std::upper_bound(entries_.begin(), entries_.end(),
                               std::pair<std::uint32_t, std::uint32_t>{code_point, UINT32_MAX});
    if (it == entries_.begin() || (it - 1)->first != code_point) return std::nullopt;
    return (it - 1)->second;
  }

 private:
  // Pairs sort by code point, then by pointer. Both binary searches and the lowest-pointer-first
  // rule rest on this order, so each constructor must end with it.
  void finish() { std::sort(entries_.begin(), entries_.end()); }

  std::vector<std::pair<std::uint32_t, std::uint32_t>> entries_;  // (code point, pointer)
};

void put(std::string& out, std::uint32_t byte) { out.push_back(static_cast<char>(byte)); }

// The table covers bytes 0x80 to 0xFF, so pointer 5 becomes byte 0x85. One character without an
// entry fails the whole text.
std::optional<std::string> encode_single_byte(const std::uint16_t (&index)[128],
                                              std::string_view text) {
  const ReverseIndex reverse(index);
  std::string out;
  out.reserve(text.size());
  for (char32_t c : util::Utf8View(text)) {
    const auto cp = static_cast<std::uint32_t>(c);
    if (cp < 0x80) {
      put(out, cp);
    } else if (auto pointer = reverse.find(cp)) {
      put(out, *pointer + 0x80);
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Gives the linear pointer of a four-byte sequence. The caller must have dealt with code points
// below 0x80, or no range would precede the search result. U+E7C7 is answered apart from the
// ranges, matching pointer 7457 in the decoder.
std::uint32_t gb18030_ranges_pointer(std::uint32_t cp) {
  if (cp == 0xE7C7) return 7457;
  if (cp >= 0x10000) return 189000 + cp - 0x10000;
  const auto& ranges = tables::kGb18030Ranges;
  // The last range whose code point is not greater than this one; the first starts at 0x80.
  const auto* it =
      std::upper_bound(std::begin(ranges), std::end(ranges), cp,
                       [](std::uint32_t c, const std::uint32_t(&r)[2]) { return c < r[1]; });
  const auto& range = *(it - 1);
  return range[0] + cp - range[1];
}

// Tries the two-byte table first and falls back to four bytes. It has no failure return of its
// own: a code point without a true mapping still yields bytes, and only the decode check in
// encode() rejects them.
std::optional<std::string> encode_gb18030(std::string_view text, bool gbk) {
  const ReverseIndex reverse(tables::kGb18030);
  std::string out;
  out.reserve(text.size());
  for (char32_t c : util::Utf8View(text)) {
    const auto cp = static_cast<std::uint32_t>(c);
    if (cp < 0x80) {
      put(out, cp);
      continue;
    }
    if (gbk && cp == 0x20AC) {
      put(out, 0x80);
      continue;
    }
    if (auto pointer = reverse.find(cp)) {
      const std::uint32_t trail = *pointer % 190;
      put(out, *pointer / 190 + 0x81);
      // Trail bytes skip 0x7F: trail 0x3E becomes 0x7E and trail 0x3F becomes 0x80.
      put(out, trail + (trail < 0x3F ? 0x40 : 0x41));
      continue;
    }
    // GBK's decoder reads four-byte sequences too, so GBK text may hold their characters.
    std::uint32_t pointer = gb18030_ranges_pointer(cp);
    // The four bytes are digits with 126, 10, 126 and 10 possible values, hence the divisors
    // 12600, 1260 and 10. For U+10000 the pointer is 189000, which is 15 * 12600, giving 90 30 81
    // 30.
    put(out, pointer / 12600 + 0x81);
    pointer %= 12600;
    put(out, pointer / 1260 + 0x30);
    pointer %= 1260;
    put(out, pointer / 10 + 0x81);
    put(out, pointer % 10 + 0x30);
  }
  return out;
}

std::optional<std::string> encode_big5(std::string_view text) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
  for (std::uint32_t pointer = 0; pointer < std::size(tables::kBig5Low); ++pointer) {
    const std::uint16_t low = tables::kBig5Low[pointer];
    if (low == 0) continue;
    // The main table holds only the low 16 bits; a separate bit per pointer tells whether the
    // character lies in plane 2. Pointer 1133 uses bit 13 of word 35.
    const bool plane2 = (tables::kBig5Plane2[pointer >> 5] >> (pointer & 31)) & 1;
    entries.emplace_back(plane2 ? 0x20000u + low : low, pointer);
  }
  const ReverseIndex reverse(std::move(entries));
  // This is 5024, the first pointer with lead byte 0xA1.
  constexpr std::uint32_t kFirstNonHkscs = (0xA1 - 0x81) * 157;
  std::string out;
  out.reserve(text.size());
  const util::Utf8View view(text);
  for (auto it = view.begin(); it != view.end(); ++it) {
    const auto cp = static_cast<std::uint32_t>(*it);
    if (cp < 0x80) {
      put(out, cp);
      continue;
    }
    std::optional<std::uint32_t> pointer;
    // Four pointers decode to a letter with a combining mark; the pair goes back to them.
    if (cp == 0xCA || cp == 0xEA) {
      auto next = it;
      ++next;
      const char32_t mark = next != view.end() ? *next : 0;
      if (mark == 0x304 || mark == 0x30C) {
        pointer = (cp == 0xCA ? 1133 : 1164) + (mark == 0x30C ? 2 : 0);
        // Stepping onto the mark consumes it, since the loop's own increment then moves past it.
        // Without a matching mark the letter is looked up alone.
        it = next;
      }
    }
    // These code points take their highest pointer, all others the lowest one outside the HKSCS
    // part.
    const bool last_pointer = cp == 0x2550 || cp == 0x255E || cp == 0x2561 || cp == 0x256A ||
                              cp == 0x5341 || cp == 0x5345;
    if (!pointer && last_pointer) pointer = reverse.find_last(cp);
    if (!pointer) pointer = reverse.find(cp, [](std::uint32_t p) { return p >= kFirstNonHkscs; });
    // Characters only the HKSCS part of the index holds still decode back from it.
    if (!pointer) pointer = reverse.find(cp);
    if (!pointer) return std::nullopt;
    const std::uint32_t trail = *pointer % 157;
    put(out, *pointer / 157 + 0x81);
    // Trails run from 0x40 to 0x7E and then from 0xA1. Pointer 1133 is 7 * 157 + 34, giving 88 62.
    put(out, trail + (trail < 0x3F ? 0x40 : 0x62));
  }
  return out;
}

constexpr std::uint32_t kJisRowPointers = 94 * 94;  // pointers two 0xA1-0xFE bytes reach

std::optional<std::string> encode_euc_jp(std::string_view text) {
  const ReverseIndex jis0208(tables::kJis0208);
  const ReverseIndex jis0212(tables::kJis0212);
  // The JIS X 0208 table goes on past 8836 for Shift_JIS. Such a pointer would give a lead byte of
  // 0xFF here, which the decoder does not accept.
  auto row_pointer = [](std::uint32_t p) { return p < kJisRowPointers; };
  std::string out;
  out.reserve(text.size());
  for (char32_t c : util::Utf8View(text)) {
    const auto cp = static_cast<std::uint32_t>(c);
    if (cp < 0x80) {
      put(out, cp);
    } else if (in_range(cp, 0xFF61, 0xFF9F)) {
      put(out, 0x8E);
      put(out, cp - 0xFF61 + 0xA1);
    } else if (auto pointer = jis0208.find(cp, row_pointer)) {
      put(out, *pointer / 94 + 0xA1);
      put(out, *pointer % 94 + 0xA1);
    } else if (auto pointer = jis0212.find(cp, row_pointer)) {
      // The three-byte form is used only when the two-byte table lacks the character.
      put(out, 0x8F);
      put(out, *pointer / 94 + 0xA1);
      put(out, *pointer % 94 + 0xA1);
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::optional<std::string> encode_iso_2022_jp(std::string_view text) {
  enum class State { Ascii, Roman, Katakana, Jis0208 };
  const ReverseIndex jis0208(tables::kJis0208);
  State state = State::Ascii;
  std::string out;
  out.reserve(text.size());
  // Writes an escape only when the character set changes. A character follows each switch inside
  // the loop, so two escapes are never adjacent, which the decoder would count as an error.
  auto switch_to = [&](State next) {
    if (state == next) return;
    state = next;
    switch (next) {
      case State::Ascii: out += "\x1B(B"; break;
      case State::Roman: out += "\x1B(J"; break;
      case State::Katakana: out += "\x1B(I"; break;
      case State::Jis0208: out += "\x1B$B"; break;
    }
  };
  for (char32_t c : util::Utf8View(text)) {
    const auto cp = static_cast<std::uint32_t>(c);
    // The decoder rejects 0x0E and 0x0F and takes 0x1B as the start of an escape, so none of them
    // can stand for itself.
    if (cp == 0x0E || cp == 0x0F || cp == 0x1B) return std::nullopt;
    if (cp < 0x80) {
      // Roman shares the ASCII bytes except 0x5C and 0x7E, which it reads as U+00A5 and U+203E, so
      // only those two force a switch back.
      if (state != State::Roman || cp == 0x5C || cp == 0x7E) switch_to(State::Ascii);
      put(out, cp);
    } else if (cp == 0xA5 || cp == 0x203E) {
      switch_to(State::Roman);
      put(out, cp == 0xA5 ? 0x5C : 0x7E);
    } else if (in_range(cp, 0xFF61, 0xFF9F)) {
      switch_to(State::Katakana);
      put(out, cp - 0xFF61 + 0x21);
    } else if (auto pointer =
                   jis0208.find(cp, [](std::uint32_t p) { return p < kJisRowPointers; })) {
      switch_to(State::Jis0208);
      put(out, *pointer / 94 + 0x21);
      put(out, *pointer % 94 + 0x21);
    } else {
      return std::nullopt;
    }
  }
  // The output ends in the ASCII state, with a closing escape if another set is active.
  switch_to(State::Ascii);
  return out;
}

std::optional<std::string> encode_shift_jis(std::string_view text) {
  const ReverseIndex jis0208(tables::kJis0208);
  std::string out;
  out.reserve(text.size());
  for (char32_t c : util::Utf8View(text)) {
    const auto cp = static_cast<std::uint32_t>(c);
    if (cp <= 0x80) {
      put(out, cp);
      continue;
    }
    if (in_range(cp, 0xFF61, 0xFF9F)) {
      put(out, cp - 0xFF61 + 0xA1);
      continue;
    }
    std::optional<std::uint32_t> pointer;
    if (in_range(cp, 0xE000, 0xE757)) {
      // U+E000 to U+E757 are computed, not looked up, and fill pointers 8836 to 10715.
      pointer = 8836 + cp - 0xE000;
    } else {
      // Pointers 8272 to 8835 are passed over while another pointer holds the character; the
      // second search takes them as a last resort.
      pointer = jis0208.find(cp, [](std::uint32_t p) { return !in_range(p, 8272, 8835); });
      if (!pointer) pointer = jis0208.find(cp);
    }
    if (!pointer) return std::nullopt;
    const std::uint32_t lead = *pointer / 188;
    const std::uint32_t trail = *pointer % 188;
    // Lead bytes jump from 0x9F to 0xE0, because 0xA1 to 0xDF are single-byte katakana. Pointer
    // 8836 is 47 * 188, giving F0 40.
    put(out, lead + (lead < 0x1F ? 0x81 : 0xC1));
    put(out, trail + (trail < 0x3F ? 0x40 : 0x41));
  }
  return out;
}

std::optional<std::string> encode_euc_kr(std::string_view text) {
  const ReverseIndex reverse(tables::kEucKr);
  std::string out;
  out.reserve(text.size());
  for (char32_t c : util::Utf8View(text)) {
    const auto cp = static_cast<std::uint32_t>(c);
    if (cp < 0x80) {
      put(out, cp);
    } else if (auto pointer = reverse.find(cp)) {
      put(out, *pointer / 190 + 0x81);
      put(out, *pointer % 190 + 0x41);
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::string encode_utf16(std::string_view text, bool big_endian) {
  std::string out;
  out.reserve(text.size() * 2);
  auto unit = [&](std::uint32_t u) {
    if (big_endian) {
      put(out, u >> 8);
      put(out, u & 0xFF);
    } else {
      put(out, u & 0xFF);
      put(out, u >> 8);
    }
  };
  for (char32_t c : util::Utf8View(text)) {
    const auto cp = static_cast<std::uint32_t>(c);
    if (cp < 0x10000) {
      unit(cp);
    } else {
      // U+1F600 leaves 0xF600 after the subtraction, giving the units D83D and DE00.
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  return out;
}

std::optional<std::string> encode_unchecked(Encoding encoding, std::string_view text) {
  switch (encoding) {
    case Encoding::Utf8: return std::string(text);
    case Encoding::Gbk: return encode_gb18030(text, true);
    case Encoding::Gb18030: return encode_gb18030(text, false);
    case Encoding::Big5: return encode_big5(text);
    case Encoding::EucJp: return encode_euc_jp(text);
    case Encoding::Iso2022Jp: return encode_iso_2022_jp(text);
    case Encoding::ShiftJis: return encode_shift_jis(text);
    case Encoding::EucKr: return encode_euc_kr(text);
    case Encoding::Replacement:
      // The decoder turns any non-empty input into an error, so only empty text has a form.
      if (!text.empty()) return std::nullopt;
      return std::string();
    case Encoding::Utf16Be: return encode_utf16(text, true);
    case Encoding::Utf16Le: return encode_utf16(text, false);
    case Encoding::XUserDefined: {
      std::string out;
      for (char32_t c : util::Utf8View(text)) {
        const auto cp = static_cast<std::uint32_t>(c);
        if (cp < 0x80) {
          put(out, cp);
        } else if (in_range(cp, 0xF780, 0xF7FF)) {
          put(out, cp - 0xF780 + 0x80);
        } else {
          return std::nullopt;
        }
      }
      return out;
    }
    default: {
      // The enumerators from Ibm866 on must stand in the order of kSingleByte. A new encoding of
      // another kind needs its own case, or it would index this table wrongly.
      const auto index =
          static_cast<std::size_t>(encoding) - static_cast<std::size_t>(Encoding::Ibm866);
      return encode_single_byte(tables::kSingleByte[index], text);
    }
  }
}

}  // namespace

std::optional<std::string> encode(Encoding encoding, std::string_view text) {
  // The encoders rely on this check: encode_utf16, for one, has no way to report a bad character.
  if (!util::is_valid_utf8(text)) return std::nullopt;
  auto bytes = encode_unchecked(encoding, text);
  // A character whose bytes decode to another character would silently change the file.
  if (bytes && (encoding == Encoding::Utf8 || decode(encoding, *bytes).text == text)) {
    return bytes;
  }
  return std::nullopt;
}

}  // namespace vesk::source::whatwg
