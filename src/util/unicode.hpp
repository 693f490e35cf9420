#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Unicode services over UTF-8 text. Properties, normalisation and case mapping come from ICU;
// ICU stays out of this header.
namespace vesk::util {

// ---- UTF-8 ------------------------------------------------------------------------------------

// Offset of the first byte that does not begin or continue a well-formed UTF-8 sequence
// (overlong forms, surrogates and values above U+10FFFF are ill-formed); nullopt when valid.
std::optional<std::size_t> first_invalid_utf8(std::string_view bytes);
inline bool is_valid_utf8(std::string_view bytes) { return !first_invalid_utf8(bytes).has_value(); }
// Whether every byte is ASCII; looked at a word at a time.
bool is_ascii(std::string_view bytes);

// One decoded scalar value: `value` and the number of bytes it took. Ill-formed input decodes as
// U+FFFD covering one byte (or the longest ill-formed prefix of a sequence, as ICU does).
struct Decoded {
  char32_t value;
  std::size_t length;
};
// Decodes the scalar value starting at `offset` (which must be < text.size()).
Decoded decode_utf8(std::string_view text, std::size_t offset);

// Appends the UTF-8 form of a scalar value (surrogates and values above U+10FFFF become U+FFFD).
void append_utf8(std::string& out, char32_t value);

// Number of scalar values (an ill-formed sequence counts as one, like its U+FFFD).
std::size_t count_scalars(std::string_view text);

// Iterates scalar values: for (char32_t c : Utf8View(text)) ...
class Utf8View {
 public:
  explicit Utf8View(std::string_view text) : text_(text) {}
  class iterator {
   public:
    iterator(std::string_view text, std::size_t offset) : text_(text), offset_(offset) {}
    char32_t operator*() const { return decode_utf8(text_, offset_).value; }
    iterator& operator++() {
      offset_ += decode_utf8(text_, offset_).length;
      return *this;
    }
    bool operator==(const iterator& other) const { return offset_ == other.offset_; }
    bool operator!=(const iterator& other) const { return offset_ != other.offset_; }
    std::size_t offset() const { return offset_; }

   private:
    std::string_view text_;
    std::size_t offset_;
  };
  iterator begin() const { return {text_, 0}; }
  iterator end() const { return {text_, text_.size()}; }

 private:
  std::string_view text_;
};

// ---- properties ---------------------------------------------------------------------------------

bool is_white_space(char32_t c);   // Unicode White_Space
bool is_alphabetic(char32_t c);    // Unicode Alphabetic
bool is_letter(char32_t c);        // general category L*
bool is_numeric(char32_t c);       // general category N* (Nd, Nl, No)
bool is_alphanumeric(char32_t c);  // Alphabetic or N*
bool is_xid_start(char32_t c);
bool is_xid_continue(char32_t c);
bool is_grapheme_extend(char32_t c);
// Unicode Bidi_Control: the embeddings, overrides, isolates and marks that reorder shown text.
bool is_bidi_control(char32_t c);
// Printable as a debug quote shows it: everything except the categories Cc, Cf, Cs, Co, Cn, Zl,
// Zp and Zs, with U+0020 printable.
bool is_printable(char32_t c);

// ---- text operations ----------------------------------------------------------------------------

// Unicode white space removed from both ends (or one end).
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

// NFKC normal form. Ill-formed input is taken with U+FFFD in place of bad sequences.
std::string nfkc(std::string_view text);

// Full (context-sensitive, length-changing) lower-casing, as for the root locale ("İ" becomes
// "i̇", final sigma becomes "ς").
std::string to_lower(std::string_view text);

// Quoted form of a text for messages: double quotes around it; backslash before '"' and '\';
// \t, \r, \n and \0 for tab, carriage return, line feed and NUL; "\u{hex}" (lower-case, no
// leading zeros) for grapheme-extending characters and for characters that are not printable;
// everything else, the single quote and printable non-ASCII included, unchanged.
std::string quote_text(std::string_view text);
void append_quoted(std::string& out, std::string_view text);

// `bytes` with every ill-formed UTF-8 sequence replaced by U+FFFD, for showing arguments and
// paths in messages.
std::string lossy_utf8(std::string_view bytes);

}  // namespace vesk::util
