/*
 * Finds Python syntax that parses with the bundled grammar but needs a newer minor version than
 * the configured target, and turns each use into a diagnostic. A walk over the syntax tree and a
 * scan over the tokens feed one list of hits, which drops what the target already supports and is
 * sorted by position at the end. The token scan covers f-string fields, decorators and
 * parenthesized `with` items, and reads f-string bodies with a small recursive scanner of its own.
 * A target that is not in the form `major.minor`, or a file without a parsed module, yields no
 * findings. A load error takes another path: it may get a note when the target is older than 3.7
 * and async keywords are involved.
 */
#include "frontend/features.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <string>

#include "diagnostics/file_findings.hpp"
#include "source/source_file.hpp"

namespace vesk::frontend::features {

namespace py = vesk::python;
using py::NodeKind;
using py::TokenKind;

namespace {

// The text opens the diagnostic's message, so it must read well before "requires Python 3.N";
// `minimum_minor` is that N.
struct FeatureInfo {
  std::string_view text;
  std::uint32_t minimum_minor;
};

// Indexed by the integer value of `GatedFeature`, so the rows must stand in the order of its
// enumerators. The highest minimum here, 12, is also the bound of the early return in
// `scan_gated_syntax`.
constexpr FeatureInfo kFeatures[] = {
    {"`async`/`await` syntax outside `async def`", 7},
    {"assignment expression `:=`", 8},
    {"positional-only parameter marker `/`", 8},
    {"f-string self-documenting `=` expression", 8},
    {"decorator beyond a dotted name or call", 9},
    {"parenthesized context managers with `as`", 9},
    {"`match` statement", 10},
    {"`except*` handler", 11},
    {"unpacking `*` in a subscript or annotation", 11},
    {"`type` alias statement", 12},
    {"type parameter list", 12},
    {"f-string expression containing a backslash, newline, or `#`", 12},
};

constexpr std::string_view kGateExplanation =
    "The construct parses with the bundled grammar but the configured target-python cannot run it. "
    "Analysis of "
    "this file and of every other selected file still continues.";

// Appended straight to an existing message, hence the leading space.
constexpr std::string_view kAsyncNote =
    " (note: this may be valid Python 3.6 source; vesk parses with the 3.12 grammar, where "
    "`async`/`await` are "
    "reserved keywords)";

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Compares numbers, not text: 3.7 is below a minimum of 8, 3.10 is not. A major version under 3 is
// below every minimum, and one over 3 is below none.
bool below(std::uint32_t major, std::uint32_t minor, std::uint32_t minimum_minor) {
  return major < 3 || (major == 3 && minor < minimum_minor);
}

// Filters by target version on entry, so the walk and the scan can report each construct they meet
// without asking about versions themselves.
class Hits {
 public:
  Hits(std::uint32_t major, std::uint32_t minor) : major_(major), minor_(minor) {}

  void add(GatedFeature feature, std::uint32_t start, std::uint32_t end) {
    if (below(major_, minor_, feature_minimum_minor(feature)))
      list.push_back({start, end, feature});
  }
  void add(GatedFeature feature, const py::Node& node) { add(feature, node.start, node.end); }

  std::vector<GatedSyntax> list;

 private:
  std::uint32_t major_;
  std::uint32_t minor_;
};

// ---- the syntax-tree walk ----

// The walk's state: the async-def depth and the hits. The walk keeps its own stack (a node, or
// the marker that leaves an async def), so the tree's depth never reaches the call stack.
class FeatureVisitor {
 public:
  explicit FeatureVisitor(Hits& hits) : hits_(hits) {}

  // Visits in source order: the stack pops its last entry first, so statements and children are
  // pushed in reverse.
  void visit_statements(const py::NodeList<py::Stmt>& statements) {
    for (std::size_t i = statements.size(); i-- > 0;) stack_.push_back({statements[i], false});
    std::vector<const py::Node*> children;
    while (!stack_.empty()) {
      const Entry entry = stack_.back();
      stack_.pop_back();
      if (entry.leave_async_def) {
        --async_def_depth_;
        continue;
      }
      const py::Node& node = *entry.node;
      visit_node(node);
      // The marker goes under the children, so it is popped only after the whole subtree has been
      // handled, and the depth then drops again. The node itself was visited before the increment,
      // at the depth of its surroundings.
      if (node.kind == NodeKind::AsyncFunctionDef) {
        ++async_def_depth_;
        stack_.push_back({nullptr, true});
      }
      // One buffer serves every node; it must be emptied first because the children are appended
      // to it.
      children.clear();
      py::append_children(&node, children);
      for (std::size_t i = children.size(); i-- > 0;) stack_.push_back({children[i], false});
    }
  }

