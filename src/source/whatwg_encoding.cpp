/*
 * Decodes bytes of a given encoding into UTF-8 text, putting U+FFFD in place of each malformed
 * sequence and remembering that one occurred. A label is first mapped to an encoding by binary
 * search; decode and character_ends then share run_decoder, which hands the bytes to one decoder
 * that writes into a Sink. The multi-byte decoders carry a half-read character from one loop turn
 * to the next and, after an error, may step back so that bytes are read again as the start of
 * something new. Each decoder must set the Sink's position before it emits, because the recorded
 * offsets come from it.
 */
#include "source/whatwg_encoding.hpp"

#include <algorithm>
#include <array>

#include "source/whatwg_tables.hpp"
#include "util/unicode.hpp"

namespace vesk::source::whatwg {

namespace {

// Changes only A to Z, whatever the locale.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool in_range(unsigned value, unsigned low, unsigned high) { return value >= low && value <= high; }

// Output of one decode run: UTF-8 text, U+FFFD for every error. The decoders set `at` to the
// position of the byte they read; with `ends` given, every character records the offset just
// past that byte.
struct Sink {
  std::string text;
  bool malformed = false;
  std::size_t at = 0;
  // Not owned; null when no offsets are wanted.
  std::vector<std::uint32_t>* ends = nullptr;

