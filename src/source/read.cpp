#include "source/read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include "source/limits.hpp"
#include "util/hash.hpp"
#include "util/prefault.hpp"
#include "util/regular_file.hpp"

namespace vesk::source {

namespace {

std::string os_error_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

ReadFailure system_failure(int error) { return ReadFailure{ReadFailure::Kind::System, error, 0}; }

std::optional<ReadFailure> open_failure(const util::RegularFile& file) {
  switch (file.status()) {
    case util::RegularFile::Status::Open: return std::nullopt;
    case util::RegularFile::Status::NotRegular: return ReadFailure{ReadFailure::Kind::NotRegular};
    case util::RegularFile::Status::Error: break;
  }
  return system_failure(file.error());
}

// What the metadata (links followed) refuses before the file is opened.
std::optional<ReadFailure> metadata_failure(const std::filesystem::path& path,
                                            std::uint64_t max_bytes) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return system_failure(errno);
  if (!S_ISREG(info.st_mode)) return ReadFailure{ReadFailure::Kind::NotRegular};
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > max_bytes) return ReadFailure{ReadFailure::Kind::TooLarge, 0, size};
  return std::nullopt;
}

// Reads `file` to its end into memory that `room(size, filled)` makes `size` bytes long,
// keeping the `filled` bytes read so far; the count read. It starts with one byte beyond the
// size on record, so a single short read that reaches that size marks the end without another
// read; reads on if the file grew meanwhile, but never past one byte over `max_bytes`.
template <class Room>
Result<std::size_t, ReadFailure> read_to_end(util::RegularFile& file, std::uint64_t max_bytes,
                                             Room room) {
  std::size_t size = std::min<std::uint64_t>(file.size(), max_bytes) + 1;
  char* data = room(size, 0);
  std::size_t filled = 0;
  while (true) {
    if (filled == size) {
      if (size > max_bytes) break;
      size = std::min<std::uint64_t>(size * 2, max_bytes + 1);
      data = room(size, filled);
    }
    const std::size_t wanted = size - filled;
    const ssize_t got = file.read(data + filled, wanted);
    if (got < 0) return make_err(system_failure(file.error()));
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
    // A size on record of 0 may be a file of the kernel's that fills as it is read.
    if (static_cast<std::size_t>(got) < wanted && file.size() > 0 && filled >= file.size()) break;
  }
  return filled;
}

}  // namespace

Result<std::string, ReadFailure> read_regular_file_within(const std::filesystem::path& path,
                                                          std::uint64_t max_bytes) {
  if (auto failure = metadata_failure(path, max_bytes)) return make_err(*failure);
  util::RegularFile file(path);
  if (auto failure = open_failure(file)) return make_err(*failure);
  std::string bytes;
  auto filled = read_to_end(file, max_bytes, [&](std::size_t size, std::size_t) {
    // The pages are populated in one call before the buffer is first written, not one fault
    // at a time by the zero fill.
    if (bytes.empty()) {
      bytes.reserve(size);
      util::prefault(bytes.data(), size);
    }
    bytes.resize(size);
    return bytes.data();
  });
  if (!filled.ok()) return make_err(filled.error());
  bytes.resize(filled.value());
  return bytes;
}

Result<HashedRead, ReadFailure> read_and_hash_regular_file(const std::filesystem::path& path,
                                                           std::uint64_t keep_bytes) {
  util::RegularFile file(path);
  if (auto failure = open_failure(file)) return make_err(*failure);
  HashedRead out;
  util::Sha256 hash;
  std::string chunk(std::size_t{1} << 16, '\0');
  while (true) {
    const ssize_t got = file.read(chunk.data(), chunk.size());
    if (got < 0) return make_err(system_failure(file.error()));
    if (got == 0) break;
    const std::string_view piece(chunk.data(), static_cast<std::size_t>(got));
    hash.update(piece);
    if (out.bytes.size() < keep_bytes) {
      out.bytes.append(piece.substr(0, keep_bytes - out.bytes.size()));
    }
  }
  out.content_hash = "sha256:" + hash.finish_hex();
  return out;
}

Result<std::string, std::string> read_source_file(const std::filesystem::path& path) {
  auto bytes = read_regular_file_within(path, kMaxSourceBytes);
  if (bytes.ok()) return std::move(bytes).value();
  const ReadFailure& failure = bytes.error();
  switch (failure.kind) {
    case ReadFailure::Kind::NotRegular: return make_err(std::string(kNotRegularFileMessage));
    case ReadFailure::Kind::TooLarge:
      return make_err(
          SourceLimitError{SourceLimitError::Kind::SourceTooLarge, failure.size}.message());
    case ReadFailure::Kind::System: break;
  }
  return make_err(cannot_read_message(os_error_text(failure.os_error)));
}

std::optional<std::string> read_regular_file(const std::filesystem::path& path) {
  auto bytes = read_source_file(path);
  if (!bytes.ok()) return std::nullopt;
  return std::move(bytes).value();
}

char* ReadBuffer::grow(std::size_t size, std::size_t keep) {
  if (size > capacity_) {
    // At least doubled, so files of growing sizes do not each take fresh memory.
    const std::size_t capacity = std::max({size, 2 * capacity_, std::size_t{1} << 16});
    auto larger = std::make_unique_for_overwrite<char[]>(capacity);
    std::copy_n(data_.get(), keep, larger.get());
    data_ = std::move(larger);
    capacity_ = capacity;
  }
  return data_.get();
}

std::optional<std::string_view> read_regular_file_into(const std::filesystem::path& path,
                                                       ReadBuffer& buffer) {
  if (metadata_failure(path, kMaxSourceBytes)) return std::nullopt;
  util::RegularFile file(path);
  if (open_failure(file)) return std::nullopt;
  auto filled = read_to_end(file, kMaxSourceBytes, [&](std::size_t size, std::size_t keep) {
    return buffer.grow(size, keep);
  });
  if (!filled.ok()) return std::nullopt;
  return std::string_view(buffer.data(), filled.value());
}

}  // namespace vesk::source
