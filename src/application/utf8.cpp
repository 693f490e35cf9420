/*
 * Copies well-formed text unchanged and rebuilds any other text code point by code point as the
 * view decodes it.
 */
#include "application/utf8.hpp"

#include "util/unicode.hpp"

namespace vesk::application {

std::string lossy_utf8(std::string_view bytes) {
  if (util::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (char32_t c : util::Utf8View(bytes)) util::append_utf8(out, c);
  return out;
}

}  // namespace vesk::application
