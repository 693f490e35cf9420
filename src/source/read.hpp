#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vesk::source {

// Why a whole-file read was refused or failed.
struct ReadFailure {
  enum class Kind { System, NotRegular, TooLarge };
  Kind kind = Kind::System;
  int os_error = 0;        // System: the errno value
  std::uint64_t size = 0;  // TooLarge: the size on record
};

// Reads a regular file (symbolic links followed) whole, opened without blocking so that a FIFO
// or device swapped in never stalls or floods the run. A size on record above `max_bytes` is
// refused before reading; a file that grows while it is read yields at most `max_bytes` + 1
// bytes, which the caller refuses as it sees fit.
Result<std::string, ReadFailure> read_regular_file_within(const std::filesystem::path& path,
                                                          std::uint64_t max_bytes);

// A regular file read through to its end: the content hash of every byte ("sha256:" and lower
// hex), and of the bytes themselves at most `keep_bytes`.
struct HashedRead {
  std::string bytes;
  std::string content_hash;
};
Result<HashedRead, ReadFailure> read_and_hash_regular_file(const std::filesystem::path& path,
                                                           std::uint64_t keep_bytes);

// Reads a source file whole, refusing what cannot be analyzed: metadata (symbolic links
// followed) that cannot be read, anything but a regular file, more than kMaxSourceBytes (judged
// from the metadata, before reading). The error is the file's MLC000 message.
Result<std::string, std::string> read_source_file(const std::filesystem::path& path);

// The same without the reason: nothing for every refusal or failure.
std::optional<std::string> read_regular_file(const std::filesystem::path& path);

// Memory that successive reads reuse: it grows to the largest file read and is never
// zero-filled, so reading many files through it touches few fresh pages.
class ReadBuffer {
 public:
  char* data() { return data_.get(); }
  // At least `size` bytes, keeping the first `keep`.
  char* grow(std::size_t size, std::size_t keep);

 private:
  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
};

// read_regular_file into `buffer`: the same bytes and the same refusals, valid until the next
// read into the buffer.
std::optional<std::string_view> read_regular_file_into(const std::filesystem::path& path,
                                                       ReadBuffer& buffer);

}  // namespace vesk::source
