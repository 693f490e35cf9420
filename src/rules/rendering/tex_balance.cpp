/*
 * Looks for braces and environments that cannot match across a list of TeX arguments. `scan` has
 * `tokenize` reduce each argument to brace and environment tokens, checks the brace totals against
 * a second count over the joined text, and then walks the tokens with a brace depth and a stack of
 * open environments. Tokens keep argument order, so a group may open in one argument and close in
 * a later one. The first mismatch is returned; an empty result means either no mismatch or a text
 * outside the judged subset, and the caller cannot tell which.
 */
#include "rules/rendering/tex_balance.hpp"

#include <algorithm>
#include <array>

#include "util/ascii.hpp"

namespace vesk::rules::rendering::tex_balance {
namespace {

enum class TokenKind : std::uint8_t { Open, Close, Begin, End };

// `argument` is the index into the scanned list and later gives an error its source range; `name`
// is a view of the argument's text and must not outlive it.
struct Token {
  TokenKind kind;
  std::size_t argument;
  std::string_view name;  // Begin and End
};

// Commands that can redefine names, open groups without braces or skip text, so that counting
// braces no longer shows the structure. A single one leaves the whole scan unjudged.
constexpr std::array<std::string_view, 26> kAbandonNames = {
    "def",     "let",          "edef",        "gdef",          "xdef",
    "newcommand", "renewcommand", "providecommand", "newenvironment", "renewenvironment",
    "catcode", "makeatletter", "makeatother", "csname",        "endcsname",
    "bgroup",  "egroup",       "begingroup",  "endgroup",      "input",
    "include", "endinput",     "verb",        "fi",            "or",
    "else"};

constexpr std::array<std::string_view, 19> kSizingNames = {
    "big",   "Big",   "bigg",  "Bigg",  "bigl",  "bigm", "bigr",  "Bigl",  "Bigm", "Bigr",
    "biggl", "biggm", "biggr", "Biggl", "Biggm", "Biggr", "left", "right", "middle"};

bool listed(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_letter(char c) { return util::is_ascii_alpha(c); }

bool is_environment_byte(char c) {
  return c == '*' || util::is_ascii_digit(c) || util::is_ascii_alpha(c);
}

// Stage 1 over one argument; false when the argument leaves the judged subset.
bool tokenize(std::string_view text, std::size_t argument, std::vector<Token>& tokens,
              std::size_t& opens, std::size_t& closes) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    const bool has_next = i + 1 < n;
    const char next = has_next ? text[i + 1] : '\0';
    // Plain `char` may be signed; without the cast a UTF-8 byte such as 0xC3 could be negative and
    // pass for a control character below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '{') {
      if (has_next && next == '{') return false;
      tokens.push_back({TokenKind::Open, argument, {}});
      ++opens;
      ++i;
    } else if (c == '}') {
      if (has_next && next == '}') return false;
      tokens.push_back({TokenKind::Close, argument, {}});
      ++closes;
      ++i;
    } else if (c == '^') {
      if (has_next && next == '^') return false;
      // A `%` starts a TeX comment, which could hide braces that would otherwise be counted.
      ++i;
    } else if (c == '%' || byte == 0x7f || (byte < 0x20 && c != '\t' && c != '\n' && c != '\r')) {
      return false;
    } else if (c == '\\') {
      // A backslash at the very end would escape whatever the join puts after it, so the argument
      // cannot be judged by itself.
      if (!has_next) return false;
      // Both bytes are skipped, so `\{`, `\}` and `\%` yield no token and do not reach the checks
      // above.
      if (!is_letter(next)) {
        i += 2;
        continue;
      }
      std::size_t name_end = i + 1;
      while (name_end < n && is_letter(text[name_end])) ++name_end;
      const std::string_view name = text.substr(i + 1, name_end - i - 1);
      if (listed(kAbandonNames, name) || (name.size() >= 2 && name.starts_with("if"))) {
        return false;
      }
      if (listed(kSizingNames, name)) {
        // `\left\{` goes on, its `\{` being skipped in the next round; a bare brace here stands
        // where a delimiter belongs, so the argument is given up.
        if (name_end < n && (text[name_end] == '{' || text[name_end] == '}')) return false;
        i = name_end;
        continue;
      }
      if (name == "begin" || name == "end") {
        // The name must follow at once and hold at least one byte: `\begin {a}`, `\begin{}` and
        // `\begin{a b}` are all given up.
        if (name_end >= n || text[name_end] != '{') return false;
        std::size_t j = name_end + 1;
        while (j < n && is_environment_byte(text[j])) ++j;
        if (j == name_end + 1 || j >= n || text[j] != '}') return false;
        tokens.push_back({name == "begin" ? TokenKind::Begin : TokenKind::End, argument,
                          text.substr(name_end + 1, j - name_end - 1)});
        // The braces around the name yield no depth tokens but still enter both totals, because
        // the count over the joined text sees them too.
        ++opens;
        ++closes;
        i = j + 1;
        continue;
      }
      i = name_end;
    } else {
      ++i;
    }
  }
  return true;
}

// Counts matches without overlap. The needle must not be empty, or `find` would return the same
// position forever.
std::size_t count(std::string_view text, std::string_view needle) {
  std::size_t found = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + needle.size())) {
    ++found;
  }
  return found;
}

}  // namespace

std::string_view TexBalanceError::code() const {
  switch (kind) {
    case Kind::NegativeBraceDepth: return "negative-brace-depth";
    case Kind::CrossedEnvironments: return "crossed-environments";
    case Kind::StrayEnd: return "stray-end";
    case Kind::UnmatchedBegin: return "unmatched-begin";
  }
  return {};
}

