/*
 * Compiles glob patterns and tests paths against them. Parser turns a pattern into tokens,
 * Compiler flattens these into a small program of instructions, and Glob::matches_scalars runs
 * that program over the whole path, following all possible positions at once instead of
 * backtracking. Character classes are stored in the Glob while parsing, and tokens and
 * instructions refer to them by index. Patterns and paths are decoded to Unicode scalars first, so
 * "?" consumes one scalar and not one byte. The set functions compile several patterns together
 * and accept a path when at least one matches.
 */
#include "config/glob.hpp"

#include <fmt/format.h>

#include <optional>

#include "util/unicode.hpp"

namespace vesk::config {

namespace {

std::u32string decode_utf8(std::string_view text) {
  // ASCII as it is, without decoding: paths are mostly that, and a deep one is long.
  if (util::is_ascii(text)) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    return std::u32string(bytes, bytes + text.size());
  }
  std::u32string out;
  for (const char32_t c : util::Utf8View(text)) out.push_back(c);
  return out;
}

std::string encode_utf8(char32_t c) {
  std::string out;
  util::append_utf8(out, c);
  return out;
}

enum class TokenKind {
  Literal,
  Any,
  ZeroOrMore,
  RecursivePrefix,
  RecursiveSuffix,
  RecursiveZeroOrMore,
  Class,
  Alternates
};

// Only the field that suits the kind is meaningful: ch for Literal, class_index for Class,
// alternates for Alternates. Branches never hold further Alternates, because the parser refuses
// nested groups.
struct Token {
  TokenKind kind = TokenKind::Literal;
  char32_t ch = 0;
  int class_index = 0;
  std::vector<std::vector<Token>> alternates;
};

Token make_token(TokenKind kind, char32_t ch = 0) {
  Token token;
  token.kind = kind;
  token.ch = ch;
  return token;
}

bool is_separator(char32_t c) { return c == U'/' || c == U'\\'; }

// The pattern language: "?", "*", the "**" forms, classes and one level of alternates; a
// backslash is a separator, never an escape.
class Parser {
 public:
  // Keeps a view of the pattern for error texts and a reference to the class list, so both must
  // outlive the parser. The bottom entry of stack_ is the top-level token sequence; while a brace
  // group is open, each further entry is one of its branches.
  Parser(std::string_view glob, std::vector<Glob::CharClass>& classes)
      : glob_(glob), chars_(decode_utf8(glob)), classes_(classes) {
    stack_.emplace_back();
  }

  Result<std::vector<Token>, std::string> parse() {
    while (pos_ < chars_.size()) {
      const char32_t c = chars_[pos_++];
      std::optional<std::string> fault;
      switch (c) {
        case U'?': push(make_token(TokenKind::Any)); break;
        case U'*': parse_star(); break;
        case U'[': fault = parse_class(); break;
        case U'{':
          if (stack_.size() > 1)
            fault = "nested alternate groups are not allowed";
          else
            stack_.emplace_back();
          break;
        case U'}': fault = pop_alternates(); break;
        case U',':
          if (stack_.size() <= 1)
            push(literal(U','));
          else
            stack_.emplace_back();
          break;
        case U'\\': push(literal(U'/')); break;
        default: push(literal(c)); break;
      }
      if (fault) return make_err(error(*fault));
    }
    if (stack_.size() != 1) {
      return make_err(
          error("unclosed alternate group; missing '}' (maybe escape '{' with '[{]'?)"));
    }
    return std::move(stack_.front());
  }

 private:
  static Token literal(char32_t c) { return make_token(TokenKind::Literal, c); }

  std::string error(std::string_view reason) const {
    return fmt::format("error parsing glob '{}': {}", glob_, reason);
  }

  void push(Token token) { stack_.back().push_back(std::move(token)); }

  std::optional<char32_t> peek() const {
    if (pos_ < chars_.size()) return chars_[pos_];
    return std::nullopt;
  }

