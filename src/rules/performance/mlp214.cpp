/*
 * Reports scenes that certainly construct several different TeX formulas before their first play,
 * when the selected fork profile offers parallel TeX compilation. `check_scene` first rules out
 * scenes whose order of events cannot be trusted, then `serial_keys` walks the events up to the
 * first play, wait or unknown mutation and collects distinct compile keys. With enough keys, one
 * diagnostic is placed on the first construction and the others become related locations. The
 * order of first construction is therefore kept from collection to output.
 */
#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "knowledge/api_facts.hpp"
#include "knowledge/symbol_entry.hpp"
#include "rules/context.hpp"
#include "rules/performance/performance.hpp"
#include "rules/performance/support.hpp"
#include "semantic/interpreter/modelled_call.hpp"
#include "source/source_file.hpp"
#include "util/overloaded.hpp"
#include "util/unicode.hpp"

namespace vesk::rules::performance {

// Declared ahead because `kMetadata` takes it as a template argument, while its body uses
// `kMetadata`.
static std::vector<Diagnostic> check_scene(const SceneContext& context);
namespace {

using semantic::heap::AllocationSite;
using semantic::interpreter::SceneAnalysis;
using semantic::interpreter::SceneEffect;

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle", "local-fork-overlay"};
constexpr RuleMetadata kMetadata{
    .id = "MLP214",
    .title = "Serial construction of distinct TeX compile keys the local fork could precompile in "
             "parallel",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_each_scene<check_scene, SceneMerge::SpanOnce>,
};

// Fewer distinct cold keys than this before the first play stay silent.
constexpr std::size_t kMinimumKeys = 4;
// Limits the displayed text only. Keys are compared in full, so two long formulas that differ
// after the cut still count as two.
constexpr std::size_t kDisplayScalars = 120;

using knowledge::api::TexClass;

// The TeX file a construction compiles: its environment and its text. Two constructions with
// the same two texts share one compile job.
struct TexCompileKey {
  std::string environment;
  std::string text;
  // Index of the constructing call in `calls()`. It takes no part in comparing keys and stays 0
  // until `serial_keys` fills it in.
  cost::SiteId record = 0;
};

std::optional<std::string_view> string_literal(const frontend::names::CallArgument& argument) {
  if (!argument.literal) return std::nullopt;
  const auto& literal = *argument.literal;
  // Byte strings and formatted strings are refused: the text of a formatted string depends on
  // values at run time, so it cannot serve as a key.
  if (literal.kind != frontend::names::LiteralValue::Kind::Str || literal.bytes ||
      literal.formatted) {
    return std::nullopt;
  }
  return literal.text;
}

// The literal keyword text, the default without the keyword, none for any other value.
std::optional<std::string_view> literal_or_default(const frontend::names::CallSite& call,
                                                   std::string_view keyword,
                                                   std::string_view fallback) {
  const auto* argument = call.arguments.keyword(keyword);
  // A missing keyword and an unreadable one differ: the first gives the class default, while the
  // second gives no value and so discards the key.
  if (argument == nullptr) return fallback;
  return string_literal(*argument);
}

// The key of a construction whose TeX is written out in literals; none when it is not.
std::optional<TexCompileKey> compile_key_kwargs(const frontend::names::CallSite& call,
                                                const TexClass& tex) {
  // Unpacked arguments could add text or options that are not visible, and without a positional
  // argument there is no TeX to compile.
  if (call.has_star_args || call.has_star_kwargs || call.positional_count == 0) return std::nullopt;
  std::vector<std::string_view> parts;
  // Relies on the positional arguments standing first in the list. One part that is not a plain
  // literal discards the whole key, since the compiled text would be only partly known.
  for (std::size_t i = 0; i < call.positional_count && i < call.arguments.size(); ++i) {
    const auto text = string_literal(call.arguments[i]);
    if (!text) return std::nullopt;
    parts.push_back(*text);
  }
  // These change the generated TeX file in ways that are not modelled.
  for (const std::string_view keyword :
       {knowledge::api::kSubstringsToIsolateParameter, knowledge::api::kTexTemplateParameter,
        knowledge::api::kTexToColorMapParameter}) {
    if (call.arguments.keyword(keyword) != nullptr) return std::nullopt;
  }
  const auto separator =
      literal_or_default(call, knowledge::api::kArgSeparatorParameter, tex.separator);
  const auto environment =
      literal_or_default(call, knowledge::api::kTexEnvironmentParameter, tex.environment);
  if (!separator || !environment) return std::nullopt;
  // The separator is not stored separately because it matters only through the joined text. With a
  // space as separator, the parts "a" and "b" give the same key as the single part "a b".
  return TexCompileKey{std::string(*environment), fmt::format("{}", fmt::join(parts, *separator)),
                       0};
}

// At most 120 scalar values, then "…".
std::string display_tex(std::string_view text) {
  std::size_t count = 0;
  const util::Utf8View view(text);
  for (auto it = view.begin(); it != view.end(); ++it) {
    // Counting scalars and cutting at an iterator offset keeps a multi-byte character from being
    // split. A text of exactly 120 scalars is returned whole; the ellipsis appears from the 121st
    // on.
    if (count == kDisplayScalars) return std::string(text.substr(0, it.offset())) + "…";
    ++count;
  }
  return std::string(text);
}

// `boundary` is the site of the event or wait that ended the collection. It is empty when the
// scene's events ran out first.
struct ScenePrefix {
  std::vector<TexCompileKey> keys;
  std::optional<AllocationSite> boundary;
};

// The distinct literal keys that certainly are constructed before the scene's first play (a
// wait included) or first unresolved call, in order of first construction.
ScenePrefix serial_keys(const CheckContext& context, const SceneAnalysis& scene) {
  ScenePrefix out;
  const auto& calls = context.queries().calls();
  // A wait records no event of its own: it stands before the event it counted.
  std::optional<std::uint64_t> first_wait;
  for (const auto& play : scene.plays) {
    if (play.kind != semantic::summaries::PlayKind::Wait) continue;
    // The strict comparison keeps the earliest wait, and among waits with the same event count the
    // one listed first. Its site is the provisional boundary, which an earlier play or unknown
    // mutation replaces below.
    if (!first_wait || play.events_before < *first_wait) {
      first_wait = play.events_before;
      out.boundary = play.site;
    }
  }
  for (std::uint64_t position = 0; position < scene.events.size(); ++position) {
    // A wait that counted 5 events stands before position 5, so positions 0 to 4 are still scanned
    // and the loop stops at 5.
    if (first_wait && position >= *first_wait) break;
    const auto& event = scene.events[position];
    // After an unknown mutation the rest of the order is no longer certain, so it ends the prefix
    // just as a play does.
    if (std::holds_alternative<SceneEffect::PlayBegin>(event.effect.value) ||
        std::holds_alternative<SceneEffect::UnknownMutation>(event.effect.value)) {
      out.boundary = event.site;
      return out;
    }
    const auto* alloc = std::get_if<SceneEffect::Alloc>(&event.effect.value);
    // Only allocations that certainly happen count. One on a conditional path could raise the
    // number of keys above what a render really compiles.
    if (alloc == nullptr || event.certainty != semantic::heap::Presence::Present) continue;
    // Exactly one possible class is required, because the default separator and environment depend
    // on the class.
    if (!alloc->kind.is_known() || alloc->kind.names().size() != 1) continue;
    const std::string& class_name = alloc->kind.names().front();
    const TexClass* tex = nullptr;
    for (const TexClass& each : knowledge::api::tex_classes()) {
      if (each.name == class_name) tex = &each;
    }
    if (tex == nullptr) continue;
    const auto* call = semantic::interpreter::modelled_call(context.queries(), alloc->object.site);
    if (call == nullptr) continue;
    // The subtraction yields an index only if `modelled_call` returns a pointer into this same
    // `calls` array.
    const auto record = static_cast<cost::SiteId>(call - calls.data());
    // The heap kind alone does not settle it: the call at the allocation site must also target
    // this TeX class, since its arguments are about to be read as TeX text.
    if (!support::site_targets(context, record, tex->name)) continue;
    auto key = compile_key_kwargs(*call, *tex);
    if (!key) continue;
    key->record = record;
    // A repeated key shares the compile job of the first, so it is dropped and the earlier
    // construction keeps its place. Both environment and text must match.
    bool seen = false;
    for (const TexCompileKey& earlier : out.keys) {
      if (earlier.environment == key->environment && earlier.text == key->text) seen = true;
    }
    if (!seen) out.keys.push_back(std::move(*key));
  }
  return out;
}

std::string first_use_text(const CheckContext& context, const std::optional<AllocationSite>& site) {
  // No boundary means the events ended without a play, a wait or an unknown mutation.
  if (!site) return "none (no play in this scene)";
  const source::SourceFile& file = context.sources.file(site->file);
  const source::SourcePosition at = file.position_at(site->start);
  return fmt::format("{}:{}:{}", file.display_path, at.line, at.column);
}

std::vector<RelatedLocation> key_related_locations(const CheckContext& context,
                                                   std::span<const TexCompileKey> keys) {
  std::vector<RelatedLocation> out;
  for (const TexCompileKey& key : keys) {
    const auto& call = context.queries().calls()[key.record];
    out.push_back(RelatedLocation::from_range(
        context, call.file, call.range.start, call.range.end,
        fmt::format("distinct TeX compile key: {}", display_tex(key.text))));
  }
  return out;
}

}  // namespace

const RuleMetadata& Mlp214::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check_scene(const SceneContext& context) {
  std::vector<Diagnostic> out;
  // The advice depends on the fork's parallel compile feature, so without it there is nothing to
  // suggest and the scene is not examined.
  const knowledge::TexParallelCompile* capability = context.queries().tex_parallel_compile();
  if (capability == nullptr) return out;
  const SceneAnalysis& scene = context.scene();
  // A play hidden in a summary would break the ordering proof.
  if (scene.mro_incomplete || !scene.summarized_plays.empty()) return out;
  ScenePrefix prefix = serial_keys(context, scene);
  if (prefix.keys.size() < kMinimumKeys) return out;

  util::json::Array compile_keys;
  for (const TexCompileKey& key : prefix.keys) compile_keys.emplace_back(display_tex(key.text));
  util::json::Array entry_points;
  for (const std::string& name : capability->entry_points) entry_points.emplace_back(name);
  util::json::Object evidence;
  // The full count is stored apart from the key texts, because shortened texts can look alike
  // although their keys differ.
  evidence.insert_or_assign("distinct_compile_keys", prefix.keys.size());
  evidence.insert_or_assign("compile_keys", std::move(compile_keys));
  evidence.insert_or_assign("entry_points", std::move(entry_points));
  evidence.insert_or_assign(
      "cache_assumption",
      "cold (first render of the scene; an already-cached key resolves its future immediately)");
  evidence.insert_or_assign("first_use", first_use_text(context, prefix.boundary));
  evidence.insert_or_assign("scene", scene.class_name);
  evidence.insert_or_assign("external_process", "TeX compiler + dvisvgm");

  std::string message = fmt::format(
      "{} distinct TeX compile keys are constructed serially before this scene's first play: on "
      "a cold cache each construction blocks on one external TeX compile, while the selected "
      "fork profile offers a submit-all/collect API (`{}`).",
      prefix.keys.size(), fmt::join(capability->entry_points, "`, `"));
  std::string explanation = fmt::format(
      "Each distinct cold TeX key launches an external compiler and `dvisvgm` serially at "
      "construction time. The selected local-fork profile provides `{}`: submit every formula "
      "first, then construct the mobjects — a construction joins its in-flight job instead of "
      "compiling again.",
      fmt::join(capability->entry_points, "` / `"));
  // The optional facts about the fork each add a sentence only when they are known to be true. An
  // unknown fact is treated like a false one, so the text never promises more than the profile
  // states.
  if (capability->same_key_coalesced.value_or(false))
    explanation += " Same-key submissions are coalesced into one job.";
  if (capability->cache_hit_short_circuits.value_or(false)) {
    explanation +=
        " An already-cached key returns an immediately resolved future, so the pattern is safe "
        "under a warm cache too.";
  }
  if (capability->in_flight_blocks_cairo_fork.value_or(false)) {
    explanation +=
        " Collect every future before the first play: in-flight TeX futures force the fork's "
        "Cairo fork-per-play pipeline into serial fallback.";
  }
  explanation += " No automatic fix is offered.";
  Diagnostic finding =
      support::site_diagnostic(kMetadata, context, prefix.keys.front().record, std::move(message),
                               std::move(explanation), std::move(evidence));
  // The first key already carries the main location, so it is skipped here: four keys give one
  // main location and three related ones.
  finding.related_locations = key_related_locations(context, std::span(prefix.keys).subspan(1));
  out.push_back(std::move(finding));
  return out;
}

}  // namespace vesk::rules::performance
