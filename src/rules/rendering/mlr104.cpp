/*
 * Checks literal asset paths against the folders a render would search, once for each active
 * profile, and sorts failures into paths that match only with another letter case and paths that
 * match nothing. A first search uses the profile's own assets folder. Only when that fails does
 * the check gather the other folders the program may set and the files its calls may write, either
 * of which can clear the argument. What remains is reported after the profile loop, so profiles
 * that fail alike share one diagnostic. The costly lookups are made on first need and kept for
 * later calls.
 */
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <system_error>
#include <variant>

#include "analysis/asset_paths.hpp"
#include "config/config.hpp"
#include "frontend/index/search_folders.hpp"
#include "knowledge/symbol_entry.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/rendering/asset_search.hpp"
#include "rules/rendering/literals.hpp"
#include "rules/rendering/rendering.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::rendering {

static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLR104",
    .title = "Literal asset path does not resolve in the render search path",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 1,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

// The literal rewritten to `corrected`, prefix and quotes kept; none for a literal that is not
// one string token.
std::optional<Fix> case_fix(const source::SourceFile& file,
                            const analysis::AssetPathArgument& argument,
                            const std::string& corrected) {
  // The edit replaces the whole range, so with several concatenated pieces it would overwrite the
  // text between them and their separate prefixes.
  if (string_tokens_in(file, argument.start, argument.end) != 1) return std::nullopt;
  const std::string_view text = file.slice(argument.start, argument.end);
  // The index of the first quote is also the length of the prefix: 0 for a plain literal, 1 for
  // one that starts with `r`.
  const std::size_t v = text.find_first_of("'\"");
  if (v == std::string_view::npos) return std::nullopt;
  const char quote = text[v];
  // The quote mark is three characters long for a triple-quoted literal and one otherwise. An
  // empty `''` still gives 1, since only two characters are there to compare.
  const std::size_t u = text.substr(v, 3) == std::string(3, quote) ? 3 : 1;
  // The text must hold the prefix and both quote marks, or the two slices below would overlap.
  if (text.size() < v + 2 * u) return std::nullopt;
  // For `r"Cat.png"` and the corrected cat.png, v is 1 and u is 1: the first two characters `r"`
  // are kept, the new name follows, and the last character closes the literal.
  std::string replacement(text.substr(0, v + u));
  replacement += corrected;
  replacement += text.substr(text.size() - u);
  return Fix{Applicability::Safe,
             "Use the on-disk case: \"" + corrected + "\"",
             {TextEdit{file.display_path,
                       {file.position_at(argument.start), file.position_at(argument.end)},
                       std::move(replacement)}}};
}

// "a", "a" and "b", "a", "b" and "c".
std::string quoted_list(const std::vector<std::string>& texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += i + 1 == texts.size() ? " and " : ", ";
    out += "\"" + texts[i] + "\"";
  }
  return out;
}

// Python's built-ins that take text and never create a file of that name.
bool writes_no_file(const frontend::names::CallSite& call) {
  static constexpr std::string_view kBuiltins[] = {
      "abs",  "bool",  "chr",      "dict",  "enumerate", "float", "format", "getattr",
      "hasattr", "int", "isinstance", "len", "list",    "max",   "min",    "ord",
      "print", "range", "repr",    "round", "set",       "sorted", "str",   "sum",
      "tuple", "type",  "zip"};
  // A callee that resolved to some candidate is not taken for the built-in, even under the same
  // name. The path must have one part, so `print(x)` qualifies and `figure.print(x)` does not.
  if (!call.callee.candidates.empty() || !call.callee_path || call.callee_path->size() != 1)
    return false;
  const std::string_view name = call.callee_path->span().front();
  return std::find(std::begin(kBuiltins), std::end(kBuiltins), name) != std::end(kBuiltins);
}

// A text literal passed to a call the profile does not describe (`open(path, "w")`,
// `figure.savefig(path)`, a project helper), with the call's file.
struct Written {
  // A view of the literal's text and not a copy, so an entry must not outlive the call records it
  // came from.
  std::string_view text;
  source::FileId file;
};

