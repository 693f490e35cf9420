/*
 * Parses Python snippets for tests and keeps the tree together with the text it was parsed from,
 * because node offsets mean something only against that text.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "python/ast.hpp"
#include "python/parser.hpp"

namespace vesk::testing {

// A parsed snippet that keeps its tree alive.
struct Parsed {
  std::string text;
  python::SyntaxTree tree;

  const python::Module& module() const { return *tree.module(); }
  const python::NodeList<python::Stmt>& body() const { return tree.module()->body; }
  const python::Stmt& stmt(std::size_t i = 0) const { return *body()[i]; }

  // "Kind:source text" of a node, e.g. "Call:f(x)".
  std::string label(const python::Node& node) const {
    // The end offset is exclusive: a Call spanning 0 to 4 in "f(x)" gives "Call:f(x)".
    return std::string(python::node_kind_name(node.kind)) + ":" +
           text.substr(node.start, node.end - node.start);
  }
};

inline Parsed parse(std::string text) {
  auto result = python::parse_module(text);
  if (!result.ok()) {
    // This failure is not fatal, so the caller still receives an empty tree.
    ADD_FAILURE() << "parse failed: " << result.error().message << " at " << result.error().offset;
    return Parsed{std::move(text), {}};
  }
  return Parsed{std::move(text), std::move(result).value()};
}

}  // namespace vesk::testing
