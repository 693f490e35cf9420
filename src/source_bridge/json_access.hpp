#pragma once

// Reading members of the static facts document, where a missing or mistyped member is an answer
// (nothing, null or the empty text), never a failure.

#include <string>
#include <string_view>

#include "util/json.hpp"

namespace vesk::source_bridge {

inline const std::string* text_member(const util::json::Value& value, std::string_view key) {
  const util::json::Value* member = value.get(key);
  return member == nullptr ? nullptr : member->as_string();
}

inline std::string text_or_empty(const util::json::Value& value, std::string_view key) {
  const std::string* text = text_member(value, key);
  return text == nullptr ? std::string() : *text;
}

inline util::json::Value member_or_null(const util::json::Value* value, std::string_view key) {
  const util::json::Value* member = value == nullptr ? nullptr : value->get(key);
  return member == nullptr ? util::json::Value() : *member;
}

}  // namespace vesk::source_bridge
