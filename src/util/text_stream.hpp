#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/function_ref.hpp"

namespace vesk::util {

// Where a document too large to hold whole goes, piece by piece; false when a piece could not
// be written, after which nothing more is handed over.
using TextSink = FunctionRef<bool(std::string_view)>;

// A buffer that a writer appends to and that is handed to a sink a chunk at a time, so the
// text in memory stays near the chunk size whatever the document's.
class TextStream {
 public:
  explicit TextStream(TextSink sink, std::size_t chunk = std::size_t{1} << 20)
      : sink_(sink), chunk_(chunk) {}

  std::string& buffer() { return buffer_; }
  // Hands the buffer over once it holds a chunk; false once a write has failed.
  bool pump() { return buffer_.size() >= chunk_ ? flush() : ok_; }
  // Hands over whatever the buffer holds.
  bool flush() {
    if (ok_ && !buffer_.empty()) ok_ = sink_(buffer_);
    buffer_.clear();
    return ok_;
  }
  bool ok() const { return ok_; }

 private:
  TextSink sink_;
  std::size_t chunk_;
  std::string buffer_;
  bool ok_ = true;
};

}  // namespace vesk::util
