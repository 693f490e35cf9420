/*
 * Answers two syntactic questions about updater callbacks: whether a parameter bears the
 * frame-time name, and whether an expression is built only from fixed values. The second walks the
 * expression tree recursively and requires every part to be fixed. Names and attribute chains go
 * through manim_member, which reduces them to a name inside the package, and the export table then
 * decides whether that name is a constant. Whatever is not recognized counts as not fixed.
 */
#include "rules/portability/updater_motion.hpp"

#include <optional>
#include <string>
#include <vector>

#include "frontend/names/module_names.hpp"
#include "frontend/queries.hpp"
#include "knowledge/api_facts.hpp"
#include "knowledge/symbol_entry.hpp"
#include "python/ast.hpp"

namespace vesk::rules::portability::updater_motion {
namespace {

namespace py = python;

// The name under manim's exports that a name or attribute chain means, when it means one.
std::optional<std::string> manim_member(const py::Expr& expression,
                                        const frontend::names::ModuleNames& names) {
  std::optional<std::string> qualified;
  if (const auto* name = py::node_as<py::Name>(&expression)) {
    // With a star import, a name the file leaves unbound is assumed to come from the package. It
    // is returned unverified, so the caller still has to look it up among the exports.
    if (names.has_star_import_from(knowledge::api::kPackage) && names.is_unbound(name->id)) {
      return std::string(name->id);
    }
    qualified = names.qualify_dotted(std::vector<std::string>{std::string(name->id)});
  } else {
    qualified = names.qualify_expression(expression);
  }
  // Names outside the package are rejected before the prefix is cut off, as substr would otherwise
  // remove unrelated characters. For example, "manim.UP" becomes "UP".
  if (!qualified || !knowledge::api::in_package(*qualified)) return std::nullopt;
  return qualified->substr(knowledge::api::kPackagePrefix.size());
}

}  // namespace

bool declares_dt(const py::Arguments& parameters) {
  auto named_dt = [](const py::Arg* arg) {
    return arg != nullptr && arg->arg == knowledge::api::kUpdaterTimeParameter;
  };
  // vararg and kwarg are single pointers that may be null, unlike these lists, so they are tested
  // separately after the loop.
  for (const auto* list : {&parameters.posonlyargs, &parameters.args, &parameters.kwonlyargs}) {
    for (const py::Arg* arg : *list) {
      if (named_dt(arg)) return true;
    }
  }
  return named_dt(parameters.vararg) || named_dt(parameters.kwarg);
}

// Recursion follows the expression's nesting, which the parser bounds.
bool is_fixed_step_value(const py::Expr& expression, const frontend::names::ModuleNames& names,
                         const frontend::ProjectQueries& queries) {
  switch (expression.kind) {
    case py::NodeKind::Constant: return py::is_signed_number(expression);
    case py::NodeKind::UnaryOp: {
      const py::Expr* operand = py::sign_operand(expression);
      return operand != nullptr && is_fixed_step_value(*operand, names, queries);
    }
    case py::NodeKind::BinOp: {
      const auto& binary = static_cast<const py::BinOp&>(expression);
      // `2 * RIGHT + 0.1` passes if RIGHT is an exported constant: the sum needs both sides, and
      // the product needs both of its factors. `2 ** 3` fails although both operands are literals,
      // because the power operator is not accepted.
      const bool arithmetic = binary.op == py::Operator::Add || binary.op == py::Operator::Sub ||
                              binary.op == py::Operator::Mult || binary.op == py::Operator::Div;
      return arithmetic && is_fixed_step_value(*binary.left, names, queries) &&
             is_fixed_step_value(*binary.right, names, queries);
    }
    case py::NodeKind::List:
    case py::NodeKind::Tuple: {
      const auto& sequence = static_cast<const py::Sequence&>(expression);
      // Without this test an empty sequence would fall through the loop and count as fixed.
      if (sequence.elts.empty()) return false;
      for (const py::Expr* element : sequence.elts) {
        if (!is_fixed_step_value(*element, names, queries)) return false;
      }
      return true;
    }
    case py::NodeKind::Name:
    case py::NodeKind::Attribute: {
      const auto member = manim_member(expression, names);
      // A remaining dot means the name lies deeper than the package's top level, such as
      // "utils.NAME", and is not looked up as an export.
      if (!member || member->find('.') != std::string::npos) return false;
      const auto exported = queries.lookup_export(*member);
      // Being exported is not enough: classes and functions are exports too, so the entry's kind
      // must be Constant.
      return exported && exported->entry->kind == knowledge::SymbolKind::Constant;
    }
    default:
      return false;
  }
}

}  // namespace vesk::rules::portability::updater_motion
