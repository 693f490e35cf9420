/*
 * Writes a syntax tree as one line of text in the style of Python's `ast.dump` with attributes:
 * kind name, fields as `name=value`, then line and column numbers. The walk pops pieces off an
 * explicit stack; a text piece goes straight to the result, while a node piece is laid out into
 * new pieces that replace it on the stack. Laying out a node writes only its own text and leaves
 * places for its children, so the shared buffers `out`, `pieces_` and `first_` belong to one node
 * at a time. Byte offsets become line numbers through a table built once from the source text.
 */
#include "python/dump.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "python/literals.hpp"

namespace vesk::python {

namespace {

// Holds the line table and the scratch buffers of a dump. Between two nodes both `out` and
// `pieces_` are empty, and the layout code relies on that.
class Dumper {
 public:
  explicit Dumper(std::string_view text) : text_(text) {
    line_starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c == '\n') {
        line_starts_.push_back(static_cast<std::uint32_t>(i + 1));
      } else if (c == '\r') {
        // A "\r\n" pair is one line break: in "a\r\nb" the second line starts at 3. Without the
        // skip, the '\n' would be counted again and later line numbers would be too high.
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        line_starts_.push_back(static_cast<std::uint32_t>(i + 1));
      }
    }
  }

  // The tree is walked with a stack of its own, so that the deepest trees the parser accepts
  // need no deep call stack: a node is laid out as pieces of text with a place for each child,
  // and each child is written when the walk reaches its place.
  std::string dump(const Node* root) {
    // For `a + b` the BinOp becomes five pieces: "BinOp(left=", the node `a`, ", op=Add(),
    // right=", the node `b`, and the closing text with the positions. The node `a` is replaced by
    // its own pieces before the text after it is reached, which keeps the output in order.
    std::string result;
    std::vector<Piece> stack;
    stack.push_back(Piece{true, root, {}});
    while (!stack.empty()) {
      // The piece is taken off the stack before the node is laid out, because the pushes below may
      // reallocate the stack and would leave a reference into it dangling.
      Piece piece = std::move(stack.back());
      stack.pop_back();
      if (!piece.is_node) {
        result += piece.text;
        continue;
      }
      lay_out(piece.node);
      // Pushed last to first, so that the first piece ends up on top and is written next.
      for (auto it = pieces_.rbegin(); it != pieces_.rend(); ++it) stack.push_back(std::move(*it));
      pieces_.clear();
    }
    return result;
  }

 private:
  // One step of pending output: finished text, or the place of a node still to be laid out.
  struct Piece {
    // A flag of its own is needed because a null `node` is a valid place, written as "None"; null
    // therefore can't mark a text piece.
    bool is_node;
    const Node* node;
    std::string text;
  };

  // Turns one node into pieces: kind name, fields, positions, closing parenthesis. It doesn't
  // recurse, since `fields` only queues the children.
  void lay_out(const Node* n) {
    // Null gets here from lists with gaps, such as the keys of `{**a}`, and from `child` with a
    // null pointer. Fields written through `optional` drop a null before it becomes a place.
    if (n == nullptr) {
      out += "None";
      end_text();
      return;
    }
    out += node_kind_name(n->kind);
    out.push_back('(');
    // Safe to reset without saving the old value: the parent's layout was complete before this
    // node was popped.
    first_ = true;
    fields(n);
    // Positions follow the fields and share their separator state, so a node that wrote no field,
    // such as Pass, gets no leading comma: "Pass(lineno=1, ...".
    if (has_attributes(n->kind)) {
      auto [sl, sc] = position(n->start);
      auto [el, ec] = position(n->end);
      sep();
      out +=
          fmt::format("lineno={}, col_offset={}, end_lineno={}, end_col_offset={}", sl, sc, el, ec);
    }
    out.push_back(')');
    end_text();
  }

  // Ends the text piece being written.
  void end_text() {
    if (out.empty()) return;
    pieces_.push_back(Piece{false, nullptr, std::move(out)});
    // A moved-from string has an unspecified value, so it is cleared before the next piece is
    // written into it.
    out.clear();
  }

  // The kinds listed here have no position attributes in CPython's `ast`, so their ranges are left
  // out of the dump although the nodes carry them. A new kind prints positions unless it is added
  // here.
  static bool has_attributes(NodeKind k) {
    switch (k) {
      case NodeKind::Module:
      case NodeKind::Expression:
      case NodeKind::Comprehension:
      case NodeKind::Arguments:
      case NodeKind::WithItem:
      case NodeKind::MatchCase: return false;
      default: return true;
    }
  }

