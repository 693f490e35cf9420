#pragma once

// The orders of every list of the static facts document and of its hash preimages. All sorts
// are stable and compare texts byte by byte as unsigned numbers, a prefix first.

#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace vesk::static_facts {

namespace json = util::json;

void sort_by_canonical_json(json::Array& list);
// A canonical set: sorted by compact text, adjacent equal values removed.
void canonical_set(json::Array& list);
// By the string value of `member` (anything else sorts as the empty text).
void sort_by_string_member(json::Array& list, std::string_view member);
// By the first element when it is a string (anything else sorts as the empty text).
void sort_by_first_element(json::Array& list);
// Byte order, adjacent duplicates removed.
void sorted_set(std::vector<std::string>& texts);
// Byte order, duplicates kept.
void sort_texts(std::vector<std::string>& texts);
// A JSON array of texts.
json::Array text_array(const std::vector<std::string>& texts);

}  // namespace vesk::static_facts
