/*
 * Compares the written form of literal asset paths with the platforms of the active profiles. A
 * literal is classed as Windows style, POSIX absolute or neither, and each profile on the opposite
 * platform is collected. A literal with at least one such profile gives one finding that lists
 * just those profiles. Nothing is looked up on disk, so the result does not depend on the machine
 * that runs the check.
 */
#include "analysis/asset_paths.hpp"
#include "config/config.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/portability/portability.hpp"
#include "rules/rendering/asset_search.hpp"
#include "rules/rendering/literals.hpp"
#include "source/source_file.hpp"
#include "util/ascii.hpp"

namespace vesk::rules::portability {

static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLD303",
    .title = "Literal asset path syntax does not match the profile platform",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 4,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

// A backslash anywhere is enough, as in `img\a.png`; otherwise a letter and a colon at the start
// decide, as in `C:/a.png`. The length is tested before the characters are read, so an empty or
// one-character literal is simply not Windows style.
bool windows_style(std::string_view literal) {
  if (literal.find('\\') != std::string_view::npos) return true;
  return literal.size() >= 2 && util::is_ascii_alpha(literal[0]) && literal[1] == ':';
}

}  // namespace

const RuleMetadata& Mld303::metadata() const { return kMetadata; }

// Reads no file: the literal's syntax against each profile's platform.
static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  const auto arguments = analysis::asset_path_arguments(context.queries());
  for (const auto& argument : arguments) {
    const bool windows = windows_style(argument.literal);
    // The two classes exclude each other: `/a\b` counts as Windows style only. A relative path
    // such as `img/a.png` is in neither, so it matches no profile and is dropped below.
    const bool posix_absolute = !windows && argument.literal.starts_with('/');
    std::vector<std::string> profiles;
    for (const auto& profile : context.config.active_profiles) {
      const bool on_windows = profile.platform == config::Platform::Windows;
      // Every platform other than Windows is treated as POSIX. With one Windows and one Linux
      // profile, `C:/a.png` collects the Linux profile and `/data/a.png` the Windows one.
      if ((on_windows && posix_absolute) || (!on_windows && windows)) {
        profiles.push_back(profile.name);
      }
    }
    if (profiles.empty()) continue;
    const std::string literal(argument.literal);
    const std::string short_constructor(rendering::short_name(argument.constructor->name));
    util::json::Object evidence;
    evidence.insert_or_assign("constructor", std::string(argument.constructor->name));
    evidence.insert_or_assign("literal", literal);
    evidence.insert_or_assign("path_syntax", windows ? "windows" : "posix-absolute");
    std::string message;
    std::string explanation;
    // The else branch can rely on a POSIX absolute path: with `windows` false, nothing else could
    // have put a profile in the list.
    if (windows) {
      message = "Windows-style path \"" + literal + "\" passed to `" + short_constructor +
                "()` cannot resolve on the POSIX platform this profile targets";
      explanation =
          "A drive prefix or backslash separators are Windows path syntax. On Linux or macOS "
          "the whole string is treated as a single (or wrong) file name, so the asset lookup "
          "fails at render time. Use a relative forward-slash path under the render working "
          "directory or assets_dir.";
    } else {
      message = "POSIX absolute path \"" + literal + "\" passed to `" + short_constructor +
                "()` does not name a drive on the Windows platform this profile targets";
      explanation =
          "A leading `/` is rooted but drive-less on Windows: it resolves against the current "
          "drive of the render process, not the POSIX location it was written for. Use a "
          "relative forward-slash path under the render working directory or assets_dir.";
    }
    // The finding carries the affected profiles only, not all active ones. The list is local to
    // this round of the loop, so it can be moved out.
    out.push_back(make_diagnostic_explicit(kMetadata, context.sources.file(argument.file),
                                           argument.start, argument.end, Confidence::High,
                                           std::move(message), std::move(explanation),
                                           std::move(evidence), std::move(profiles),
                                           std::nullopt));
  }
  return out;
}

}  // namespace vesk::rules::portability