  // Gives the line counted from 1 and the column counted from 0 in bytes, not characters. For
  // "a\nbc" the table is {0, 2}: offset 3 finds no later start, so the line is 2 and the column 3
  // - 2 = 1.
  std::pair<std::size_t, std::size_t> position(std::uint32_t offset) const {
    // upper_bound finds the first line starting after the offset, and its index equals the 1-based
    // number of the line before it. As the table begins with 0, the result is at least 1 and `line
    // - 1` is a valid index.
    auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
    std::size_t line = static_cast<std::size_t>(it - line_starts_.begin());
    return {line, offset - line_starts_[line - 1]};
  }

  // Puts a comma before every field but the node's first. Fields go through `name`, which calls
  // this, so a skipped optional field leaves no stray comma.
  void sep() {
    if (!first_) out += ", ";
    first_ = false;
  }

  void name(std::string_view field) {
    sep();
    out += field;
    out.push_back('=');
  }

  // A child node: dumping it resets the separator state, so keep ours.
  void child(std::string_view field, const Node* n) {
    name(field);
    sub(n);
  }

  // A child's place; its own separators start afresh when it is laid out.
  void sub(const Node* n) {
    // The text so far must become a piece before the child's place is queued, or the child would
    // come out ahead of the text that introduces it.
    end_text();
    pieces_.push_back(Piece{true, n, {}});
  }

  // Leaves out the whole field when the child is absent, whereas `child` would write "None" for
  // it.
  void optional(std::string_view field, const Node* n) {
    if (n != nullptr) child(field, n);
  }