std::string TexBalanceError::message() const {
  switch (kind) {
    case Kind::NegativeBraceDepth:
      return "a `}` closes a group that is never opened before it \u2014 TeX stops with \"Too "
             "many }'s\"";
    case Kind::CrossedEnvironments:
      return "`\\begin{" + begin_name + "}` is closed by `\\end{" + end_name +
             "}` \u2014 TeX stops with an environment mismatch";
    case Kind::StrayEnd:
      return "`\\end{" + begin_name + "}` has no matching `\\begin{" + begin_name + "}`";
    case Kind::UnmatchedBegin:
      return "`\\begin{" + begin_name + "}` is never closed by `\\end{" + begin_name + "}`";
  }
  return {};
}

// For crossed environments this is the one that was opened; for a stray end it is the name in the
// `\end`, which `scan` stores in `begin_name`.
std::optional<std::string> TexBalanceError::environment() const {
  if (kind == Kind::NegativeBraceDepth) return std::nullopt;
  return begin_name;
}

std::optional<TexBalanceError> scan(std::span<const TexArgument> arguments,
                                    std::string_view separator,
                                    std::optional<std::string_view> wrapper) {
  std::vector<Token> tokens;
  std::size_t opens = 0;
  std::size_t closes = 0;
  for (std::size_t a = 0; a < arguments.size(); ++a) {
    if (!tokenize(arguments[a].text, a, tokens, opens, closes)) return std::nullopt;
  }

  // The repair counts braces over the joined text with its own escape handling; where its
  // count differs from ours, what it does is not what we model.
  std::string joined;
  for (std::size_t a = 0; a < arguments.size(); ++a) {
    if (a > 0) joined += separator;
    joined += arguments[a].text;
  }
  // Counts every brace, minus those behind a backslash, plus those behind two. `\\{` gives 1 - 1 +
  // 1 = 1, as `tokenize` does; `\\\{` also gives 1, but the tokenizer skips that brace as escaped
  // and counts 0, so the scan gives up.
  const auto repair_count = [&](char brace) {
    const std::string one{brace};
    const std::string escaped = std::string("\\") + brace;
    const std::string doubled = std::string("\\\\") + brace;
    const std::size_t plain = count(joined, one);
    const std::size_t minus = count(joined, escaped);
    const std::size_t plus = count(joined, doubled);
    return static_cast<long long>(plain) - static_cast<long long>(minus) +
           static_cast<long long>(plus);
  };
  if (repair_count('{') != static_cast<long long>(opens) ||
      repair_count('}') != static_cast<long long>(closes)) {
    return std::nullopt;
  }

  const std::size_t array_begins = count(joined, "\\begin{array}");
  const std::size_t array_ends = count(joined, "\\end{array}");
  // Only presence is compared: arrays begun but never ended give no result, while two begins with
  // one end go on to the stack walk.
  if ((array_begins == 0) != (array_ends == 0)) return std::nullopt;
  if (wrapper) {
    for (const Token& token : tokens) {
      if ((token.kind == TokenKind::Begin || token.kind == TokenKind::End) &&
          token.name == *wrapper) {
        return std::nullopt;
      }
    }
  }

  struct Open {
    std::string_view name;
    long long depth;
    std::size_t argument;
  };
  // Surplus closing braces start the depth above zero, as if the missing opening ones stood before
  // the text. A lone `}` starts at 1 and ends at 0 without error; `}{` has equal totals, starts at
  // 0 and fails on its first brace.
  long long depth = closes > opens ? static_cast<long long>(closes - opens) : 0;
  std::vector<Open> stack;
  const auto error = [&](TexBalanceError::Kind kind, std::size_t argument, std::string_view begin,
                         std::string_view end) {
    return TexBalanceError{kind, std::string(begin), std::string(end), arguments[argument].start,
                           arguments[argument].end};
  };
  for (const Token& token : tokens) {
    switch (token.kind) {
      case TokenKind::Open: ++depth; break;
      case TokenKind::Close:
        if (--depth < 0) {
          return error(TexBalanceError::Kind::NegativeBraceDepth, token.argument, {}, {});
        }
        break;
      case TokenKind::Begin: stack.push_back({token.name, depth, token.argument}); break;
      case TokenKind::End: {
        if (stack.empty()) {
          return error(TexBalanceError::Kind::StrayEnd, token.argument, token.name, {});
        }
        const Open open = stack.back();
        stack.pop_back();
        // The innermost open environment has to match: `\begin{a}\begin{b}\end{a}` reports `b` as
        // begun and `a` as ended, placed at the argument that holds the `\end`.
        if (open.name != token.name) {
          return error(TexBalanceError::Kind::CrossedEnvironments, token.argument, open.name,
                       token.name);
        }
        // The names agree but a brace group crosses the environment's edge, as in
        // `\begin{a}{\end{a}`, where the depth goes from 0 to 1; this is left unjudged.
        if (open.depth != depth) return std::nullopt;
        break;
      }
    }
  }
  // The front of the stack is the outermost environment left open, so `\begin{a}\begin{b}` reports
  // `a`. Braces still open here are not reported.
  if (!stack.empty()) {
    return error(TexBalanceError::Kind::UnmatchedBegin, stack.front().argument,
                 stack.front().name, {});
  }
  return std::nullopt;
}

}  // namespace vesk::rules::rendering::tex_balance
