// String literals, bytes and f-strings, with adjacent literals joined.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "python/parser_internal.hpp"

namespace vesk::python::detail {

// The result is a view straight into text_ when the range has no carriage return, so most text
// costs no copy. A translated text goes into the arena, because the temporary string would be gone
// when the caller stores the view in a node.
std::string_view Parser::source_translated(std::uint32_t from, std::uint32_t to) {
  std::string_view raw = text_.substr(from, to - from);
  if (!has_carriage_return(raw)) return raw;
  return arena_.copy(translate_newlines(raw));
}

// The source range and the value are separate: after escapes are decoded or literals are joined,
// the length of value no longer matches end - start. The u_prefix is not set here, so a caller
// that needs it sets it afterwards, as parse_strings does.
Constant* Parser::make_str(std::uint32_t start, std::uint32_t end, std::string_view value) {
  auto* c = make<Constant>(NodeKind::Constant, start, end);
  c->value_kind = ConstantKind::Str;
  c->text = value;
  return c;
}

// Decodes str text as CPython does (raw: only line breaks translated).
std::string_view Parser::decode_str(std::string_view raw_source, bool raw, std::uint32_t offset) {
  // From here translated views either the caller's text or the local buffer, and the return below
  // must tell the two apart.
  std::string_view translated = raw_source;
  std::string buffer;
  if (has_carriage_return(raw_source)) {
    buffer = translate_newlines(raw_source);
    translated = buffer;
  }
  if (raw || translated.find('\\') == std::string_view::npos) {
    // The buffer is filled only when there was a carriage return. An empty one means translated
    // still points at the caller's text and can go back as it is, while a view of the local buffer
    // would dangle and is copied first.
    return buffer.empty() ? translated : arena_.copy(buffer);
  }
  std::string out;
  std::string error;
  // The error is reported at the offset the caller gave, which is where the text begins, not at
  // the bad escape itself.
  if (!decode_str_escapes(translated, out, error)) fail(std::move(error), offset);
  return arena_.copy(out);
}

Expr* Parser::parse_string_token() {
  const Token t = current();
  advance();
  StringTokenParts parts = string_token_parts(text_, t);
  bool raw = parts.kind == StringKind::RawString || parts.kind == StringKind::RawBytes;
  bool bytes = parts.kind == StringKind::Bytes || parts.kind == StringKind::RawBytes;
  // The first character after the opening quotes, where escape errors of a str are reported. With
  // t.start 10, a one-letter prefix and triple quotes it is 10 + 1 + 3 = 14.
  std::uint32_t body_offset = t.start + t.prefix_length + ((t.flags & kTokenTriple) ? 3 : 1);
  auto* c = make<Constant>(NodeKind::Constant, t.start, t.end);
  if (bytes) {
    for (char ch : parts.body) {
      // The cast matters where char is signed: such a byte would be negative and the comparison
      // would miss it. The test reads the source characters before decoding, so b"\xff" passes,
      // being written in ASCII.
      if (static_cast<unsigned char>(ch) >= 0x80)
        fail("bytes can only contain ASCII literal characters", t.start);
    }
    c->value_kind = ConstantKind::Bytes;
    std::string translated =
        has_carriage_return(parts.body) ? translate_newlines(parts.body) : std::string(parts.body);
    // Line breaks are translated before escapes are decoded, so a backslash in front of a line
    // break is judged on the translated form.
    if (raw || translated.find('\\') == std::string::npos) {
      // The local string is copied only if translation happened; otherwise the node can view the
      // source directly.
      c->text = has_carriage_return(parts.body) ? arena_.copy(translated) : parts.body;
    } else {
      std::string out;
      std::string error;
      if (!decode_bytes_escapes(translated, out, error)) fail(std::move(error), t.start);
      c->text = arena_.copy(out);
    }
    return c;
  }
  c->value_kind = ConstantKind::Str;
  // CPython marks only a lower-case "u" prefix.
  c->u_prefix = !parts.prefix.empty() && parts.prefix[0] == 'u';
  c->text = decode_str(parts.body, raw, body_offset);
  return c;
}

// One f-string: its literal parts (undecoded yet) and replacement fields.
Expr* Parser::parse_fstring() {
  // The guard lives for the whole call, since a replacement field's expression can hold another
  // f-string and lead back here.
  NestingGuard guard(*this);
  const Token st = current();
  advance();
  bool raw = st.string_kind == StringKind::RawFString;
  // The scratch list is shared by nested calls. Each remembers its mark, and take_nodes collects
  // what was pushed since then, so an inner f-string must take its nodes before the outer one
  // does.
  std::size_t list_start = scratch_mark();
  while (current_kind() != TokenKind::FStringEnd) {
    if (current_kind() == TokenKind::FStringMiddle) {
      const Token mid = current();
      advance();
      // With kTokenDropLast the token's last character is left out of the text but still counts in
      // the node's range: a token from 5 to 9 gives the text 5 to 8 in a node that ends at 9.
      std::uint32_t text_end = mid.end - ((mid.flags & kTokenDropLast) ? 1 : 0);
      // Decoded below, as CPython decodes the parts of a whole f-string at once.
      Constant* c = make_str(mid.start, mid.end, source_translated(mid.start, text_end));
      push_node(c);
    } else if (current_kind() == TokenKind::Lbrace) {
      parse_replacement_field(true);
    } else {
      fail_unexpected();
    }
  }
  const Token end = current();
  advance();
  NodeList<Expr> parts = take_nodes<Expr>(list_start);
  // A second pass over the parts pushes them again without the empty ones. Every Constant met here
  // came from make_str, either as literal text or as the debug text of a field, and both are
  // decoded alike.
  std::size_t out = scratch_mark();
  for (Expr* e : parts) {
    if (e->kind == NodeKind::Constant) {
      auto* c = static_cast<Constant*>(e);
      bool part_raw = raw || c->text.find('\\') == std::string_view::npos;
      if (!part_raw) {
        std::string decoded;
        std::string error;
        if (!decode_str_escapes(c->text, decoded, error)) fail(std::move(error), c->start);
        c->text = arena_.copy(decoded);
      }
      // Emptiness is tested after decoding, since a part can vanish then: a lone backslash before
      // a line break decodes to nothing.
      if (c->text.empty()) continue;
    }
    push_node(e);
  }
  auto* j = make<JoinedStr>(NodeKind::JoinedStr, st.start, end.end);
  j->values = take_nodes<Expr>(out);
  return j;
}

// The first top-level "!", "!=", ":" or "}" after a field's "{" (where the debug text ends).
std::uint32_t Parser::debug_text_end(std::size_t from) {
  // The scan reads tokens by index and leaves the parser's position alone, so it can run after the
  // whole field has been parsed. In {f(a != b)=} the parenthesis raises depth to 1, the "!=" is
  // passed over, and the result is the start of "}".
  int depth = 0;
  int fstrings = 0;
  for (std::size_t i = from;; ++i) {
    const Token& t = lexer_.at(i);
    TokenKind kind = t.kind;
    if (kind == TokenKind::FStringStart) {
      ++fstrings;
      continue;
    }
    if (kind == TokenKind::FStringEnd) {
      --fstrings;
      continue;
    }
    // The braces and colons of a nested f-string belong to that f-string and must not end the
    // outer field.
    if (fstrings > 0) continue;
    switch (kind) {
      case TokenKind::Lpar:
      case TokenKind::Lsqb:
      case TokenKind::Lbrace: ++depth; break;
      case TokenKind::Rpar:
      case TokenKind::Rsqb: --depth; break;
      // At depth 0 this brace closes the field; deeper, it closes a dict or set display.
      case TokenKind::Rbrace:
        if (depth == 0) return t.start;
        --depth;
        break;
      case TokenKind::Exclamation:
      case TokenKind::NotEqual:
      case TokenKind::Colon:
        if (depth == 0) return t.start;
        break;
      // Without this case the loop, which has no bound of its own, would not stop at the end of
      // the tokens.
      case TokenKind::EndOfFile: return t.start;
      default: break;
    }
  }
}

// The source of a debug field's expression; CPython drops every "#" up to the line's end
// (wherever it stands, even inside a string).
std::string_view Parser::debug_text(std::uint32_t from, std::uint32_t to) {
  std::string_view text = source_translated(from, to);
  if (text.find('#') == std::string_view::npos) return text;
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '#') {
      out.push_back(text[i]);
      continue;
    }
    while (i < text.size() && text[i] != '\n') ++i;
    // The line break itself is kept, so "a#b\nc" becomes "a\nc". It is pushed here because the
    // loop's own step then moves past it; a "#" on the last line drops all the rest.
    if (i < text.size()) out.push_back('\n');
  }
  return arena_.copy(out);
}

