/*
 * Reports a literal font keyword on a Text or MarkupText call when an active profile lists its
 * allowed fonts and the name is not among them. Each call is narrowed from target to keyword to
 * literal, and a call that fails one of these steps is passed over. The name that remains is
 * checked against the active profiles, and those that lack it are gathered into a single
 * diagnostic for the call.
 */
#include "config/config.hpp"
#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/portability/portability.hpp"
#include "rules/rendering/literals.hpp"
#include "source/source_file.hpp"
#include "util/unicode.hpp"

namespace vesk::rules::portability {

static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLD306",
    .title = "Literal font is not in the profile's allowed-fonts list",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 4,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

using knowledge::api::kMarkupText;
using knowledge::api::kText;

}  // namespace

const RuleMetadata& Mld306::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  for (const auto& call : context.queries().calls()) {
    constexpr std::string_view kTargets[] = {kText, kMarkupText};
    const auto target = rendering::profile_target_among(context, call, kTargets);
    if (!target) continue;
    // Only a font given by keyword is examined; a value that is not a text literal is dropped two
    // steps later.
    const auto* argument = call.arguments.keyword(knowledge::api::kFontParameter);
    if (argument == nullptr) continue;
    const auto* literal = rendering::text_literal(*argument, /*bytes_allowed=*/true);
    if (literal == nullptr) continue;
    // The trimmed text is what the message shows, while the lower-cased copy serves only for
    // comparison: " Fira Code " is reported as "Fira Code" and matched as "fira code".
    const std::string_view font = util::trim_white_space(literal->text);
    if (font.empty()) continue;
    const std::string wanted = util::to_lower(font);
    std::vector<std::string> missing;
    util::json::Object allowed;
    for (const auto& profile : context.config.active_profiles) {
      // An empty list means the profile states no restriction. Without this check every font
      // literal would be reported for such a profile.
      if (profile.allowed_fonts.empty()) continue;
      const bool found = std::any_of(
          profile.allowed_fonts.begin(), profile.allowed_fonts.end(), [&](const std::string& f) {
            // List entries get the same trimming and lower-casing as the literal; otherwise an
            // entry "Fira Code" would never equal the wanted "fira code".
            return util::to_lower(util::trim_white_space(f)) == wanted;
          });
      if (found) continue;
      // Both containers grow together, so the evidence shows the lists of just those profiles that
      // the diagnostic names.
      missing.push_back(profile.name);
      util::json::Array fonts(profile.allowed_fonts.begin(), profile.allowed_fonts.end());
      allowed.insert_or_assign(profile.name, std::move(fonts));
    }
    if (missing.empty()) continue;
    const source::SourceFile& file = context.sources.file(call.file);
    util::json::Object evidence;
    evidence.insert_or_assign("font", std::string(font));
    evidence.insert_or_assign("allowed_fonts", std::move(allowed));
    out.push_back(make_diagnostic_explicit(
        kMetadata, file, literal->start, literal->end, Confidence::High,
        "Font \"" + std::string(font) + "\" passed to `" +
            std::string(rendering::short_name(*target)) +
            "()` is not in the allowed-fonts list of the targeted profile(s)",
        "The profile declares the fonts assumed installed on the render platform. A family "
        "outside that list makes Pango fall back to a different font there, so the rendered "
        "typography differs between machines. Use an allowed family or add this one to "
        "allowed-fonts.",
        std::move(evidence), std::move(missing), std::nullopt));
  }
  return out;
}

}  // namespace vesk::rules::portability