// Any of these calls may create the file before Manim looks for it.
std::vector<Written> literals_outside_profile(const RuleContext& context) {
  using frontend::names::LiteralValue;
  // Each call adds its texts first and loses them again if it turns out to be described, so the
  // symbol lookup runs only for calls that pass text.
  std::vector<Written> out;
  for (const auto& call : context.queries().calls()) {
    const auto first = out.size();
    for (const auto& argument : call.arguments) {
      // Only plain, non-empty string literals name a path that can be compared; a formatted one
      // has no fixed text here.
      if (!argument.literal || argument.literal->kind != LiteralValue::Kind::Str ||
          argument.literal->formatted || argument.literal->text.empty()) {
        continue;
      }
      out.push_back({argument.literal->text, call.file});
    }
    // Most calls pass no text: the profile is asked only about those that do.
    if (out.size() == first) continue;
    const bool described =
        writes_no_file(call) ||
        std::any_of(call.callee.candidates.begin(), call.callee.candidates.end(),
                    [&](std::string_view name) {
                      // One candidate known to the profile is enough to treat the call as
                      // described.
                      return context.queries().resolve_symbol(name).has_value();
                    });
    // Cuts the list back to its length before this call, which removes just the texts this call
    // added.
    if (described) out.resize(first);
  }
  return out;
}

// `written` taken from the working directory, normalised, with the files of the calls: built
// once per profile, since every asset argument is checked against all of them.
std::map<std::filesystem::path, std::set<source::FileId>> written_paths(
    std::span<const Written> written, const std::filesystem::path& working_directory) {
  // The same text is often passed many times: each is joined and normalised once.
  std::map<std::string_view, std::set<source::FileId>> texts;
  // The files are kept with each text because a write matters only to a render that also runs the
  // file making it.
  for (const Written& entry : written) texts[entry.text].insert(entry.file);
  std::map<std::filesystem::path, std::set<source::FileId>> out;
  for (auto& [text, files] : texts) {
    // An absolute text replaces the working directory in the join. Different spellings can meet in
    // one key: from /p, both "a.png" and "img/../a.png" become /p/a.png, which is why the files
    // are merged into the entry and not assigned to it.
    auto& into = out[(working_directory / std::filesystem::path(text)).lexically_normal()];
    into.insert(files.begin(), files.end());
  }
  return out;
}

// Whether one of the search's candidates, in any of its assets folders, is a path in `written`
// (lexically) that a call of the same run passes.
bool written_before_search(const std::map<std::filesystem::path, std::set<source::FileId>>& written,
                           const frontend::index::ModuleRuns& renders,
                           const std::filesystem::path& working_directory,
                           std::span<const std::filesystem::path> assets_folders,
                           const analysis::AssetPathArgument& argument) {
  if (written.empty()) return false;
  return std::any_of(assets_folders.begin(), assets_folders.end(), [&](const auto& folder) {
    // The candidates cover the bare name and the constructor's extensions, so a written "logo.svg"
    // can also account for an asset given as "logo".
    const auto candidates = analysis::asset_candidates(
        working_directory, folder.string(), argument.literal, argument.constructor->extensions);
    return std::any_of(candidates.begin(), candidates.end(), [&](const std::filesystem::path& c) {
      // The candidate has to be normalised in the same way as the keys of written_paths, or equal
      // paths would not compare equal.
      const auto found = written.find(c.lexically_normal());
      if (found == written.end()) return false;
      // A matching path counts only if one of the files that pass it can run together with the
      // file holding the asset argument.
      return std::any_of(found->second.begin(), found->second.end(), [&](source::FileId file) {
        return renders.share_a_run(file, argument.file);
      });
    });
  });
}

}  // namespace