// A replacement field; pushes its value(s) onto the scratch list. At the top level a debug
// field ("{x=}") pushes its text before the value; nested in a format part one is
// refused, as CPython cannot build it either.
void Parser::parse_replacement_field(bool top_level) {
  const Token lbrace = current();
  advance();
  // Index of the expression's first token, kept so that debug_text_end can walk the field again
  // from there.
  std::size_t expr_first = token_index_;
  if (current_kind() == TokenKind::Rbrace || current_kind() == TokenKind::Exclamation ||
      current_kind() == TokenKind::Colon || current_kind() == TokenKind::Equal) {
    fail(fmt::format("f-string: valid expression required before '{}'", token_source(current())),
         current().start);
  }
  // The colon of a bare lambda could not be told from the one that starts the format part.
  if (current_kind() == TokenKind::Lambda) {
    fail("f-string: lambda expressions are not allowed without parentheses", current().start);
  }
  Expr* value = current_kind() == TokenKind::Yield ? parse_yield_expr() : parse_star_expressions();
  bool debug = false;
  if (current_kind() == TokenKind::Equal) {
    advance();
    debug = true;
  }
  int conversion = -1;
  std::uint32_t conversion_name_start = 0;
  if (current_kind() == TokenKind::Exclamation) {
    const Token excl = current();
    advance();
    if (current_kind() != TokenKind::Name) {
      if (current_kind() == TokenKind::Colon || current_kind() == TokenKind::Rbrace)
        fail("f-string: missing conversion character", current().start);
      fail("f-string: invalid conversion character", current().start);
    }
    const Token name = current();
    // Both offsets must meet, so {x!r} is accepted and {x! r} is refused. The computation of
    // const_end below also relies on the name standing directly after "!".
    if (name.start != excl.end) {
      fail("f-string: conversion type must come right after the exclamanation mark", name.start);
    }
    std::string_view id = token_source(name);
    if (id != "s" && id != "r" && id != "a") {
      fail(
          fmt::format("f-string: invalid conversion character '{}': expected 's', 'r', or 'a'", id),
          name.start);
    }
    // Stored as the character's code, 114 for "r", with -1 for no conversion.
    conversion = id[0];
    conversion_name_start = name.start;
    advance();
  }
  JoinedStr* format = nullptr;
  std::uint32_t colon_start = 0;
  if (current_kind() == TokenKind::Colon) {
    const Token colon = current();
    colon_start = colon.start;
    advance();
    std::size_t list_start = scratch_mark();
    for (;;) {
      if (current_kind() == TokenKind::FStringMiddle) {
        const Token mid = current();
        advance();
        std::uint32_t text_end = mid.end - ((mid.flags & kTokenDropLast) ? 1 : 0);
        std::string_view raw_text = text_.substr(mid.start, text_end - mid.start);
        // Format text is decoded at once, because the later pass in parse_fstring sees only its
        // direct parts and does not go into a FormattedValue.
        push_node(make_str(mid.start, mid.end, decode_str(raw_text, false, mid.start)));
      } else if (current_kind() == TokenKind::Lbrace) {
        parse_replacement_field(false);
      } else {
        break;
      }
    }
    NodeList<Expr> values = take_nodes<Expr>(list_start);
    format = make<JoinedStr>(NodeKind::JoinedStr, colon.start, previous_end_);
    // A lone empty literal is dropped, but format stays set. A field with a colon and nothing
    // after it thus remains distinct from one without a colon, whose format is null.
    if (values.size() == 1 && values[0]->kind == NodeKind::Constant &&
        static_cast<Constant*>(values[0])->text.empty()) {
      values = NodeList<Expr>();
    }
    format->values = values;
  }
  if (current_kind() != TokenKind::Rbrace) {
    if (current_kind() == TokenKind::FStringEnd || current_kind() == TokenKind::EndOfFile)
      fail("f-string: expecting '}'", current().start);
    fail_unexpected();
  }
  const Token rbrace = current();
  advance();
  auto* fv = make<FormattedValue>(NodeKind::FormattedValue, lbrace.start, rbrace.end);
  fv->value = value;
  fv->conversion = conversion;
  fv->format_spec = format;
  // {x=} shows the repr, while {x=:>5} leaves the conversion at -1. Only the node is changed: the
  // local conversion must stay -1, as const_end reads it to learn whether a "!" was written.
  if (debug && conversion == -1 && format == nullptr) fv->conversion = 'r';
  if (!debug) {
    push_node(fv);
    return;
  }
  if (!top_level)
    fail("f-string: self-documenting expressions are not supported in format specifications",
         lbrace.start);
  std::uint32_t text_to = debug_text_end(expr_first);
  // The text node ends where the "!", the ":" or the "}" stands. For {x=!r} starting at 10, the
  // "r" is at 14, so the text covers 11 to 13.
  std::uint32_t const_end = conversion != -1 ? conversion_name_start - 1
                            : format         ? colon_start
                                             : rbrace.start;
  Constant* text = make_str(lbrace.start + 1, const_end, debug_text(lbrace.end, text_to));
  push_node(text);
  push_node(fv);
}