 private:
  // `node` is null in a marker entry, so the flag has to be tested before the node is
  // dereferenced.
  struct Entry {
    const py::Node* node;
    bool leave_async_def;
  };

  // The kind decides each static cast. Other kinds, such as comprehension clauses and `with`
  // items, are examined through the node that owns them, and here the walk only descends through
  // them.
  void visit_node(const py::Node& node) {
    if (py::is_statement(node.kind)) {
      visit_statement(static_cast<const py::Stmt&>(node));
    } else if (py::is_expression(node.kind)) {
      visit_expression(static_cast<const py::Expr&>(node));
    } else if (node.kind == NodeKind::Arguments) {
      visit_parameters(static_cast<const py::Arguments&>(node));
    }
  }

  void visit_statement(const py::Stmt& s) {
    switch (s.kind) {
      case NodeKind::FunctionDef:
      case NodeKind::AsyncFunctionDef:
        visit_type_params(static_cast<const py::FunctionDef&>(s).type_params);
        break;
      case NodeKind::ClassDef:
        visit_type_params(static_cast<const py::ClassDef&>(s).type_params);
        break;
      case NodeKind::TypeAlias:
        hits_.add(GatedFeature::TypeAliasStatement, s);
        visit_type_params(static_cast<const py::TypeAlias&>(s).type_params);
        break;
      case NodeKind::AsyncFor:
        if (async_def_depth_ == 0) {
          // Ends at the iterated expression, so the finding marks the loop's header and not its
          // whole body.
          hits_.add(GatedFeature::AsyncOutsideAsyncDef, s.start,
                    static_cast<const py::For&>(s).iter->end);
        }
        break;
      case NodeKind::AsyncWith:
        if (async_def_depth_ == 0) {
          // Marks the header only, as for `async for`: up to the last item's `as` target, or its
          // context expression when it has none. The whole statement is the fallback for an empty
          // item list.
          const auto& items = static_cast<const py::With&>(s).items;
          std::uint32_t end = s.end;
          if (!items.empty()) {
            const py::WithItem& last = *items.back();
            end = last.optional_vars != nullptr ? last.optional_vars->end : last.context_expr->end;
          }
          hits_.add(GatedFeature::AsyncOutsideAsyncDef, s.start, end);
        }
        break;
      case NodeKind::Match: hits_.add(GatedFeature::MatchStatement, s); break;
      case NodeKind::TryStar: {
        // One hit for each `try`, placed at its first handler, however many `except*` handlers
        // follow.
        const auto& handlers = static_cast<const py::Try&>(s).handlers;
        if (handlers.empty()) {
          hits_.add(GatedFeature::ExceptStar, s);
        } else {
          hits_.add(GatedFeature::ExceptStar, *handlers.front());
        }
        break;
      }
      default: break;
    }
  }

  void visit_expression(const py::Expr& e) {
    switch (e.kind) {
      case NodeKind::Await:
        if (async_def_depth_ == 0) hits_.add(GatedFeature::AsyncOutsideAsyncDef, e);
        break;
      case NodeKind::ListComp:
      case NodeKind::SetComp:
      case NodeKind::GeneratorExp:
        // The comprehension counts as async syntax only when one of its clauses is `async for`; an
        // `await` inside it is reported by its own node.
        if (async_def_depth_ == 0 && has_async_clause(static_cast<const py::Comp&>(e).generators)) {
          hits_.add(GatedFeature::AsyncOutsideAsyncDef, e);
        }
        break;
      case NodeKind::DictComp:
        if (async_def_depth_ == 0 &&
            has_async_clause(static_cast<const py::DictComp&>(e).generators)) {
          hits_.add(GatedFeature::AsyncOutsideAsyncDef, e);
        }
        break;
      case NodeKind::NamedExpr: hits_.add(GatedFeature::AssignmentExpression, e); break;
      case NodeKind::Subscript: {
        // `a[*b]` holds the starred expression directly, while `a[*b, c]` holds a tuple with it as
        // an element. Each starred element gives its own hit; only the tuple's direct elements are
        // looked at, so a star in a nested tuple is not taken for unpacking in the subscript.
        const py::Expr* index = static_cast<const py::Subscript&>(e).slice;
        if (index->kind == NodeKind::Starred) {
          hits_.add(GatedFeature::StarredSubscriptOrAnnotation, *index);
        } else if (index->kind == NodeKind::Tuple) {
          for (const py::Expr* element : static_cast<const py::Sequence*>(index)->elts) {
            if (element->kind == NodeKind::Starred)
              hits_.add(GatedFeature::StarredSubscriptOrAnnotation, *element);
          }
        }
        break;
      }
      default: break;
    }
  }

