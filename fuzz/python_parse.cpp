// Any input: tokenizing and parsing it (module and expression mode) never crashes, hangs or
// leaks; every token and node range lies inside the text, tokens come in order, and the parser
// accepts a module only when the tokenizer found no lexical error. The parser's incremental token
// stream equals the same stream read in one go.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "python/dump.hpp"
#include "python/lexer.hpp"
#include "python/parser.hpp"
#include "python/token.hpp"

namespace {

void check_ranges(const vesk::python::Node* root, std::size_t size) {
  std::vector<const vesk::python::Node*> stack{root};
  std::vector<const vesk::python::Node*> children;
  while (!stack.empty()) {
    const vesk::python::Node* n = stack.back();
    stack.pop_back();
    if (n->start > n->end || n->end > size) std::abort();
    children.clear();
    vesk::python::append_children(n, children);
    stack.insert(stack.end(), children.begin(), children.end());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace py = vesk::python;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  py::TokenStream tokens = py::tokenize(text);
  std::uint32_t previous = 0;
  for (const py::Token& t : tokens.tokens) {
    if (t.start > t.end || t.end > size || t.start < previous) std::abort();
    previous = t.start;
    (void)py::token_debug_text(text, t);
  }
  {
    py::detail::LexResult whole = py::detail::lex(text, py::detail::LexMode::Parser);
    py::detail::IncrementalLexer incremental(text);
    for (std::size_t i = 0; i < whole.tokens.size(); ++i) {
      const py::Token& a = whole.tokens[i];
      const py::Token& b = incremental.at(i);
      if (a.kind != b.kind || a.start != b.start || a.end != b.end || a.flags != b.flags)
        std::abort();
    }
    incremental.finish();
    if (whole.error.has_value() != incremental.error().has_value()) std::abort();
  }
  auto module = py::parse_module(text);
  if (module.ok()) {
    if (tokens.error) std::abort();
    check_ranges(module.value().root(), size);
    (void)py::ast_dump(module.value().root(), text);
  } else if (module.error().offset > size) {
    std::abort();
  }
  auto expression = py::parse_expression(text);
  if (expression.ok()) {
    check_ranges(expression.value().root(), size);
    (void)py::ast_dump(expression.value().root(), text);
  }
  return 0;
}
