#include "rules/rendering/points.hpp"

#include "python/ast.hpp"
#include "python/parser.hpp"

namespace vesk::rules::rendering {
namespace {

bool is_number(const python::Expr* expression) {
  while (const auto* unary = python::node_as<python::UnaryOp>(expression)) {
    if (unary->op != python::UnaryOperator::UAdd && unary->op != python::UnaryOperator::USub) {
      return false;
    }
    expression = unary->operand;
  }
  const auto* constant = python::node_as<python::Constant>(expression);
  return constant != nullptr && (constant->value_kind == python::ConstantKind::Int ||
                                 constant->value_kind == python::ConstantKind::Float);
}

}  // namespace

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
      if (!is_number(component)) return std::nullopt;
    }
    lengths.push_back(row->elts.size());
  }
  return lengths;
}

}  // namespace vesk::rules::rendering