  void visit_parameters(const py::Arguments& a) {
    if (!a.posonlyargs.empty()) {
      // The range runs from the first to the last positional-only parameter: for `def f(a, b, /)`
      // it covers `a, b`, without the marker itself.
      hits_.add(GatedFeature::PositionalOnlyParameters, a.posonlyargs.front()->start,
                a.posonlyargs.back()->end);
    }
    // Covers `*args: *Ts`, where the annotation itself is starred. A star deeper in an annotation,
    // as in `tuple[*Ts]`, is found by the subscript case.
    for (const py::Arg* star : {a.vararg, a.kwarg}) {
      if (star != nullptr && star->annotation != nullptr &&
          star->annotation->kind == NodeKind::Starred) {
        hits_.add(GatedFeature::StarredSubscriptOrAnnotation, *star->annotation);
      }
    }
  }

  void visit_type_params(const py::NodeList<py::TypeParam>& params) {
    if (!params.empty())
      hits_.add(GatedFeature::TypeParameterList, params.front()->start, params.back()->end);
  }

  static bool has_async_clause(const py::NodeList<py::Comprehension>& clauses) {
    return std::any_of(clauses.begin(), clauses.end(),
                       [](const py::Comprehension* c) { return c->is_async; });
  }

  Hits& hits_;
  // How many async defs enclose the node being visited; zero means async syntax here is outside
  // all of them. The leave markers bring it back to zero by the end of the walk.
  std::int64_t async_def_depth_ = 0;
  std::vector<Entry> stack_;
};

// ---- f-string text ----

struct FieldFlags {
  // Both flags are only ever raised during a scan, so nested fields and literals can add to the
  // same pair.
  bool self_documenting = false;
  bool escape = false;
};

// Fields nest through format parts and string literals inside fields; a text that
// nests deeper than any f-string the tokenizer accepts is treated like a malformed field.
constexpr int kMaxFieldNesting = 200;

// The scanners call each other: text leads to a field, a field to a format spec or a string
// literal, a spec to nested fields, and an f-string literal back to text. A false result means
// malformed or too deeply nested, and passes up through every caller.
bool scan_fstring_text(std::string_view s, FieldFlags& flags, int nesting);
bool scan_fstring_field(std::string_view s, std::size_t& pos, FieldFlags& flags, int nesting);

// Starts after the ":" and ends after the "}" that closes the whole field. In `{x:{w}}` the inner
// brace starts a field that consumes `w}`, and the next "}" ends the spec. Backslashes and
// newlines in the spec's own text raise no flag, since they are not part of an expression.
bool scan_format_spec(std::string_view s, std::size_t& pos, FieldFlags& flags, int nesting) {
  while (pos < s.size()) {
    const char c = s[pos];
    if (c == '{') {
      ++pos;
      if (!scan_fstring_field(s, pos, flags, nesting + 1)) return false;
      continue;
    }
    ++pos;
    if (c == '}') return true;
  }
  return false;
}

// A string literal inside a field, from its opening quote at `pos`; `pos` ends after it.
bool scan_string_literal(std::string_view s, std::size_t& pos, FieldFlags& flags, int nesting) {
  const char quote = s[pos];
  // The scan of the field has already passed the prefix, so it is read backwards from the quote.
  // Adjacent letters may also be a keyword: in `x if"a"else y` they are `if`, which the letter
  // test below rejects because of the `i`.
  std::size_t prefix_start = pos;
  while (prefix_start > 0 && is_ascii_letter(s[prefix_start - 1])) --prefix_start;
  const std::string_view prefix = s.substr(prefix_start, pos - prefix_start);
  const bool is_fstring =
      prefix.size() <= 2 &&
      std::all_of(prefix.begin(), prefix.end(),
                  [](char c) { return c == 'f' || c == 'F' || c == 'r' || c == 'R'; }) &&
      std::any_of(prefix.begin(), prefix.end(), [](char c) { return c == 'f' || c == 'F'; });
  // Needs three quotes in a row. In an empty literal `''` followed by something else the test
  // fails, and the loop below closes it at once with an empty body.
  const bool triple = pos + 2 < s.size() && s[pos + 1] == quote && s[pos + 2] == quote;
  const std::size_t body_start = pos + (triple ? 3 : 1);
  std::size_t i = body_start;
  for (;;) {
    if (i >= s.size()) return false;
    const char c = s[i];
    if (c == quote && (!triple || (i + 2 < s.size() && s[i + 1] == quote && s[i + 2] == quote)))
      break;
    if (c == '\n' || c == '\r') {
      flags.escape = true;
    } else if (c == '\\') {
      // Steps over the character after the backslash too, so an escaped quote does not close the
      // literal.
      flags.escape = true;
      ++i;
    }
    ++i;
  }
  pos = i + (triple ? 3 : 1);
  if (is_fstring) {
    // The body of a nested f-string is scanned as text of its own, which finds `=` fields and `#`
    // inside it; its flags then count for the enclosing field.
    FieldFlags inner;
    if (!scan_fstring_text(s.substr(body_start, i - body_start), inner, nesting + 1)) return false;
    flags.self_documenting = flags.self_documenting || inner.self_documenting;
    flags.escape = flags.escape || inner.escape;
  }
  return true;
}

bool is_self_documenting_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// A replacement field from the character after its "{"; `pos` ends after its closing "}".
bool scan_fstring_field(std::string_view s, std::size_t& pos, FieldFlags& flags, int nesting) {
  // Testing here is enough to bound the recursion: every cycle among the scanners passes through a
  // field, and each cycle adds at least one to `nesting`.
  if (nesting > kMaxFieldNesting) return false;
  // Counts open brackets of all three kinds together. The characters `!`, `=` and `:` have their
  // field meaning only at depth zero, so `{f(a=1)}` is not self-documenting and `{d[1:2]}` has no
  // format spec.
  std::uint32_t depth = 0;
  while (pos < s.size()) {
    const char c = s[pos];
    switch (c) {
      case '(':
      case '[':
      case '{':
        ++depth;
        ++pos;
        continue;
      case ')':
      case ']':
        if (depth == 0) return false;
        --depth;
        ++pos;
        continue;
      case '}':
        ++pos;
        // At depth zero this brace ends the field; deeper, it closes a dict or set display.
        if (depth == 0) return true;
        --depth;
        continue;
      case '\n':
      case '\r':
        flags.escape = true;
        ++pos;
        continue;
      case '\\':
        flags.escape = true;
        // May step past the end of the text; the loop then stops and the field counts as unclosed.
        pos += 2;
        continue;
      case '#': {
        flags.escape = true;
        const std::size_t line_end = s.find('\n', pos);
        if (line_end == std::string_view::npos) return false;
        // Stops on the newline, not after it, and the next turn consumes it. A comment with no
        // newline after it hides any closing brace, so the field is malformed.
        pos = line_end;
        continue;
      }
      case '\'':
      case '"':
        if (!scan_string_literal(s, pos, flags, nesting)) return false;
        continue;
      default: break;
    }
    if (depth == 0) {
      const bool next_is_equal = pos + 1 < s.size() && s[pos + 1] == '=';
      if (c == '!') {
        // `!=` is a comparison and is skipped whole. Any other `!` starts a conversion: `{x!r}`
        // ends at the brace, and `{x!r:>4}` goes on with the format spec after the colon.
        if (next_is_equal) {
          pos += 2;
          continue;
        }
        const std::size_t stop = s.find_first_of(":}", pos + 1);
        if (stop == std::string_view::npos) return false;
        pos = stop + 1;
        if (s[stop] == '}') return true;
        return scan_format_spec(s, pos, flags, nesting);
      }
      if (c == '=') {
        if (next_is_equal) {
          pos += 2;
          continue;
        }
        // The second character of `<=` or `>=`: in `{a<=b}` the `<` was passed as an ordinary
        // character, so the `=` is recognized by looking back.
        if (pos > 0 && std::string_view("!<=>").find(s[pos - 1]) != std::string_view::npos) {
          ++pos;
          continue;
        }
        // A lone `=` is self-documenting only when, after optional whitespace, the field ends or a
        // conversion or format spec follows. In `{x = !r}` the scan resumes at the `!`, which the
        // next turn handles as a conversion; with anything else after the `=`, the field is
        // malformed.
        std::size_t k = pos + 1;
        while (k < s.size() && is_self_documenting_space(s[k])) ++k;
        if (k < s.size() && (s[k] == '}' || s[k] == '!' || s[k] == ':')) {
          flags.self_documenting = true;
          pos = k;
          continue;
        }
        return false;
      }
      // A colon at depth zero starts the format spec even before `=`: `{x:=5}` is `x` with the
      // spec `=5`, while `{(x:=5)}` stays an expression because of its parentheses.
      if (c == ':') {
        ++pos;
        return scan_format_spec(s, pos, flags, nesting);
      }
    }
    ++pos;
  }
  return false;
}

// Doubled braces are literal text, so `{{x=}}` contains no field. `pos` comes back after the
// field's closing brace, where the text continues.
bool scan_fstring_text(std::string_view s, FieldFlags& flags, int nesting) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '{') {
      if (i + 1 < s.size() && s[i + 1] == '{') {
        i += 2;
        continue;
      }
      std::size_t pos = i + 1;
      if (!scan_fstring_field(s, pos, flags, nesting)) return false;
      i = pos;
      continue;
    }
    if (s[i] == '}' && i + 1 < s.size() && s[i + 1] == '}') {
      i += 2;
      continue;
    }
    ++i;
  }
  return true;
}