// Adjacent string literals and f-strings, joined as CPython joins them.
Expr* Parser::parse_strings() {
  // The parser must already stand at a string or f-string, since the code below counts on at least
  // one item.
  std::uint32_t start = current().start;
  std::size_t list_start = scratch_mark();
  bool fstring_found = false;
  bool bytes_found = false;
  bool str_found = false;
  while (current_kind() == TokenKind::String || current_kind() == TokenKind::FStringStart) {
    if (current_kind() == TokenKind::FStringStart) {
      push_node(parse_fstring());
      fstring_found = true;
    } else {
      Expr* c = parse_string_token();
      if (static_cast<Constant*>(c)->value_kind == ConstantKind::Bytes) {
        bytes_found = true;
      } else {
        str_found = true;
      }
      push_node(c);
    }
  }
  std::uint32_t end = previous_end_;
  NodeList<Expr> items = take_nodes<Expr>(list_start);
  // Checked after all literals are read, so an error inside one of them is reported before the mix
  // is.
  if ((str_found || fstring_found) && bytes_found)
    fail("cannot mix bytes and nonbytes literals", start);
  if (bytes_found) {
    if (items.size() == 1) return items[0];
    std::string joined;
    // The cast holds because a str or f-string among the items would have failed above.
    for (Expr* e : items) joined += static_cast<Constant*>(e)->text;
    auto* c = make<Constant>(NodeKind::Constant, start, end);
    c->value_kind = ConstantKind::Bytes;
    c->text = arena_.copy(joined);
    c->u_prefix = static_cast<Constant*>(items[0])->u_prefix;
    return c;
  }
  if (!fstring_found && items.size() == 1) return items[0];

  // Flatten the f-strings' parts among the plain strings.
  std::vector<Expr*> flat;
  for (Expr* e : items) {
    if (e->kind == NodeKind::JoinedStr) {
      for (Expr* v : static_cast<JoinedStr*>(e)->values) flat.push_back(v);
    } else {
      flat.push_back(e);
    }
  }
  std::size_t out = scratch_mark();
  for (std::size_t i = 0; i < flat.size(); ++i) {
    Expr* e = flat[i];
    if (e->kind == NodeKind::Constant) {
      auto* c = static_cast<Constant*>(e);
      // A run of neighbouring constants becomes one node. For "a" f"b{x}" "c" "d" the flat list is
      // a, b, {x}, c, d, and the result is "ab", {x}, "cd".
      if (i + 1 < flat.size() && flat[i + 1]->kind == NodeKind::Constant) {
        std::string joined;
        std::size_t j = i;
        Constant* last = c;
        for (; j < flat.size() && flat[j]->kind == NodeKind::Constant; ++j) {
          last = static_cast<Constant*>(flat[j]);
          joined += last->text;
        }
        // The loop's own step then lands on the first node after the run: for a run at 0 and 1, j
        // stops at 2 and i becomes 1.
        i = j - 1;
        Constant* merged = make_str(c->start, last->end, arena_.copy(joined));
        // The first piece decides: u"a" "b" keeps the mark, "a" u"b" does not have it.
        merged->u_prefix = c->u_prefix;
        c = merged;
      }
      // Only f-strings drop empty text. For "" "" the empty constant must stay, as it is the whole
      // result.
      if (fstring_found && c->text.empty()) continue;
      push_node(c);
      continue;
    }
    push_node(e);
  }
  NodeList<Expr> values = take_nodes<Expr>(out);
  // Without an f-string the flat list held constants alone, so they were merged into exactly one
  // value.
  if (!fstring_found) return values[0];
  auto* j = make<JoinedStr>(NodeKind::JoinedStr, start, end);
  j->values = values;
  return j;
}

}  // namespace vesk::python::detail
