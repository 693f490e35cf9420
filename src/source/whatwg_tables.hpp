#pragma once

// Index tables of the Encoding Standard, generated into whatwg_tables.cpp by
// scripts/gen_encoding_tables.mjs. A 0 entry is a pointer without a code point.

#include <cstdint>
#include <string_view>

#include "source/whatwg_encoding.hpp"

namespace vesk::source::whatwg::tables {

struct Label {
  std::string_view label;
  Encoding encoding;
};

// Bytes 0x80-0xFF of the single-byte encodings, from Encoding::Ibm866 to XMacCyrillic.
extern const std::uint16_t kSingleByte[28][128];
extern const std::uint16_t kJis0208[11280];
extern const std::uint16_t kJis0212[8836];
extern const std::uint16_t kEucKr[23940];
extern const std::uint16_t kGb18030[23940];
// {pointer, code point} pairs of the four-byte ranges, sorted by pointer.
extern const std::uint32_t kGb18030Ranges[207][2];
// Big5 code points: low 16 bits, plus one bit per pointer set when the code point is in plane 2.
extern const std::uint16_t kBig5Low[19782];
extern const std::uint32_t kBig5Plane2[619];
// Every label, sorted in byte order.
extern const Label kLabels[228];

}  // namespace vesk::source::whatwg::tables