  // Collects each entry above the bottom one as a branch. They come off the stack in reverse, so
  // "{a,b}" is stored as b, a, which does not affect a yes-or-no match.
  std::optional<std::string> pop_alternates() {
    if (stack_.size() < 2) {
      return std::string("unopened alternate group; missing '{' (maybe escape '}' with '[}]'?)");
    }
    std::vector<std::vector<Token>> alternates;
    while (stack_.size() >= 2) {
      alternates.push_back(std::move(stack_.back()));
      stack_.pop_back();
    }
    Token token = make_token(TokenKind::Alternates);
    token.alternates = std::move(alternates);
    push(std::move(token));
    return std::nullopt;
  }

  // Called after the first "*" was consumed; pos_ points past it.
  void parse_star() {
    const std::optional<char32_t> prev =
        pos_ >= 2 ? std::optional<char32_t>(chars_[pos_ - 2]) : std::nullopt;
    if (peek() != U'*') {
      push(make_token(TokenKind::ZeroOrMore));
      return;
    }
    ++pos_;  // the second "*"
    if (stack_.back().empty()) {
      const auto next = peek();
      if (next && !is_separator(*next)) {
        push(make_token(TokenKind::ZeroOrMore));
        push(make_token(TokenKind::ZeroOrMore));
      } else {
        push(make_token(TokenKind::RecursivePrefix));
        if (next) ++pos_;
      }
      return;
    }
    if (!(prev && is_separator(*prev))) {
      if (stack_.size() <= 1 || (prev != U',' && prev != U'{')) {
        push(make_token(TokenKind::ZeroOrMore));
        push(make_token(TokenKind::ZeroOrMore));
        return;
      }
    }
    bool is_suffix = false;
    const auto next = peek();
    if (!next) {
      is_suffix = true;
    } else if ((*next == U',' || *next == U'}') && stack_.size() >= 2) {
      is_suffix = true;
    } else if (is_separator(*next)) {
      ++pos_;
      is_suffix = false;
    } else {
      push(make_token(TokenKind::ZeroOrMore));
      push(make_token(TokenKind::ZeroOrMore));
      return;
    }
    TokenKind popped = TokenKind::Literal;
    if (!stack_.back().empty()) {
      popped = stack_.back().back().kind;
      stack_.back().pop_back();
    }
    if (popped == TokenKind::RecursivePrefix) {
      push(make_token(TokenKind::RecursivePrefix));
    } else if (popped == TokenKind::RecursiveSuffix) {
      push(make_token(TokenKind::RecursiveSuffix));
    } else {
      push(make_token(is_suffix ? TokenKind::RecursiveSuffix : TokenKind::RecursiveZeroOrMore));
    }
  }

  // Called after "[" was consumed.
  std::optional<std::string> parse_class() {
    Glob::CharClass cls;
    if (peek() == U'!' || peek() == U'^') {
      cls.negated = true;
      ++pos_;
    }
    bool first = true;
    bool in_range = false;
    // Turns the last single character into a range: "[a-c]" first stores (a, a), then changes it
    // to (a, c), while "[z-a]" is refused. ranges.back() exists because in_range is set only after
    // a first member was stored.
    auto extend_last = [&](char32_t c) -> std::optional<std::string> {
      auto& range = cls.ranges.back();
      range.second = c;
      if (range.second < range.first) {
        return fmt::format("invalid range; '{}' > '{}'", encode_utf8(range.first),
                           encode_utf8(range.second));
      }
      return std::nullopt;
    };
    while (true) {
      if (pos_ >= chars_.size()) return std::string("unclosed character class; missing ']'");
      const char32_t c = chars_[pos_++];
      if (c == U']') {
        // A "]" in first place, also after "!" or "^", is a member and not the end, so "[]a]"
        // holds "]" and "a".
        if (first) {
          cls.ranges.emplace_back(U']', U']');
        } else {
          break;
        }
      } else if (c == U'-') {
        if (first) {
          cls.ranges.emplace_back(U'-', U'-');
        } else if (in_range) {
          if (auto fault = extend_last(U'-')) return fault;
          in_range = false;
        } else {
          in_range = true;
        }
      } else {
        if (in_range) {
          if (auto fault = extend_last(c)) return fault;
        } else {
          cls.ranges.emplace_back(c, c);
        }
        in_range = false;
      }
      first = false;
    }
    // A dash just before the closing bracket has no upper end, so "[a-]" holds "a" and "-".
    if (in_range) cls.ranges.emplace_back(U'-', U'-');
    Token token = make_token(TokenKind::Class);
    token.class_index = static_cast<int>(classes_.size());
    classes_.push_back(std::move(cls));
    push(std::move(token));
    return std::nullopt;
  }