// ---- the token scan ----

bool is_trivia(TokenKind k) { return k == TokenKind::Comment || k == TokenKind::NonLogicalNewline; }

bool is_open_bracket(TokenKind k) {
  return k == TokenKind::Lpar || k == TokenKind::Lsqb || k == TokenKind::Lbrace;
}
bool is_close_bracket(TokenKind k) {
  return k == TokenKind::Rpar || k == TokenKind::Rsqb || k == TokenKind::Rbrace;
}

// The index of the first token at or after `i` that is not a comment or non-logical newline.
std::size_t skip_trivia(std::span<const py::Token> tokens, std::size_t i) {
  while (i < tokens.size() && is_trivia(tokens[i].kind)) ++i;
  return i;
}

// From an opening bracket at `i`: the index of its matching closing bracket (all three kinds
// counted together), or the list's size when the list ends first. `saw_as` tells whether an
// `as` keyword stands between them.
std::size_t matching_bracket(std::span<const py::Token> tokens, std::size_t i,
                             bool* saw_as = nullptr) {
  // The opening bracket at `i` is already counted, and the loop starts on the token after it.
  std::uint32_t depth = 1;
  for (++i; i < tokens.size(); ++i) {
    const TokenKind k = tokens[i].kind;
    if (is_open_bracket(k)) {
      ++depth;
    } else if (is_close_bracket(k)) {
      if (--depth == 0) return i;
    } else if (k == TokenKind::As && saw_as != nullptr) {
      *saw_as = true;
    }
  }
  return tokens.size();
}

