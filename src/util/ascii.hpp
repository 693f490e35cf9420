#pragma once

#include <string>
#include <string_view>

namespace vesk::util {

// A copy with the ASCII letters A-Z turned into a-z; every other byte stays as it is.
inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A copy with the ASCII letters a-z turned into A-Z; every other byte stays as it is.
inline std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace vesk::util
