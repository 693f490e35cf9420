/*
 * Finds Python escapes that swallow the start of a TeX command in string literals passed to the
 * Tex classes, such as `\t` in `\theta`. The check goes from calls to positional arguments to the
 * literal's string tokens, and collects the collisions of all non-raw tokens into one list. That
 * list yields a single diagnostic per literal: its first entry words the message and the whole
 * list fills the suffix and the evidence. An `r` prefix is offered only when one token with no
 * prefix makes up the literal.
 */
#include <iterator>
#include <vector>

#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/rendering/literals.hpp"
#include "rules/rendering/rendering.hpp"
#include "rules/rendering/tex.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::rendering {

static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLR103",
    .title = "Python escape in a non-raw Tex/MathTex literal corrupts a TeX command",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 1,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

using knowledge::api::kTexClassNames;

}  // namespace

const RuleMetadata& Mlr103::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  const auto profiles = all_profiles(context.config);
  for (const auto& call : context.queries().calls()) {
    const auto target = profile_target_among(context, call, kTexClassNames);
    // The returned name is checked against the list once more, so a target outside it ends the
    // work on this call.
    if (!target ||
        std::find(kTexClassNames.begin(), kTexClassNames.end(), *target) == kTexClassNames.end()) {
      continue;
    }
    for (const auto& argument : call.arguments) {
      if (argument.keyword) continue;
      const auto* literal = text_literal(argument);
      // A raw literal keeps its backslashes, and a formatted one is left unjudged.
      if (literal == nullptr || literal->raw || literal->formatted) continue;
      const source::SourceFile& file = context.sources.file(call.file);
      const std::string_view source = file.slice(literal->start, literal->end);
      // Implicitly concatenated pieces keep their own prefixes: Python decodes the escapes of
      // the pieces that are not raw only, and the text between pieces is no part of the value.
      std::vector<tex::EscapeCollision> collisions;
      for (const python::Token& token : tokens_in(file, literal->start, literal->end)) {
        // In `"\theta" r"\beta"` only the first piece is scanned: the second is raw, so its `\b`
        // stays a backslash and a letter.
        if (token.kind != python::TokenKind::String ||
            token.string_kind == python::StringKind::RawString ||
            token.string_kind == python::StringKind::RawBytes) {
          continue;
        }
        // The slice is the token as written, prefix and quotes included, because the escapes are
        // gone from the decoded value.
        auto found = tex::escape_collisions(file.slice(token.start, token.end));
        collisions.insert(collisions.end(), std::make_move_iterator(found.begin()),
                          std::make_move_iterator(found.end()));
      }
      if (collisions.empty()) continue;
      // The empty case has been left just above, so a first entry exists; the reference holds as
      // long as the list is not changed again.
      const auto& first = collisions.front();
      std::string suffix;
      util::json::Array commands;
      for (const auto& collision : collisions) commands.emplace_back(collision.command);
      // The commands are stored without their backslash, so it is added here: theta and beta give
      // " (2 colliding escapes in this literal: \theta, \beta)". A single collision is already
      // named in the message and needs no suffix.
      if (collisions.size() >= 2) {
        suffix = " (" + std::to_string(collisions.size()) + " colliding escapes in this literal: \\";
        for (std::size_t i = 0; i < collisions.size(); ++i) {
          if (i > 0) suffix += ", \\";
          suffix += collisions[i].command;
        }
        suffix += ")";
      }
      util::json::Object evidence;
      evidence.insert_or_assign("constructor", std::string(*target));
      evidence.insert_or_assign("commands", std::move(commands));
      std::optional<Fix> fix;
      // With several pieces one prefix would make only the first of them raw. A literal that
      // starts with a letter already has a prefix, and `r` cannot go before each of those:
      // `ru"..."` is a syntax error in Python.
      if (string_tokens_in(file, literal->start, literal->end) == 1 && !source.empty() &&
          (source.front() == '\'' || source.front() == '"')) {
        const auto at = file.position_at(literal->start);
        // Start and end of the edit are the same position, so the `r` is inserted before the quote
        // and nothing is replaced.
        fix = Fix{Applicability::Unsafe,
                  "Add an `r` prefix. Unsafe: a raw prefix changes the runtime value of every "
                  "escape in this literal (each `\\x` becomes a literal backslash followed by "
                  "`x`).",
                  {TextEdit{file.display_path, {at, at}, "r"}}};
      }
      out.push_back(make_diagnostic_explicit(
          kMetadata, file, literal->start, literal->end, Confidence::High,
          "Non-raw string passed to `" + std::string(short_name(*target)) +
              "()`: Python reads `" + first.escape + "` in `\\" + first.command + "` as a " +
              first.control_name + " control character, so TeX never sees `\\" + first.command +
              "`" + suffix,
          "In a non-raw Python string literal the backslash starts a Python escape sequence, "
          "not a TeX command. The compiled TeX source contains a control character instead of "
          "the command, so the compile fails or renders wrong output. Use a raw string "
          "(r\"...\") or escape the backslash (\"\\\\...\").",
          std::move(evidence), profiles, std::move(fix)));
    }
  }
  return out;
}

}  // namespace vesk::rules::rendering