  // An empty list is still written, as "[]". Commas between items are placed by index, because
  // `first_` tracks the fields of the node and not the items of a list.
  template <typename T>
  void list(std::string_view field, const NodeList<T>& items) {
    name(field);
    out.push_back('[');
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out += ", ";
      sub(items[i]);
    }
    out.push_back(']');
  }

  void ident(std::string_view field, std::string_view id) {
    name(field);
    detail::append_str_repr(out, id);
  }

  // An empty identifier means absent, so `from . import x` is dumped with no `module` field at
  // all.
  void optional_ident(std::string_view field, std::string_view id) {
    if (!id.empty()) ident(field, id);
  }

  void ident_list(std::string_view field, const Array<Identifier>& ids) {
    name(field);
    out.push_back('[');
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (i) out += ", ";
      detail::append_str_repr(out, ids[i]);
    }
    out.push_back(']');
  }

  void integer(std::string_view field, long long v) {
    name(field);
    out += std::to_string(v);
  }

  // Operators are enum values here but node objects in CPython's `ast`, hence the empty
  // parentheses, as in "op=Add()".
  void op(std::string_view field, std::string_view op_name) {
    name(field);
    out += op_name;
    out += "()";
  }

  void ctx(ExprContext c) { op("ctx", operator_name(c)); }

  // `value_kind` decides which member of the constant is valid: `int_value` and `float_value`
  // share storage, so reading one under the wrong kind would give a meaningless number. Integers
  // come out in decimal however they were written, so 0x10 prints as 16.
  void constant_value(const Constant* c) {
    switch (c->value_kind) {
      case ConstantKind::None: out += "None"; break;
      case ConstantKind::True: out += "True"; break;
      case ConstantKind::False: out += "False"; break;
      case ConstantKind::Ellipsis: out += "Ellipsis"; break;
      case ConstantKind::Int: out += constant_int_decimal(*c); break;
      case ConstantKind::Float: detail::append_float_repr(out, c->float_value); break;
      case ConstantKind::Complex: detail::append_complex_repr(out, c->float_value); break;
      case ConstantKind::Str: detail::append_str_repr(out, c->text); break;
      case ConstantKind::Bytes: detail::append_bytes_repr(out, c->text); break;
    }
  }

  // Writes the fields of one node; the order of the calls is the order in the output. The casts
  // are unchecked and rest on `kind` matching the node's struct, including kinds that share a
  // struct. The switch has no default, which lets a compiler warn when a new kind isn't handled.
  void fields(const Node* n) {
    switch (n->kind) {
      case NodeKind::Module: {
        list("body", static_cast<const Module*>(n)->body);
        // The tree stores no type-ignore comments, so this field is a constant empty list.
        name("type_ignores");
        out += "[]";
        break;
      }
      case NodeKind::Expression: child("body", static_cast<const Expression*>(n)->body); break;
      case NodeKind::FunctionDef:
      case NodeKind::AsyncFunctionDef: {
        // The async form has the same fields and differs only in the kind name already written.
        // Decorators come after the body here, although they precede it in the source.
        auto* f = static_cast<const FunctionDef*>(n);
        ident("name", f->name);
        child("args", f->args);
        list("body", f->body);
        list("decorator_list", f->decorator_list);
        optional("returns", f->returns);
        list("type_params", f->type_params);
        break;
      }
      case NodeKind::ClassDef: {
        auto* c = static_cast<const ClassDef*>(n);
        ident("name", c->name);
        list("bases", c->bases);
        list("keywords", c->keywords);
        list("body", c->body);
        list("decorator_list", c->decorator_list);
        list("type_params", c->type_params);
        break;
      }
      case NodeKind::Return: optional("value", static_cast<const Return*>(n)->value); break;
      case NodeKind::Delete: list("targets", static_cast<const Delete*>(n)->targets); break;
      case NodeKind::Assign: {
        auto* a = static_cast<const Assign*>(n);
        list("targets", a->targets);
        child("value", a->value);
        break;
      }
      case NodeKind::TypeAlias: {
        auto* t = static_cast<const TypeAlias*>(n);
        child("name", t->name);
        list("type_params", t->type_params);
        child("value", t->value);
        break;
      }
      case NodeKind::AugAssign: {
        auto* a = static_cast<const AugAssign*>(n);
        child("target", a->target);
        op("op", operator_name(a->op));
        child("value", a->value);
        break;
      }
      case NodeKind::AnnAssign: {
        auto* a = static_cast<const AnnAssign*>(n);
        child("target", a->target);
        child("annotation", a->annotation);
        optional("value", a->value);
        // Written as 1 or 0, not as True or False.
        integer("simple", a->simple ? 1 : 0);
        break;
      }
      case NodeKind::For:
      case NodeKind::AsyncFor: {
        auto* f = static_cast<const For*>(n);
        child("target", f->target);
        child("iter", f->iter);
        list("body", f->body);
        list("orelse", f->orelse);
        break;
      }
      case NodeKind::While: {
        auto* w = static_cast<const While*>(n);
        child("test", w->test);
        list("body", w->body);
        list("orelse", w->orelse);
        break;
      }
      case NodeKind::If: {
        auto* i = static_cast<const If*>(n);
        child("test", i->test);
        list("body", i->body);
        // An `elif` appears as a nested If inside this list, so a long chain makes a deep tree;
        // the explicit stack in `dump` absorbs that depth.
        list("orelse", i->orelse);
        break;
      }
      case NodeKind::With:
      case NodeKind::AsyncWith: {
        auto* w = static_cast<const With*>(n);
        list("items", w->items);
        list("body", w->body);
        break;
      }
      case NodeKind::Match: {
        auto* m = static_cast<const Match*>(n);
        child("subject", m->subject);
        list("cases", m->cases);
        break;
      }
      case NodeKind::Raise: {
        auto* r = static_cast<const Raise*>(n);
        optional("exc", r->exc);
        optional("cause", r->cause);
        break;
      }
      case NodeKind::Try:
      case NodeKind::TryStar: {
        auto* t = static_cast<const Try*>(n);
        list("body", t->body);
        list("handlers", t->handlers);
        list("orelse", t->orelse);
        list("finalbody", t->finalbody);
        break;
      }
      case NodeKind::Assert: {
        auto* a = static_cast<const Assert*>(n);
        child("test", a->test);
        optional("msg", a->msg);
        break;
      }
      case NodeKind::Import: list("names", static_cast<const Import*>(n)->names); break;
      case NodeKind::ImportFrom: {
        auto* f = static_cast<const ImportFrom*>(n);
        optional_ident("module", f->module);
        list("names", f->names);
        integer("level", f->level);
        break;
      }
      case NodeKind::Global:
      case NodeKind::Nonlocal: ident_list("names", static_cast<const Global*>(n)->names); break;
      case NodeKind::Expr: child("value", static_cast<const ExprStmt*>(n)->value); break;
      case NodeKind::Pass:
      case NodeKind::Break:
      case NodeKind::Continue: break;
      case NodeKind::BoolOp: {
        auto* b = static_cast<const BoolOp*>(n);
        op("op", operator_name(b->op));
        list("values", b->values);
        break;
      }
      case NodeKind::NamedExpr: {
        auto* e = static_cast<const NamedExpr*>(n);
        child("target", e->target);
        child("value", e->value);
        break;
      }
      case NodeKind::BinOp: {
        auto* b = static_cast<const BinOp*>(n);
        child("left", b->left);
        op("op", operator_name(b->op));
        child("right", b->right);
        break;
      }
      case NodeKind::UnaryOp: {
        auto* u = static_cast<const UnaryOp*>(n);
        op("op", operator_name(u->op));
        child("operand", u->operand);
        break;
      }
      case NodeKind::Lambda: {
        auto* l = static_cast<const Lambda*>(n);
        child("args", l->args);
        child("body", l->body);
        break;
      }
      case NodeKind::IfExp: {
        auto* e = static_cast<const IfExp*>(n);
        child("test", e->test);
        child("body", e->body);
        child("orelse", e->orelse);
        break;
      }
      case NodeKind::Dict: {
        auto* d = static_cast<const Dict*>(n);
        // Keys and values are parallel lists. `{**a, 'k': 1}` gives a keys list that starts with
        // "None" while the values list starts with the node for `a`, so the pairs stay aligned.
        list("keys", d->keys);
        list("values", d->values);
        break;
      }
      case NodeKind::Set: list("elts", static_cast<const Set*>(n)->elts); break;
      case NodeKind::ListComp:
      case NodeKind::SetComp:
      case NodeKind::GeneratorExp: {
        auto* c = static_cast<const Comp*>(n);
        child("elt", c->elt);
        list("generators", c->generators);
        break;
      }
      case NodeKind::DictComp: {
        auto* c = static_cast<const DictComp*>(n);
        child("key", c->key);
        child("value", c->value);
        list("generators", c->generators);
        break;
      }
      case NodeKind::Await:
      case NodeKind::YieldFrom: child("value", static_cast<const Await*>(n)->value); break;
      // Unlike the two kinds above, a bare `yield` has no operand, and its field is dropped
      // instead of being written as "None".
      case NodeKind::Yield: optional("value", static_cast<const Await*>(n)->value); break;
      case NodeKind::Compare: {
        auto* c = static_cast<const Compare*>(n);
        child("left", c->left);
        // The operators aren't nodes, so they are written in place and not queued. `a < b <= c`
        // gives "ops=[Lt(), LtE()]" followed by two comparators.
        name("ops");
        out.push_back('[');
        for (std::size_t i = 0; i < c->ops.size(); ++i) {
          if (i) out += ", ";
          out += operator_name(c->ops[i]);
          out += "()";
        }
        out.push_back(']');
        list("comparators", c->comparators);
        break;
      }
      case NodeKind::Call: {
        auto* c = static_cast<const Call*>(n);
        child("func", c->func);
        list("args", c->args);
        list("keywords", c->keywords);
        break;
      }
      case NodeKind::FormattedValue: {
        auto* f = static_cast<const FormattedValue*>(n);
        child("value", f->value);
        // The conversion is printed as a character code: `!r` gives 114, and no conversion gives
        // -1.
        integer("conversion", f->conversion);
        optional("format_spec", f->format_spec);
        break;
      }
      case NodeKind::JoinedStr: list("values", static_cast<const JoinedStr*>(n)->values); break;
      case NodeKind::Constant: {
        auto* c = static_cast<const Constant*>(n);
        name("value");
        constant_value(c);
        // The `kind` field appears only for a literal with the u prefix; other constants omit it.
        if (c->u_prefix) {
          name("kind");
          out += "'u'";
        }
        break;
      }
      case NodeKind::Attribute: {
        auto* a = static_cast<const Attribute*>(n);
        child("value", a->value);
        ident("attr", a->attr);
        ctx(a->ctx);
        break;
      }
      case NodeKind::Subscript: {
        auto* s = static_cast<const Subscript*>(n);
        child("value", s->value);
        child("slice", s->slice);
        ctx(s->ctx);
        break;
      }
      case NodeKind::Starred: {
        auto* s = static_cast<const Starred*>(n);
        child("value", s->value);
        ctx(s->ctx);
        break;
      }
      case NodeKind::Name: {
        auto* nm = static_cast<const Name*>(n);
        ident("id", nm->id);
        ctx(nm->ctx);
        break;
      }
      case NodeKind::List:
      case NodeKind::Tuple: {
        auto* s = static_cast<const Sequence*>(n);
        list("elts", s->elts);
        ctx(s->ctx);
        break;
      }
      case NodeKind::Slice: {
        auto* s = static_cast<const Slice*>(n);
        // `a[1:]` writes only `lower`; `a[:]` writes none of the three, and the positions then
        // come first.
        optional("lower", s->lower);
        optional("upper", s->upper);
        optional("step", s->step);
        break;
      }
      case NodeKind::MatchValue: child("value", static_cast<const MatchValue*>(n)->value); break;
      case NodeKind::MatchSingleton: {
        auto* s = static_cast<const MatchSingleton*>(n);
        name("value");
        // Any value other than None and True prints as "False", so the node must hold one of the
        // three singletons.
        out += s->value == ConstantKind::None   ? "None"
               : s->value == ConstantKind::True ? "True"
                                                : "False";
        break;
      }
      case NodeKind::MatchSequence:
        list("patterns", static_cast<const MatchSequence*>(n)->patterns);
        break;
      case NodeKind::MatchMapping: {
        auto* m = static_cast<const MatchMapping*>(n);
        list("keys", m->keys);
        list("patterns", m->patterns);
        optional_ident("rest", m->rest);
        break;
      }
      case NodeKind::MatchClass: {
        auto* m = static_cast<const MatchClass*>(n);
        child("cls", m->cls);
        list("patterns", m->patterns);
        // The names and the patterns of keyword arguments are parallel lists: `P(x=1)` puts 'x'
        // here and the pattern for 1 at the same index below.
        ident_list("kwd_attrs", m->kwd_attrs);
        list("kwd_patterns", m->kwd_patterns);
        break;
      }
      case NodeKind::MatchStar:
        optional_ident("name", static_cast<const MatchStar*>(n)->name);
        break;
      case NodeKind::MatchAs: {
        auto* m = static_cast<const MatchAs*>(n);
        // Both parts may be absent, in which case only the positions are written.
        optional("pattern", m->pattern);
        optional_ident("name", m->name);
        break;
      }
      case NodeKind::MatchOr: list("patterns", static_cast<const MatchOr*>(n)->patterns); break;
      case NodeKind::Comprehension: {
        auto* c = static_cast<const Comprehension*>(n);
        child("target", c->target);
        child("iter", c->iter);
        list("ifs", c->ifs);
        integer("is_async", c->is_async ? 1 : 0);
        break;
      }
      case NodeKind::ExceptHandler: {
        auto* h = static_cast<const ExceptHandler*>(n);
        optional("type", h->type);
        optional_ident("name", h->name);
        list("body", h->body);
        break;
      }
      case NodeKind::Arguments: {
        auto* a = static_cast<const Arguments*>(n);
        list("posonlyargs", a->posonlyargs);
        list("args", a->args);
        optional("vararg", a->vararg);
        list("kwonlyargs", a->kwonlyargs);
        // Has one entry per keyword-only parameter, with "None" marking a missing default: `def
        // f(*, a, b=1)` gives "None" and then the constant. `defaults` below has no such gaps and
        // lists only the defaults that exist.
        list("kw_defaults", a->kw_defaults);
        optional("kwarg", a->kwarg);
        list("defaults", a->defaults);
        break;
      }
      case NodeKind::Arg: {
        auto* a = static_cast<const Arg*>(n);
        ident("arg", a->arg);
        optional("annotation", a->annotation);
        break;
      }
      case NodeKind::Keyword: {
        auto* kw = static_cast<const Keyword*>(n);
        // A `**value` argument has no name, so only its value is written.
        optional_ident("arg", kw->arg);
        child("value", kw->value);
        break;
      }
      case NodeKind::Alias: {
        auto* a = static_cast<const Alias*>(n);
        ident("name", a->name);
        optional_ident("asname", a->asname);
        break;
      }
      case NodeKind::WithItem: {
        auto* w = static_cast<const WithItem*>(n);
        child("context_expr", w->context_expr);
        optional("optional_vars", w->optional_vars);
        break;
      }
      case NodeKind::MatchCase: {
        auto* m = static_cast<const MatchCase*>(n);
        child("pattern", m->pattern);
        optional("guard", m->guard);
        list("body", m->body);
        break;
      }
      case NodeKind::TypeVar: {
        auto* t = static_cast<const TypeParam*>(n);
        ident("name", t->name);
        optional("bound", t->bound);
        break;
      }
      case NodeKind::ParamSpec:
      // These kinds share the TypeParam struct but never write `bound`, which belongs to TypeVar
      // alone.
      case NodeKind::TypeVarTuple: ident("name", static_cast<const TypeParam*>(n)->name); break;
    }
  }

  std::string_view text_;
  // Ascending, one entry per line, which the binary search in `position` depends on.
  std::vector<std::uint32_t> line_starts_;
  std::string out;  // the text piece being written
  // The pieces of the node being laid out, in output order; `dump` moves them to its stack and
  // clears this after each node.
  std::vector<Piece> pieces_;
  bool first_ = true;
};

}  // namespace

// `text` must be the source the tree was parsed from, since node offsets are looked up in its line
// table; with another text the positions would be wrong. A null root gives "None".
std::string ast_dump(const Node* root, std::string_view text) {
  Dumper d(text);
  return d.dump(root);
}

}  // namespace vesk::python
