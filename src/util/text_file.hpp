#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "util/result.hpp"

namespace vesk::util {

// The whole file as UTF-8 text. Fails with the operating system's error, or with
// std::errc::illegal_byte_sequence when the bytes are not UTF-8.
Result<std::string, std::error_code> read_text_file(const std::filesystem::path& path);

}  // namespace vesk::util
