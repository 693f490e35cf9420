#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "util/result.hpp"

namespace vesk::util {

// The error of a read that found something other than a regular file where it opened the path
// (a FIFO or device, maybe swapped in after a check): "not a regular file".
std::error_code not_a_regular_file();

// The whole file as UTF-8 text, opened as `RegularFile` opens it: without waiting, and judged
// to be a regular file on the open descriptor. Fails with the operating system's error, with
// `not_a_regular_file()`, or with std::errc::illegal_byte_sequence when the bytes are not UTF-8.
Result<std::string, std::error_code> read_text_file(const std::filesystem::path& path);

}  // namespace vesk::util