  std::string_view glob_;
  std::u32string chars_;
  std::size_t pos_ = 0;
  std::vector<std::vector<Token>> stack_;
  std::vector<Glob::CharClass>& classes_;
};

using Op = Glob::Inst::Op;

class Compiler {
 public:
  explicit Compiler(std::vector<Glob::Inst>& program) : program_(program) {}

  void tokens(const std::vector<Token>& tokens) {
    for (const auto& token : tokens) emit(token);
  }

  // Any run of characters, "/" included.
  void star() {
    // For a star emitted at index 0, Split 0 goes to 1 or 3, Any 1 consumes a character, Jump 2
    // returns to 0, and 3 is whatever comes next. Targets not yet known are patched afterwards by
    // index, since adding instructions may reallocate the vector.
    const int split = add({Op::Split});
    const int any = add({Op::Any});
    add({Op::Jump, 0, split});
    program_[split].x = any;
    program_[split].y = size();
  }

  int add(Glob::Inst inst) {
    program_.push_back(inst);
    return size() - 1;
  }
  int size() const { return static_cast<int>(program_.size()); }

 private:
  void emit(const Token& token) {
    switch (token.kind) {
      case TokenKind::Literal: add({Op::Char, token.ch}); break;
      case TokenKind::Any: add({Op::Any}); break;
      case TokenKind::ZeroOrMore: star(); break;
      case TokenKind::RecursivePrefix: {
        // Nothing, a lone "/", or anything ending in "/".
        const int split = add({Op::Split});
        const int inner = add({Op::Split});
        const int slash = add({Op::Char, U'/'});
        const int jump = add({Op::Jump});
        const int longer = size();
        star();
        add({Op::Char, U'/'});
        program_[split].x = inner;
        program_[split].y = longer;
        program_[inner].x = slash;
        program_[inner].y = size();
        program_[jump].x = size();
        break;
      }
      case TokenKind::RecursiveSuffix:
        add({Op::Char, U'/'});
        star();
        break;
      case TokenKind::RecursiveZeroOrMore: {
        // "/" alone, or "/" then anything ending in "/".
        add({Op::Char, U'/'});
        const int split = add({Op::Split});
        const int longer = size();
        star();
        add({Op::Char, U'/'});
        program_[split].x = size();
        program_[split].y = longer;
        break;
      }
      case TokenKind::Class: add({Op::Class, 0, token.class_index}); break;
      case TokenKind::Alternates: {
        std::vector<const std::vector<Token>*> branches;
        for (const auto& branch : token.alternates) {
          if (!branch.empty()) branches.push_back(&branch);  // empty alternatives are dropped
        }
        std::vector<int> jumps;
        // Every branch but the last gets a Split that enters it or goes on to the next, and each
        // branch ends in a Jump past the group. A group with only empty branches emits nothing and
        // so matches the empty string.
        for (std::size_t i = 0; i < branches.size(); ++i) {
          int split = -1;
          if (i + 1 < branches.size()) split = add({Op::Split});
          const int start = size();
          tokens(*branches[i]);
          jumps.push_back(add({Op::Jump}));
          if (split >= 0) {
            program_[split].x = start;
            program_[split].y = size();
          }
        }
        for (const int jump : jumps) program_[jump].x = size();
        break;
      }
    }
  }

  std::vector<Glob::Inst>& program_;
};

bool class_contains(const Glob::CharClass& cls, char32_t c) {
  bool found = false;
  for (const auto& [lo, hi] : cls.ranges) {
    if (c >= lo && c <= hi) {
      found = true;
      break;
    }
  }
  return found != cls.negated;
}

}  // namespace

