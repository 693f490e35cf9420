#include "source_bridge/replacement.hpp"

#include <string>

#include "python/parser.hpp"
#include "source/limits.hpp"
#include "source/source_file.hpp"

namespace vesk::source_bridge {

namespace {

// The one statement of a text parsed as a module, after the front end's admission limits.
std::optional<python::SyntaxTree> parse_one_statement(const std::string& source) {
  // The same limits a project file passes before its parse, so that deep nesting is refused up
  // front rather than left to the parser's own bounds.
  if (source.size() > source::kMaxSourceBytes) return std::nullopt;
  if (source::check_token_limits(source::collect_tokens(source))) return std::nullopt;
  auto parsed = python::parse_module(source);
  if (!parsed.ok()) return std::nullopt;
  const python::Module* module = parsed.value().module();
  if (module == nullptr || module->body.size() != 1) return std::nullopt;
  return std::move(parsed).value();
}

}  // namespace

std::optional<ParsedExpression> parse_replacement(std::string_view text) {
  std::string wrapped = "__vesk_bridge__ = (";
  wrapped += text;
  wrapped += ")\n";
  auto parsed = parse_one_statement(wrapped);
  if (!parsed) return std::nullopt;
  const python::Module* module = parsed->module();
  const auto* assign = python::node_as<python::Assign>(module->body.front());
  if (assign == nullptr) return std::nullopt;
  // The tree owns copies of its identifiers and strings, so `wrapped` may go.
  const python::Expr* value = assign->value;
  return ParsedExpression{std::move(*parsed), value};
}

bool is_single_argument(std::string_view text) {
  // A second argument of our own follows the text: a trailing comma or a comment in the text
  // then breaks the parse, and the sentinel must stand exactly where it was put.
  constexpr std::string_view kHead = "__vesk_bridge__(";
  std::string call(kHead);
  call += text;
  call += ", 0)\n";
  const std::size_t sentinel = kHead.size() + text.size() + 2;
  const auto parsed = parse_one_statement(call);
  if (!parsed) return false;
  const auto* statement = python::node_as<python::ExprStmt>(parsed->module()->body.front());
  if (statement == nullptr) return false;
  const auto* outer = python::node_as<python::Call>(statement->value);
  if (outer == nullptr || outer->func->kind != python::NodeKind::Name || !outer->keywords.empty() ||
      outer->args.size() != 2) {
    return false;
  }
  const python::Expr* first = outer->args[0];
  const python::Expr* last = outer->args[1];
  return first->kind != python::NodeKind::Starred && last->kind == python::NodeKind::Constant &&
         last->start == sentinel && last->end == sentinel + 1;
}

bool is_literal_expression(const python::Expr& expression) {
  using python::NodeKind;
  auto all_literal = [](const python::NodeList<python::Expr>& list) {
    for (const python::Expr* e : list) {
      if (e == nullptr || !is_literal_expression(*e)) return false;
    }
    return true;
  };
  switch (expression.kind) {
    case NodeKind::Constant: return true;
    case NodeKind::UnaryOp: {
      const python::Expr* operand = python::sign_operand(expression);
      return operand != nullptr && operand->kind == NodeKind::Constant;
    }
    case NodeKind::Tuple:
    case NodeKind::List: return all_literal(static_cast<const python::Sequence&>(expression).elts);
    case NodeKind::Set: return all_literal(static_cast<const python::Set&>(expression).elts);
    case NodeKind::Dict: {
      const auto& dict = static_cast<const python::Dict&>(expression);
      for (const python::Expr* key : dict.keys) {
        if (key != nullptr && !is_literal_expression(*key)) return false;
      }
      return all_literal(dict.values);
    }
    default: return false;
  }
}

bool is_clear_call(std::string_view text) {
  const auto parsed = parse_replacement(text);
  return parsed && parsed->expression->kind == python::NodeKind::Call;
}

}  // namespace vesk::source_bridge