// The decorator after the "@" at `at`: the token that breaks the simple form (a dotted name,
// optionally one call, then the line's end), or none.
std::optional<std::size_t> relaxed_decorator_break(std::span<const py::Token> tokens,
                                                   std::size_t at) {
  // `@a.b(1)` fits the simple form and gives none, `@a[0]` breaks at the `[`, and `@a().b` at the
  // second dot. A token list that ends early also gives none, so the caller may use a returned
  // index without a check.
  const std::size_t n = tokens.size();
  std::size_t i = skip_trivia(tokens, at + 1);
  if (i >= n) return std::nullopt;
  if (tokens[i].kind != TokenKind::Name) return i;
  for (;;) {
    i = skip_trivia(tokens, i + 1);
    if (i >= n) return std::nullopt;
    const TokenKind k = tokens[i].kind;
    if (k == TokenKind::Dot) {
      i = skip_trivia(tokens, i + 1);
      if (i >= n) return std::nullopt;
      if (tokens[i].kind != TokenKind::Name) return i;
      continue;
    }
    if (k == TokenKind::Lpar) {
      i = matching_bracket(tokens, i);
      if (i >= n) return std::nullopt;
      i = skip_trivia(tokens, i + 1);
      if (i >= n) return std::nullopt;
      if (tokens[i].kind == TokenKind::Newline) return std::nullopt;
      // After the one permitted call only the line's end may follow; anything else, a second call
      // included, breaks the form.
      return i;
    }
    if (k == TokenKind::Newline) return std::nullopt;
    return i;
  }
}

