/*
 * Parses a text as one Python expression and measures the rows of a nested list or tuple of
 * numbers, giving up at the first part that does not fit.
 */
#include "rules/rendering/points.hpp"

#include "python/ast.hpp"
#include "python/parser.hpp"

namespace vesk::rules::rendering {

std::optional<std::vector<std::size_t>> points_row_lengths(std::string_view source) {
  auto tree = python::parse_expression(source);
  if (!tree) return std::nullopt;
  const auto* outer = python::node_as<python::Sequence>(tree->expression());
  if (outer == nullptr) return std::nullopt;
  std::vector<std::size_t> lengths;
  for (const python::Expr* element : outer->elts) {
    const auto* row = python::node_as<python::Sequence>(element);
    if (row == nullptr) return std::nullopt;
    for (const python::Expr* component : row->elts) {
      if (!python::is_signed_number(*component)) return std::nullopt;
    }
    lengths.push_back(row->elts.size());
  }
  // `[[0, 0, 0], [1, -2]]` gives 3 and 2. An empty outer list gives an empty vector, not none.
  return lengths;
}

}  // namespace vesk::rules::rendering
