/*
 * Finds single backslashes whose letter Python turns into a control character and reports those
 * that begin a TeX command. `escape_collisions` moves through the source, `control_name` filters
 * the escape letter, and `collides` judges the whole letter run after the backslash.
 */
#include "rules/rendering/tex.hpp"

#include <algorithm>
#include <array>

#include "util/ascii.hpp"

namespace vesk::rules::rendering::tex {
namespace {

// Each entry begins with a letter `control_name` accepts; any other name would never be looked up.
constexpr std::array<std::string_view, 51> kCommands = {
    "fbox",      "flat",   "footnotesize", "forall", "frac",   "frown",  "aleph",  "alpha",
    "amalg",     "angle",  "approx",       "ast",    "asymp",  "atop",   "bar",    "begin",
    "beta",      "big",    "binom",        "bmod",   "bot",    "boxed",  "breve",  "bullet",
    "tan",       "tanh",   "tau",          "text",   "tfrac",  "therefore", "theta", "tilde",
    "times",     "tiny",   "to",           "top",    "triangle", "vdash", "vdots", "vec",
    "vee",       "verb",   "vert",         "rangle", "rceil",  "ref",    "renewcommand",
    "rfloor",    "rho",    "right",        "rm"};

std::string_view control_name(char letter) {
  switch (letter) {
    case 'a': return "bell";
    case 'b': return "backspace";
    case 'f': return "form feed";
    case 'r': return "carriage return";
    case 't': return "tab";
    case 'v': return "vertical tab";
    default: return {};
  }
}

bool collides(std::string_view run) {
  if (run.size() < 2) return false;
  if (std::find(kCommands.begin(), kCommands.end(), run) != kCommands.end()) return true;
  // These prefixes stand for families of commands and need at least one more letter: `varphi`
  // matches, bare `var` does not.
  if (run.size() >= 4 && (run.starts_with("arc") || run.starts_with("big") ||
                          run.starts_with("var"))) {
    return true;
  }
  if (run.size() >= 5 && run.starts_with("text")) return true;
  return run.size() >= 6 && run.starts_with("right");
}

}  // namespace

std::vector<EscapeCollision> escape_collisions(std::string_view source) {
  std::vector<EscapeCollision> out;
  std::size_t i = 0;
  while (true) {
    const std::size_t slash = source.find('\\', i);
    if (slash == std::string_view::npos || slash + 1 >= source.size()) break;
    const char ch = source[slash + 1];
    // A doubled backslash is consumed as a pair, so `\\frac` reports nothing, while in `\\\frac`
    // the third backslash is still examined.
    if (ch == '\\') {
      i = slash + 2;
      continue;
    }
    const std::string_view name = control_name(ch);
    if (name.empty()) {
      i = slash + 2;
      continue;
    }
    // The run includes the escape letter: `\tan x` gives `tan`, reported as a tab, while `\today`
    // gives `today`, which matches nothing.
    std::size_t run_end = slash + 1;
    while (run_end < source.size() && util::is_ascii_alpha(source[run_end])) ++run_end;
    const std::string_view run = source.substr(slash + 1, run_end - slash - 1);
    if (collides(run)) {
      out.push_back({std::string{'\\', ch}, std::string(run), std::string(name)});
    }
    i = std::max(run_end, slash + 2);
  }
  return out;
}

}  // namespace vesk::rules::rendering::tex