// Separates a decorator's `@` from the matrix multiplication operator, which has an operand before
// it. The caller also requires bracket depth zero, because inside brackets an operator may stand
// first on a line.
bool starts_line(std::span<const py::Token> tokens, std::size_t i) {
  if (i == 0) return true;
  switch (tokens[i - 1].kind) {
    case TokenKind::Comment:
    case TokenKind::Newline:
    case TokenKind::NonLogicalNewline:
    case TokenKind::Indent:
    case TokenKind::Dedent: return true;
    default: return false;
  }
}

void scan_tokens(std::span<const py::Token> tokens, std::string_view text, Hits& hits) {
  std::uint32_t depth = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const py::Token& t = tokens[i];
    if (is_open_bracket(t.kind)) {
      ++depth;
    } else if (is_close_bracket(t.kind)) {
      // The depth is unsigned, so an unmatched closing bracket must not take it below zero.
      if (depth > 0) --depth;
    } else if (t.kind == TokenKind::String && (t.string_kind == py::StringKind::FString ||
                                               t.string_kind == py::StringKind::RawFString)) {
      FieldFlags flags;
      // A malformed body drops both flags, even those raised before the scan failed. Otherwise the
      // hits below cover the whole string token, at most one for each flag however many fields
      // raise it.
      if (!scan_fstring_text(py::string_token_parts(text, t).body, flags, 0)) continue;
      if (flags.self_documenting) hits.add(GatedFeature::FStringSelfDocumenting, t.start, t.end);
      if (flags.escape) hits.add(GatedFeature::FStringExpressionEscape, t.start, t.end);
    } else if (t.kind == TokenKind::At && depth == 0 && starts_line(tokens, i)) {
      if (auto broken = relaxed_decorator_break(tokens, i)) {
        hits.add(GatedFeature::RelaxedDecorator, t.start, tokens[*broken].end);
      }
    } else if (t.kind == TokenKind::With) {
      // Looks ahead without moving `i`, so the main loop still meets these tokens and keeps its
      // bracket depth right.
      const std::size_t open = skip_trivia(tokens, i + 1);
      if (open >= tokens.size() || tokens[open].kind != TokenKind::Lpar) continue;
      bool saw_as = false;
      const std::size_t close = matching_bracket(tokens, open, &saw_as);
      // `with (a, b):` has no `as` and is not reported; neither is `with (a) as b:`, where the
      // `as` stands after the closing bracket. `with (a as b):` is.
      if (close < tokens.size() && saw_as) {
        hits.add(GatedFeature::ParenthesizedContextManagers, tokens[open].start, tokens[close].end);
      }
    }
  }
}

bool is_word_byte(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; }

// Whether `word` occurs in `text` neither preceded nor followed by a letter, digit or "_".
bool contains_word(std::string_view text, std::string_view word) {
  // Resumes one byte after a failed match, so a later use is still found: in `asyncio async` the
  // match at 0 is followed by `i`, and the one at 8 is accepted.
  for (std::size_t at = text.find(word); at != std::string_view::npos;
       at = text.find(word, at + 1)) {
    const bool before_ok = at == 0 || !is_word_byte(text[at - 1]);
    const std::size_t after = at + word.size();
    const bool after_ok = after >= text.size() || !is_word_byte(text[after]);
    if (before_ok && after_ok) return true;
  }
  return false;
}

