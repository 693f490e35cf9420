#pragma once

#include <string>
#include <string_view>

#include "python/ast.hpp"

namespace vesk::python {

// The text CPython 3.12's ast.dump(tree, include_attributes=True) prints for the same source:
// line numbers count LF, CR LF and lone CR; columns are UTF-8 byte offsets within the line.
// `text` is the source the tree was parsed from.
std::string ast_dump(const Node* root, std::string_view text);

}  // namespace vesk::python