  void code_point(std::uint32_t cp) {
    util::append_utf8(text, char32_t(cp));
    // Characters emitted at the same byte share one offset: the Big5 bytes 88 62 give two
    // characters that both end at 2.
    if (ends != nullptr) ends->push_back(static_cast<std::uint32_t>(at + 1));
  }
  void error() {
    malformed = true;
    // Going through code_point keeps one offset per character for replacements too.
    code_point(0xFFFD);
  }
};

// The decoders below follow the standard's algorithms byte by byte. "Restore to the queue"
// becomes stepping the read position back over bytes already seen, which always lie just
// before it; the end of input is the position `n`, so it can be restored like a byte.

void decode_utf8(std::string_view in, Sink& out) {
  const std::size_t n = in.size();
  // `lower` and `upper` bound the next continuation byte. They are narrowed only for the byte
  // right after certain leads and widened again once it is read.
  unsigned needed = 0, seen = 0, lower = 0x80, upper = 0xBF;
  std::uint32_t cp = 0;
  for (std::size_t i = 0; i < n; ++i) {
    out.at = i;
    const unsigned byte = static_cast<unsigned char>(in[i]);
    if (needed == 0) {
      if (byte < 0x80) {
        out.code_point(byte);
      } else if (in_range(byte, 0xC2, 0xDF)) {
        needed = 1;
        cp = byte & 0x1F;
      } else if (in_range(byte, 0xE0, 0xEF)) {
        // After 0xE0 a smaller byte would be an overlong form; after 0xED a larger one would
        // encode a surrogate, as ED A0 80 would give U+D800.
        if (byte == 0xE0) lower = 0xA0;
        if (byte == 0xED) upper = 0x9F;
        needed = 2;
        cp = byte & 0xF;
      } else if (in_range(byte, 0xF0, 0xF4)) {
        // After 0xF0 a smaller byte would be overlong; after 0xF4 a larger one would pass
        // U+10FFFF.
        if (byte == 0xF0) lower = 0x90;
        if (byte == 0xF4) upper = 0x8F;
        needed = 3;
        cp = byte & 0x7;
      } else {
        out.error();
      }
      continue;
    }
    if (!in_range(byte, lower, upper)) {
      cp = needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      // At least the lead byte has been read, so `i` is not 0 here. C3 41 gives U+FFFD and then
      // "A", since 0x41 is read again as a first byte.
      --i;  // restore the byte
      out.error();
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (byte & 0x3F);
    if (++seen != needed) continue;
    out.code_point(cp);
    cp = needed = seen = 0;
  }
  // Input that stops inside a sequence gives one error, however many of its bytes were read.
  if (needed != 0) out.error();
}

// ASCII bytes stand for themselves; the table is indexed from byte 0x80, and a zero entry is an
// error.
void decode_single_byte_index(const std::uint16_t (&index)[128], std::string_view in, Sink& out) {
  for (std::size_t i = 0; i < in.size(); ++i) {
    out.at = i;
    const unsigned byte = static_cast<unsigned char>(in[i]);
    if (byte < 0x80) {
      out.code_point(byte);
    } else if (const std::uint16_t cp = index[byte - 0x80]; cp != 0) {
      out.code_point(cp);
    } else {
      out.error();
    }
  }
}

// Returns 0 for a pointer without a character, which the caller reports as an error. The top
// pointer 1237575 is 189000 + 0xFFFFF and gives U+10FFFF.
std::uint32_t gb18030_ranges_code_point(std::uint32_t pointer) {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  if (pointer >= 189000) return 0x10000 + pointer - 189000;
  if (pointer == 7457) return 0xE7C7;
  const auto& ranges = tables::kGb18030Ranges;
  // The last range whose pointer is not greater than this one; the first starts at 0.
  const auto* it =
      std::upper_bound(std::begin(ranges), std::end(ranges), pointer,
                       [](std::uint32_t p, const std::uint32_t(&r)[2]) { return p < r[0]; });
  const auto& range = *(it - 1);
  return range[1] + pointer - range[0];
}

void decode_gb18030(std::string_view in, Sink& out) {
  const std::size_t n = in.size();
  // The three bytes fill in order and 0 means not read yet, which works because no accepted byte
  // is 0. The latest one set tells the stage, so the loop tests `third` before `second` and
  // `second` before `first`.
  unsigned first = 0, second = 0, third = 0;
  for (std::size_t i = 0; i < n; ++i) {
    out.at = i;
    const unsigned byte = static_cast<unsigned char>(in[i]);
    if (third != 0) {
      if (!in_range(byte, 0x30, 0x39)) {
        // With the loop's increment, reading resumes at the second byte. In 81 30 81 41 only the
        // first 81 is an error; then "0" is read, and 81 41 is tried as a pair.
        i -= 3;  // restore second, third and this byte
        first = second = third = 0;
        out.error();
        continue;
      }
      // The bytes are mixed-radix digits: 90 30 81 30 gives 15 * 10 * 126 * 10 = 189000, which is
      // U+10000.
      const std::uint32_t pointer =
          (((first - 0x81) * 10 + second - 0x30) * 126 + third - 0x81) * 10 + byte - 0x30;
      first = second = third = 0;
      const std::uint32_t cp = gb18030_ranges_code_point(pointer);
      if (cp == 0) {
        out.error();
      } else {
        out.code_point(cp);
      }
      continue;
    }
    if (second != 0) {
      if (in_range(byte, 0x81, 0xFE)) {
        third = byte;
        continue;
      }
      i -= 2;  // restore second and this byte
      first = second = 0;
      out.error();
      continue;
    }
    if (first != 0) {
      if (in_range(byte, 0x30, 0x39)) {
        second = byte;
        continue;
      }
      const unsigned lead = first;
      first = 0;
      std::uint16_t cp = 0;
      if (in_range(byte, 0x40, 0x7E) || in_range(byte, 0x80, 0xFE)) {
        // 0x7F is no trail byte, so the offset grows by one after it: 0x7E gives 0x3E and 0x80
        // gives 0x3F.
        const unsigned offset = byte < 0x7F ? 0x40 : 0x41;
        cp = tables::kGb18030[(lead - 0x81) * 190 + (byte - offset)];
      }
      if (cp != 0) {
        out.code_point(cp);
        continue;
      }
      // Only an ASCII byte is read again, so that a stray lead cannot swallow it; any other byte
      // is part of the error.
      if (byte < 0x80) --i;
      out.error();
      continue;
    }
    if (byte < 0x80) {
      out.code_point(byte);
    } else if (byte == 0x80) {
      out.code_point(0x20AC);
    } else if (byte != 0xFF) {
      first = byte;
    } else {
      out.error();
    }
  }
  if (first != 0 || second != 0 || third != 0) out.error();
}

void decode_big5(std::string_view in, Sink& out) {
  const std::size_t n = in.size();
  unsigned lead = 0;
  for (std::size_t i = 0; i < n; ++i) {
    out.at = i;
    const unsigned byte = static_cast<unsigned char>(in[i]);
    if (lead != 0) {
      // The lead is cleared before any branch, so no way out of this block can leave it set for
      // the next character.
      const unsigned l = lead;
      lead = 0;
      if (in_range(byte, 0x40, 0x7E) || in_range(byte, 0xA1, 0xFE)) {
        const unsigned offset = byte < 0x7F ? 0x40 : 0x62;
        // 88 62 gives 7 * 157 + 34 = 1133, the first of the pointers that stand for a letter and a
        // combining mark. The `continue` statements in the switch go on with the byte loop.
        const unsigned pointer = (l - 0x81) * 157 + (byte - offset);
        switch (pointer) {
          case 1133:
            out.code_point(0x00CA);
            out.code_point(0x0304);
            continue;
          case 1135:
            out.code_point(0x00CA);
            out.code_point(0x030C);
            continue;
          case 1164:
            out.code_point(0x00EA);
            out.code_point(0x0304);
            continue;
          case 1166:
            out.code_point(0x00EA);
            out.code_point(0x030C);
            continue;
          default: break;
        }
        if (const std::uint16_t low = tables::kBig5Low[pointer]; low != 0) {
          // The table holds only the low 16 bits; this bit adds 0x20000 for plane 2 characters.
          const bool plane2 = (tables::kBig5Plane2[pointer >> 5] >> (pointer & 31)) & 1;
          out.code_point(plane2 ? 0x20000u + low : low);
          continue;
        }
      }
      if (byte < 0x80) --i;
      out.error();
      continue;
    }
    if (byte < 0x80) {
      out.code_point(byte);
    } else if (in_range(byte, 0x81, 0xFE)) {
      lead = byte;
    } else {
      out.error();
    }
  }
  if (lead != 0) out.error();
}

void decode_euc_jp(std::string_view in, Sink& out) {
  const std::size_t n = in.size();
  unsigned lead = 0;
  // Set by the prefix 0x8F and kept until the trail byte, to choose the table for that one
  // character.
  bool jis0212 = false;
  for (std::size_t i = 0; i < n; ++i) {
    out.at = i;
    const unsigned byte = static_cast<unsigned char>(in[i]);
    if (lead == 0x8E && in_range(byte, 0xA1, 0xDF)) {
      lead = 0;
      out.code_point(0xFF61 - 0xA1 + byte);
      continue;
    }
    if (lead == 0x8F && in_range(byte, 0xA1, 0xFE)) {
      jis0212 = true;
      // The byte after 0x8F takes its place as the lead, so the third byte is handled like the
      // trail of a two-byte character.
      lead = byte;
      continue;
    }
    if (lead != 0) {
      const unsigned l = lead;
      lead = 0;
      std::uint16_t cp = 0;
      // The lead can still be 0x8E or 0x8F here, when the byte after it did not fit; the code
      // point then stays 0 and counts as an error.
      if (in_range(l, 0xA1, 0xFE) && in_range(byte, 0xA1, 0xFE)) {
        const unsigned pointer = (l - 0xA1) * 94 + byte - 0xA1;
        cp = jis0212 ? tables::kJis0212[pointer] : tables::kJis0208[pointer];
      }
      // Cleared on errors too, or the next pair would be looked up in the wrong table.
      jis0212 = false;
      // Unlike the other multi-byte decoders, EUC-JP puts back every byte outside the trail
      // range, not only ASCII bytes.
      if (!in_range(byte, 0xA1, 0xFE)) --i;
      if (cp != 0) {
        out.code_point(cp);
        continue;
      }
      out.error();
      continue;
    }
    if (byte < 0x80) {
      out.code_point(byte);
    } else if (byte == 0x8E || byte == 0x8F || in_range(byte, 0xA1, 0xFE)) {
      lead = byte;
    } else {
      out.error();
    }
  }
  if (lead != 0) out.error();
}

void decode_iso_2022_jp(std::string_view in, Sink& out) {
  enum class State { Ascii, Roman, Katakana, LeadByte, TrailByte, EscapeStart, Escape };
  const std::size_t n = in.size();
  State state = State::Ascii;
  // The character set chosen by the last accepted escape, to which a broken escape returns.
  State output_state = State::Ascii;
  unsigned lead = 0;
  // True from an accepted escape until the next character or error, to detect an escape that
  // selects a set for nothing.
  bool output = false;
  // Position n stands for the end of input; it is processed like a byte so that it can be
  // restored, and the loop ends once a state consumes it.
  for (std::size_t i = 0; i <= n; ++i) {
    out.at = i;
    const bool eof = i == n;
    // 0x100 lies outside every range tested below, so the end of input cannot pass for a byte.
    const unsigned byte = eof ? 0x100 : static_cast<unsigned char>(in[i]);
    switch (state) {
      case State::Ascii:
        if (byte == 0x1B) {
          state = State::EscapeStart;
        } else if (byte < 0x80 && byte != 0x0E && byte != 0x0F) {
          output = false;
          out.code_point(byte);
        } else if (!eof) {
          output = false;
          out.error();
        }
        break;
      case State::Roman:
        if (byte == 0x1B) {
          state = State::EscapeStart;
        } else if (byte == 0x5C) {
          output = false;
          out.code_point(0x00A5);
        } else if (byte == 0x7E) {
          output = false;
          out.code_point(0x203E);
        } else if (byte < 0x80 && byte != 0x0E && byte != 0x0F) {
          output = false;
          out.code_point(byte);
        } else if (!eof) {
          output = false;
          out.error();
        }
        break;
      case State::Katakana:
        if (byte == 0x1B) {
          state = State::EscapeStart;
        } else if (in_range(byte, 0x21, 0x5F)) {
          output = false;
          out.code_point(0xFF61 - 0x21 + byte);
        } else if (!eof) {
          output = false;
          out.error();
        }
        break;
      case State::LeadByte:
        if (byte == 0x1B) {
          state = State::EscapeStart;
        } else if (in_range(byte, 0x21, 0x7E)) {
          output = false;
          lead = byte;
          state = State::TrailByte;
        } else if (!eof) {
          output = false;
          out.error();
        }
        break;
      case State::TrailByte:
        if (byte == 0x1B) {
          state = State::EscapeStart;
          // The escape cuts a two-byte character in half: its lead becomes the error, and the
          // escape itself goes on normally.
          out.error();
        } else if (in_range(byte, 0x21, 0x7E)) {
          state = State::LeadByte;
          // 24 22 gives 3 * 94 + 1 = 283.
          const std::uint16_t cp = tables::kJis0208[(lead - 0x21) * 94 + byte - 0x21];
          if (cp == 0) {
            out.error();
          } else {
            out.code_point(cp);
          }
        } else if (eof) {
          state = State::LeadByte;
          // The end is seen again in the LeadByte state, which consumes it without a second error.
          --i;  // restore the end of input
          out.error();
        } else {
          state = State::LeadByte;
          out.error();
        }
        break;
      case State::EscapeStart:
        if (byte == 0x24 || byte == 0x28) {
          lead = byte;
          state = State::Escape;
        } else {
          // Only the 0x1B is the error; the byte after it is read again in the set active before.
          --i;  // restore the byte (or the end of input)
          output = false;
          state = output_state;
          out.error();
        }
        break;
      case State::Escape: {
        const unsigned l = lead;
        lead = 0;
        std::optional<State> next;
        // Accepted after 0x1B are "(B", "(J" and "(I", and "$@" or "$B", which both select the
        // same table.
        if (l == 0x28 && byte == 0x42)
          next = State::Ascii;
        else if (l == 0x28 && byte == 0x4A)
          next = State::Roman;
        else if (l == 0x28 && byte == 0x49)
          next = State::Katakana;
        else if (l == 0x24 && (byte == 0x40 || byte == 0x42))
          next = State::LeadByte;
        if (next) {
          state = output_state = *next;
          const bool was_output = output;
          output = true;
          // Two escapes with no character between them are an error, but the second one still
          // takes effect.
          if (was_output) out.error();
        } else {
          // Reading resumes just after the 0x1B, so in a broken escape such as "(X" both
          // characters are read again in the earlier set.
          i -= 2;  // restore the lead and the byte (or the end of input)
          output = false;
          state = output_state;
          out.error();
        }
        break;
      }
    }
  }
}

void decode_shift_jis(std::string_view in, Sink& out) {
  const std::size_t n = in.size();
  unsigned lead = 0;
  for (std::size_t i = 0; i < n; ++i) {
    out.at = i;
    const unsigned byte = static_cast<unsigned char>(in[i]);
    if (lead != 0) {
      const unsigned l = lead;
      lead = 0;
      if (in_range(byte, 0x40, 0x7E) || in_range(byte, 0x80, 0xFC)) {
        const unsigned offset = byte < 0x7F ? 0x40 : 0x41;
        // Leads 0x81 to 0x9F give rows 0 to 30 and 0xE0 goes on with row 31, leaving out the
        // single-byte katakana between them.
        const unsigned lead_offset = l < 0xA0 ? 0x81 : 0xC1;
        const unsigned pointer = (l - lead_offset) * 188 + byte - offset;
        // These pointers map straight to U+E000 to U+E757 and must be tested before the table: F0
        // 40 gives 47 * 188 = 8836, which is U+E000.
        if (in_range(pointer, 8836, 10715)) {
          out.code_point(0xE000 - 8836 + pointer);
          continue;
        }
        if (const std::uint16_t cp = tables::kJis0208[pointer]; cp != 0) {
          out.code_point(cp);
          continue;
        }
      }
      if (byte < 0x80) --i;
      out.error();
      continue;
    }
    // Unlike in most decoders here, 0x80 is accepted too and becomes U+0080.
    if (byte <= 0x80) {
      out.code_point(byte);
    } else if (in_range(byte, 0xA1, 0xDF)) {
      out.code_point(0xFF61 - 0xA1 + byte);
    } else if (in_range(byte, 0x81, 0x9F) || in_range(byte, 0xE0, 0xFC)) {
      lead = byte;
    } else {
      out.error();
    }
  }
  if (lead != 0) out.error();
}

void decode_euc_kr(std::string_view in, Sink& out) {
  const std::size_t n = in.size();
  unsigned lead = 0;
  for (std::size_t i = 0; i < n; ++i) {
    out.at = i;
    const unsigned byte = static_cast<unsigned char>(in[i]);
    if (lead != 0) {
      const unsigned l = lead;
      lead = 0;
      if (in_range(byte, 0x41, 0xFE)) {
        // Trails run from 0x41 to 0xFE without a gap, 190 for each lead, so one offset is enough.
        if (const std::uint16_t cp = tables::kEucKr[(l - 0x81) * 190 + (byte - 0x41)]; cp != 0) {
          out.code_point(cp);
          continue;
        }
      }
      if (byte < 0x80) --i;
      out.error();
      continue;
    }
    if (byte < 0x80) {
      out.code_point(byte);
    } else if (in_range(byte, 0x81, 0xFE)) {
      lead = byte;
    } else {
      out.error();
    }
  }
  if (lead != 0) out.error();
}

void decode_utf16(std::string_view in, bool big_endian, Sink& out) {
  const std::size_t n = in.size();
  // -1 means no byte is waiting, since 0 is a valid first byte. A lead surrogate is never 0, so 0
  // can mean none for it.
  int lead_byte = -1;
  unsigned lead_surrogate = 0;
  for (std::size_t i = 0; i < n; ++i) {
    out.at = i;
    const unsigned byte = static_cast<unsigned char>(in[i]);
    if (lead_byte < 0) {
      lead_byte = int(byte);
      continue;
    }
    const unsigned unit =
        big_endian ? (unsigned(lead_byte) << 8) + byte : (byte << 8) + unsigned(lead_byte);
    lead_byte = -1;
    if (lead_surrogate != 0) {
      const unsigned high = lead_surrogate;
      lead_surrogate = 0;
      if (in_range(unit, 0xDC00, 0xDFFF)) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        out.code_point(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      // The unit is read again without the waiting surrogate, so D83D 0041 gives U+FFFD and then
      // "A".
      i -= 2;  // restore the two bytes of this code unit
      out.error();
      continue;
    }
    if (in_range(unit, 0xD800, 0xDBFF)) {
      lead_surrogate = unit;
    } else if (in_range(unit, 0xDC00, 0xDFFF)) {
      out.error();
    } else {
      out.code_point(unit);
    }
  }
  // An odd last byte and an unpaired lead surrogate together still give one error. A byte-order
  // mark is not removed here; it comes out as U+FEFF.
  if (lead_byte >= 0 || lead_surrogate != 0) out.error();
}

}  // namespace

// Ignores ASCII case only; white space around the label counts as part of it. The search needs the
// table sorted by label, with its labels in lower case.
std::optional<Encoding> encoding_for_label(std::string_view label) {
  std::string lowered(label);
  for (char& c : lowered) c = ascii_lower(c);
  const auto& labels = tables::kLabels;
  const auto* it = std::lower_bound(
      std::begin(labels), std::end(labels), lowered,
      [](const tables::Label& l, const std::string& key) { return l.label < key; });
  if (it == std::end(labels) || it->label != lowered) return std::nullopt;
  return it->encoding;
}

namespace {

void run_decoder(Encoding encoding, std::string_view bytes, Sink& out) {
  switch (encoding) {
    case Encoding::Utf8: decode_utf8(bytes, out); break;
    case Encoding::Gbk:
    case Encoding::Gb18030: decode_gb18030(bytes, out); break;
    case Encoding::Big5: decode_big5(bytes, out); break;
    case Encoding::EucJp: decode_euc_jp(bytes, out); break;
    case Encoding::Iso2022Jp: decode_iso_2022_jp(bytes, out); break;
    case Encoding::ShiftJis: decode_shift_jis(bytes, out); break;
    case Encoding::EucKr: decode_euc_kr(bytes, out); break;
    case Encoding::Replacement:
      // Any input at all gives a single U+FFFD, whatever its length.
      if (!bytes.empty()) out.error();
      break;
    case Encoding::Utf16Be: decode_utf16(bytes, true, out); break;
    case Encoding::Utf16Le: decode_utf16(bytes, false, out); break;
    case Encoding::XUserDefined:
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        out.at = i;
        const unsigned byte = static_cast<unsigned char>(bytes[i]);
        out.code_point(byte < 0x80 ? byte : 0xF780 + byte - 0x80);
      }
      break;
    default: {
      // The enumerators from Ibm866 on must follow the order of kSingleByte, as the encoder also
      // requires.
      const auto index =
          static_cast<std::size_t>(encoding) - static_cast<std::size_t>(Encoding::Ibm866);
      decode_single_byte_index(tables::kSingleByte[index], bytes, out);
      break;
    }
  }
}

}  // namespace

Decoded decode(Encoding encoding, std::string_view bytes) {
  Sink out;
  // Only a starting size: one input byte can become three bytes of UTF-8.
  out.text.reserve(bytes.size());
  run_decoder(encoding, bytes, out);
  return Decoded{std::move(out.text), out.malformed};
}

// Gives, for each character of the decoded text, the offset just past its bytes: the Shift_JIS
// bytes 41 F0 40 give 1 and 3. The bytes of an ISO-2022-JP escape have no entry of their own and
// fall before the next character's end.
std::optional<std::vector<std::uint32_t>> character_ends(Encoding encoding,
                                                         std::string_view bytes) {
  std::vector<std::uint32_t> ends;
  Sink out;
  out.ends = &ends;
  run_decoder(encoding, bytes, out);
  // Malformed input gives no offsets at all, not a partial list.
  if (out.malformed) return std::nullopt;
  return ends;
}

}  // namespace vesk::source::whatwg