bool mentions_async_keyword(std::string_view text) {
  return contains_word(text, "async") || contains_word(text, "await");
}

// Digits only, at least one, within 32 bits (leading zeros allowed).
std::optional<std::uint32_t> parse_version_part(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number that does not fit, such as 4294967296, sets the error and gives none instead of a
  // wrapped value.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string_view feature_text(GatedFeature feature) {
  return kFeatures[static_cast<int>(feature)].text;
}

std::uint32_t feature_minimum_minor(GatedFeature feature) {
  return kFeatures[static_cast<int>(feature)].minimum_minor;
}

// Splits at the first dot and needs a number on each side: `3.10` gives 3 and 10, while `3` has no
// dot and `3.10.1` leaves `10.1` as its minor part, so both give none.
std::optional<PythonVersion> parse_python_version(std::string_view text) {
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const auto major = parse_version_part(text.substr(0, dot));
  const auto minor = parse_version_part(text.substr(dot + 1));
  if (!major || !minor) return std::nullopt;
  return PythonVersion{*major, *minor};
}

std::vector<GatedSyntax> scan_gated_syntax(std::span<const py::Token> tokens, std::string_view text,
                                           const py::Module& module, std::uint32_t major,
                                           std::uint32_t minor) {
  // No row of `kFeatures` needs more than 3.12, so newer targets skip both passes. A row with a
  // higher minimum would have to raise this bound too, or it would not be reported for targets
  // from 3.12 on.
  if (major > 3 || (major == 3 && minor >= 12)) return {};
  Hits hits(major, minor);
  FeatureVisitor(hits).visit_statements(module.body);
  scan_tokens(tokens, text, hits);
  // The walk's hits and the scan's hits are each appended in turn, so the list is not yet in
  // source order. The sort is stable: hits with the same range keep the order they were found in,
  // the tree's before the tokens'.
  std::stable_sort(hits.list.begin(), hits.list.end(),
                   [](const GatedSyntax& a, const GatedSyntax& b) {
                     return a.start != b.start ? a.start < b.start : a.end < b.end;
                   });
  // A member of a local object is not moved implicitly on return; without the move the vector
  // would be copied.
  return std::move(hits.list);
}

// The hit's byte offsets become positions in the file here, and the target appears in the message
// exactly as configured.
rules::Diagnostic gated_syntax_diagnostic(const source::SourceFile& file, const GatedSyntax& hit,
                                          std::string_view target_python) {
  rules::Diagnostic d = rules::file_finding(
      rules::FileFinding::Mlc000, file.display_path,
      source::SourceSpan{file.position_at(hit.start), file.position_at(hit.end)},
      fmt::format("{} requires Python 3.{} but target-python is {}", feature_text(hit.feature),
                  feature_minimum_minor(hit.feature), target_python),
      kGateExplanation);
  d.byte_path = file.byte_path;
  return d;
}

std::vector<rules::Diagnostic> gate_syntax(const source::SourceFile& file,
                                           std::string_view target_python) {
  const auto version = parse_python_version(target_python);
  // A target that cannot be read switches the gate off without a message. Both levels of the
  // module are tested, since either may be empty.
  if (!version || !file.module || file.module->module() == nullptr) return {};
  std::vector<rules::Diagnostic> out;
  for (const GatedSyntax& hit : scan_gated_syntax(file.tokens, file.text, *file.module->module(),
                                                  version->major, version->minor)) {
    out.push_back(gated_syntax_diagnostic(file, hit, target_python));
  }
  return out;
}

void add_async_keyword_note(const source::SourceFile& file, std::string_view target_python,
                            rules::Diagnostic& load_error) {
  const auto version = parse_python_version(target_python);
  // The note concerns only files that did not parse and targets under 3.7, where `async` and
  // `await` could still be ordinary names.
  if (!version || !below(version->major, version->minor, 7) || file.module) return;
  const std::string_view line = file.line_text(load_error.span.start.line);
  // Either place is enough: the source line where the error starts, or the error's own message.
  // The words must stand alone, so `asyncio` does not bring up the note.
  if (mentions_async_keyword(line) || mentions_async_keyword(load_error.message)) {
    load_error.message += kAsyncNote;
  }
}

}  // namespace vesk::frontend::features
