#pragma once

// Literal points arrays: the row lengths of a nested list or tuple display of numbers.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace vesk::rules::rendering {

// The length of each row of `source`, an expression that must be a list or tuple display of
// list or tuple displays of int or float constants (any unary + or - allowed before each);
// none for anything else, an unparsable text included.
std::optional<std::vector<std::size_t>> points_row_lengths(std::string_view source);

}  // namespace vesk::rules::rendering
