#pragma once

// The versioned patch request of `source-bridge`: its records, the strict reader that turns the
// file's bytes into them, and the form checks on their values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "util/result.hpp"

namespace vesk::source_bridge {

struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const ByteRange&) const = default;
};

// The place of one call, named as a static facts anchor names it.
struct RequestAnchor {
  std::string path;
  std::string raw_content_hash;
  ByteRange utf8_byte_range;
  bool operator==(const RequestAnchor&) const = default;
};

struct PositionSelector {
  std::uint64_t position = 0;
  bool operator==(const PositionSelector&) const = default;
};

struct KeywordSelector {
  std::string keyword;
  bool operator==(const KeywordSelector&) const = default;
};

struct ArgumentSelector {
  using Position = PositionSelector;
  using Keyword = KeywordSelector;
  std::variant<Position, Keyword> value{Position{}};
  bool operator==(const ArgumentSelector&) const = default;
};

struct ReplaceLiteralArgument {
  RequestAnchor call;
  ArgumentSelector argument;
  std::string replacement;
  bool operator==(const ReplaceLiteralArgument&) const = default;
};

struct ModifyExistingShift {
  std::string argument;
  bool operator==(const ModifyExistingShift&) const = default;
};

struct InsertShiftChain {
  std::string argument;
  bool operator==(const InsertShiftChain&) const = default;
};

struct PatchOperation {
  using ReplaceLiteralArgument = source_bridge::ReplaceLiteralArgument;
  using ModifyExistingShift = source_bridge::ModifyExistingShift;
  using InsertShiftChain = source_bridge::InsertShiftChain;
  std::variant<ReplaceLiteralArgument, ModifyExistingShift, InsertShiftChain> value;
  bool operator==(const PatchOperation&) const = default;

  // "replace-literal-argument", "modify-existing-shift" or "insert-shift-chain".
  std::string_view kind() const;
  // The argument text of a shift operation; nullptr for "replace-literal-argument".
  const std::string* shift_argument() const;
};

struct PatchRequest {
  std::uint8_t schema_version = 0;
  std::string snapshot_id;
  std::string target_id;
  PatchOperation operation;
  bool operator==(const PatchRequest&) const = default;

  // Nothing when the values have the forms a v0 request needs; else the first failed test's
  // fixed message.
  std::optional<std::string_view> validate() const;
};

// Reads a whole request file. The error is "<message> at line L column C".
Result<PatchRequest, std::string> read_patch_request(std::string_view bytes);

}  // namespace vesk::source_bridge