Result<Glob, std::string> compile_glob(std::string_view pattern) {
  Glob glob;
  Parser parser(pattern, glob.classes);
  auto parsed = parser.parse();
  if (!parsed.ok()) return make_err(std::move(parsed).error());
  const auto& tokens = parsed.value();
  Compiler compiler(glob.program);
  if (tokens.size() == 1 && tokens[0].kind == TokenKind::RecursivePrefix) {
    compiler.star();  // a pattern that is only "**" matches everything
  } else {
    compiler.tokens(tokens);
  }
  // Must come last: jumps to the end of the pattern land on it, and stepping to pc + 1 from a
  // consuming instruction stays inside the program.
  compiler.add({Op::Match});
  return glob;
}

namespace {

std::u32string candidate(std::string_view path) {
  std::u32string text = decode_utf8(path);
  for (auto& c : text) {
    if (c == U'\\') c = U'/';
  }
  return text;
}

}  // namespace

bool Glob::matches(std::string_view path) const { return matches_scalars(candidate(path)); }

// Needs a program made by compile_glob, since it starts at instruction 0, and text with "/" as its
// separator, as candidate() returns it.
bool Glob::matches_scalars(const std::u32string& text) const {
  // Simulates the NFA over every position at once, so time stays linear in the path.
  const auto n = program.size();
  std::vector<int> current, next, stack;
  std::vector<std::size_t> mark(n, 0);
  std::size_t generation = 0;
  // Follows Jump and Split without consuming input and lists the instructions that consume a
  // character or match. The generation mark admits each instruction once per position, which
  // bounds the work by path length times program size.
  auto add_thread = [&](std::vector<int>& list, int start) {
    stack.push_back(start);
    while (!stack.empty()) {
      const int pc = stack.back();
      stack.pop_back();
      if (mark[pc] == generation) continue;
      mark[pc] = generation;
      const auto& inst = program[pc];
      if (inst.op == Op::Jump) {
        stack.push_back(inst.x);
      } else if (inst.op == Op::Split) {
        stack.push_back(inst.y);
        stack.push_back(inst.x);
      } else {
        list.push_back(pc);
      }
    }
  };
  ++generation;
  add_thread(current, 0);
  for (const char32_t c : text) {
    if (current.empty()) return false;
    ++generation;
    next.clear();
    for (const int pc : current) {
      const auto& inst = program[pc];
      bool step = false;
      switch (inst.op) {
        case Op::Char: step = inst.ch == c; break;
        case Op::Any: step = true; break;
        case Op::Class: step = class_contains(classes[inst.x], c); break;
        // Match does not step, so reaching it before the end of the text is not enough: "a*"
        // accepts "ab", while "a" does not.
        default: break;
      }
      if (step) add_thread(next, pc + 1);
    }
    std::swap(current, next);
  }
  for (const int pc : current) {
    if (program[pc].op == Op::Match) return true;
  }
  return false;
}

Result<GlobSet, std::string> compile_glob_set(const std::vector<std::string>& patterns) {
  GlobSet set;
  // The first bad pattern fails the whole set; an empty list gives a set that matches nothing.
  set.globs.reserve(patterns.size());
  for (const auto& pattern : patterns) {
    auto glob = compile_glob(pattern);
    if (!glob.ok()) return make_err("invalid exclude glob: " + glob.error());
    set.globs.push_back(std::move(glob).value());
  }
  return set;
}

bool glob_set_matches(const GlobSet& set, std::string_view display_path) {
  if (set.globs.empty()) return false;
  // Converted once and shared by all globs in the set.
  const std::u32string text = candidate(display_path);
  for (const auto& glob : set.globs) {
    if (glob.matches_scalars(text)) return true;
  }
  return false;
}

Result<std::vector<PerFileIgnore>, std::string> per_file_ignores(const config::Config& config) {
  std::vector<PerFileIgnore> out;
  out.reserve(config.per_file_ignores.size());
  // Each pattern gets a set of its own, so that its selectors stay tied to it alone. The map
  // yields patterns in byte order, and the result keeps that order.
  for (const auto& [pattern, selectors] : config.per_file_ignores) {
    auto matcher = compile_glob_set({pattern});
    if (!matcher.ok()) return make_err(std::move(matcher).error());
    out.push_back({std::move(matcher).value(), selectors});
  }
  return out;
}

}  // namespace vesk::config
