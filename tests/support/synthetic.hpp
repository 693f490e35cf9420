#pragma once

// Trees deeper than the parser admits, built by hand, to show that the walks over them keep
// their depth off the call stack.

#include <cstdint>
#include <memory>

#include "python/arena.hpp"
#include "python/ast.hpp"

namespace vesk::testing {

class SyntheticTree {
 public:
  SyntheticTree() : arena_(std::make_unique<python::Arena>()) {}

  template <typename T>
  T* node(python::NodeKind kind) {
    T* n = arena_->make<T>();
    n->kind = kind;
    return n;
  }

  template <typename T>
  python::NodeList<T> list(std::initializer_list<T*> items) {
    T** data = arena_->make_array<T*>(items.size());
    std::uint32_t i = 0;
    for (T* item : items) data[i++] = item;
    return python::NodeList<T>(data, i);
  }

  python::Name* name() {
    auto* n = node<python::Name>(python::NodeKind::Name);
    n->id = "x";
    return n;
  }

  // if x: pass / elif x: pass / ... with `count` tests in all.
  python::Module* elif_chain(std::uint32_t count) {
    python::If* first = nullptr;
    python::If* last = nullptr;
    for (std::uint32_t i = 0; i < count; ++i) {
      auto* s = node<python::If>(python::NodeKind::If);
      s->test = name();
      s->body = list<python::Stmt>({node<python::SimpleStmt>(python::NodeKind::Pass)});
      if (last == nullptr) {
        first = s;
      } else {
        last->orelse = list<python::Stmt>({s});
      }
      last = s;
    }
    return module({first});
  }

  // x + x + ... + x with `count` operators, nested on the left as the parser nests it.
  python::Expr* binop_chain(std::uint32_t count) {
    python::Expr* e = name();
    for (std::uint32_t i = 0; i < count; ++i) {
      auto* b = node<python::BinOp>(python::NodeKind::BinOp);
      b->left = e;
      b->op = python::Operator::Add;
      b->right = name();
      e = b;
    }
    return e;
  }

  python::Module* expression_module(python::Expr* e) {
    auto* s = node<python::ExprStmt>(python::NodeKind::Expr);
    s->value = e;
    return module({s});
  }

  python::Module* module(std::initializer_list<python::Stmt*> body) {
    auto* m = node<python::Module>(python::NodeKind::Module);
    m->body = list<python::Stmt>(body);
    return m;
  }

 private:
  std::unique_ptr<python::Arena> arena_;
};

}  // namespace vesk::testing
