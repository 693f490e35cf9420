#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "python/arena.hpp"

// Decoding of string literal bodies as CPython does it, and the repr forms `ast.dump` prints.
namespace vesk::python::detail {

// Line breaks in a literal's source (CR LF, lone CR) read as LF.
bool has_carriage_return(std::string_view text);
std::string translate_newlines(std::string_view text);

// Decodes the escapes of a str literal body (already newline-translated). On failure returns
// false with CPython's message in `error`.
bool decode_str_escapes(std::string_view body, std::string& out, std::string& error);
// Decodes the escapes of a bytes literal body.
bool decode_bytes_escapes(std::string_view body, std::string& out, std::string& error);

// Python's repr of a str value (UTF-8, lone surrogates in their three-byte form).
void append_str_repr(std::string& out, std::string_view value);
void append_bytes_repr(std::string& out, std::string_view value);
void append_float_repr(std::string& out, double value);   // repr(float)
void append_complex_repr(std::string& out, double imag);  // repr(complex(0, imag))

// NFKC normalization of a non-ASCII identifier.
std::string nfkc(std::string_view text);

}  // namespace vesk::python::detail