const RuleMetadata& Mlr104::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  const util::ConfinedRoot root(context.sources.root);
  // One set of listings serves all calls and profiles of this check, so it is created outside the
  // loops.
  DirectoryListings listings(context.asset_lookups());
  // Needed only once an asset does not resolve.
  std::optional<std::vector<Written>> written;
  // One slot per active profile, indexed by p below; the paths differ between profiles because
  // their working directories may.
  std::vector<std::optional<std::map<std::filesystem::path, std::set<source::FileId>>>>
      written_by_profile(context.config.active_profiles.size());
  // Null until the first asset fails to resolve; after that both point to data reached through the
  // context and are reused for later calls.
  const analysis::ConfiguredAssetsDirs* configured = nullptr;
  const frontend::index::ModuleRuns* renders = nullptr;
  for (const auto& call : context.queries().calls()) {
    const auto argument = analysis::asset_path_argument(context.queries(), call);
    if (!argument) continue;
    listings.judging(argument->file);
    const analysis::AssetConstructor& constructor = *argument->constructor;
    // The profiles that hit the same case mismatch: the count takes in all platforms, while the
    // names are kept for Linux only.
    struct CaseEntry {
      std::vector<std::string> linux_profiles;
      std::size_t profiles = 0;
    };
    // Keyed by the list of on-disk spellings, so profiles that find the same files share one
    // report and those that find others get their own.
    std::map<std::vector<std::string>, CaseEntry> cases;
    std::vector<std::string> failing;
    // The paths searched by the first failing profile only; later ones add their name but not
    // their paths.
    std::vector<std::string> tried;
    for (std::size_t p = 0; p < context.config.active_profiles.size(); ++p) {
      const auto& profile = context.config.active_profiles[p];
      const auto working_directory = profile_working_directory(context.sources.root, profile);
      auto resolution = resolve_asset(root, listings, working_directory, profile.assets_dir,
                                      argument->literal, constructor.extensions);
      // An asset that is found, or whose lookup cannot be decided, is no failure for this profile.
      if (std::holds_alternative<AssetResolved>(resolution) ||
          std::holds_alternative<AssetUnverifiable>(resolution)) {
        continue;
      }
      // The search reads every folder the program or a configuration file may name too.
      if (!configured) configured = &context.configured_assets_dirs();
      if (!renders) renders = &context.queries().module_runs();
      const auto folders =
          searched_assets_folders(*configured, *renders, working_directory, profile.assets_dir,
                                  context.sources.file(argument->file), *argument);
      // Without a known set of folders the failure cannot be proven, so this profile says nothing
      // about the asset.
      if (!folders) continue;
      // The first search knew only the profile's own folder. With more folders it is repeated over
      // all of them and its result replaces the first one; if the asset is now found, neither
      // branch at the end of the loop applies and nothing is recorded.
      if (folders->size() > 1) {
        resolution = resolve_asset(root, listings, working_directory, *folders,
                                   argument->literal, constructor.extensions);
      }
      // A file the program may write first cannot be judged from the disk as it is now.
      auto& paths = written_by_profile[p];
      if (!written) written = literals_outside_profile(context);
      // Built at the first failure under this profile and then kept, while the list of written
      // texts is shared by all profiles.
      if (!paths) paths = written_paths(*written, working_directory);
      if (written_before_search(*paths, *renders, working_directory, *folders, *argument)) {
        continue;
      }
      // Windows and macOS find a file whose name differs only in case, an extension's too.
      if (profile.platform != config::Platform::Linux &&
          std::holds_alternative<AssetUnresolved>(resolution) &&
          extension_case_asset(root, listings, *folders, argument->literal,
                               constructor.extensions)) {
        continue;
      }
      // The spellings are moved into the key, so the resolution must not be read for them
      // afterwards.
      if (auto* mismatch = std::get_if<AssetCaseMismatch>(&resolution)) {
        CaseEntry& entry = cases[std::move(mismatch->matches)];
        ++entry.profiles;
        if (profile.platform == config::Platform::Linux) entry.linux_profiles.push_back(profile.name);
      } else if (auto* unresolved = std::get_if<AssetUnresolved>(&resolution)) {
        // The emptiness test has to come before the push below, since it is what marks the first
        // failing profile.
        if (failing.empty()) tried = std::move(unresolved->tried);
        failing.push_back(profile.name);
      }
    }
    const source::SourceFile& file = context.sources.file(argument->file);
    const std::string literal(argument->literal);
    const std::string short_constructor(short_name(constructor.name));
    for (auto& [matches, entry] : cases) {
      // A mismatch seen only on other platforms is not reported, because their file systems
      // usually ignore case.
      if (entry.linux_profiles.empty()) continue;
      // With one Linux and one macOS profile the counts are 1 and 2, so the second wording is
      // used; with Linux profiles alone they are equal and the first applies.
      const std::string_view suffix =
          entry.linux_profiles.size() == entry.profiles
              ? "the lookup is case-sensitive on linux"
              : "case-insensitive filesystems may mask this locally, but the path as written "
                "does not match the on-disk case";
      util::json::Object evidence;
      evidence.insert_or_assign("constructor", std::string(constructor.name));
      evidence.insert_or_assign("literal", literal);
      // Several on-disk spellings: rewriting to one of them would pick a file for the user.
      std::optional<Fix> fix;
      // A single spelling gives both the "corrected" evidence and an edit; case_fix may still
      // return none, and the report then goes out without one.
      if (matches.size() == 1) {
        evidence.insert_or_assign("corrected", matches.front());
        fix = case_fix(file, *argument, matches.front());
      } else {
        evidence.insert_or_assign("matches", util::json::Array(matches.begin(), matches.end()));
      }
      // The profile names are moved into the diagnostic, so the suffix that depends on their
      // number has to be chosen before this.
      out.push_back(make_diagnostic_explicit(
          kMetadata, file, argument->start, argument->end, Confidence::High,
          "Asset path \"" + literal + "\" passed to `" + short_constructor + "()` only matches " +
              quoted_list(matches) + " case-insensitively; " + std::string(suffix),
          "Manim resolves the file name against the render working directory and then "
          "assets_dir; the lookup uses the exact character case of the path, so a case-only "
          "mismatch fails on case-sensitive filesystems.",
          std::move(evidence), std::move(entry.linux_profiles), std::move(fix)));
    }
    // Independent of the case reports above: one argument can get both kinds when its profiles
    // fail in different ways.
    if (failing.empty()) continue;
    bool next = false;
    std::error_code ec;
    const auto source_path = std::filesystem::absolute(file.path, ec);
    // If the absolute path cannot be formed, the flag stays false and the message just leaves out
    // the hint about the neighbouring file.
    if (!ec && source_path.has_parent_path()) {
      next = exists_next_to_source(root, listings, source_path.parent_path(), argument->literal);
    }
    util::json::Object evidence;
    evidence.insert_or_assign("constructor", std::string(constructor.name));
    evidence.insert_or_assign("literal", literal);
    evidence.insert_or_assign("tried", util::json::Array(tried.begin(), tried.end()));
    evidence.insert_or_assign("exists_next_to_source", next);
    // The diagnostic is limited to the profiles that failed, not all active ones, and has no fix
    // because no file on disk suggests a replacement.
    out.push_back(make_diagnostic_explicit(
        kMetadata, file, argument->start, argument->end, Confidence::High,
        "Asset \"" + literal + "\" passed to `" + short_constructor +
            "()` does not resolve from the render working directory or assets_dir; Manim "
            "raises OSError before rendering" +
            (next ? " (a matching file exists next to the source file, but Manim does not "
                    "search there)"
                  : ""),
        "Manim resolves file_name as Path(file_name) against the render working directory, "
        "then as assets_dir/file_name with the known extensions appended. The source file's "
        "directory and the project root are not part of that search.",
        std::move(evidence), std::move(failing), std::nullopt));
  }
  return out;
}

}  // namespace vesk::rules::rendering
