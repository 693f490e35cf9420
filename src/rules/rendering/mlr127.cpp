/*
 * Warns when a by-tex lookup uses a literal key that occurs in none of the texts its object was
 * built from. The main pass looks for calls of the form `name.method(key)`, and the first one in a
 * file causes a table from names to constructor texts to be built, which later calls in that file
 * share. The table takes only names bound once to a constructor with literal texts, so the texts
 * searched are the ones the name was given.
 */
#include <map>

#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/rendering/literals.hpp"
#include "rules/rendering/rendering.hpp"
#include "source/source_file.hpp"
#include "util/unicode.hpp"

namespace vesk::rules::rendering {

static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLR127",
    .title = "Literal by-tex key cannot occur in the MathTex literal",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

using knowledge::api::kTexClassNames;

// Both members hold views and own no text, so a binding is valid only as long as the strings it
// points into.
struct TexBinding {
  std::string_view constructor;
  std::vector<std::string_view> texts;
};
using BindingTable = std::map<std::string_view, TexBinding, std::less<>>;

// The names of a file that are bound once, by an assignment of a TeX constructor called with
// literal texts only.
BindingTable binding_table(const RuleContext& context, source::FileId file) {
  using frontend::names::CallUse;
  BindingTable table;
  const frontend::ProjectQueries& queries = context.queries();
  const frontend::names::ModuleNames* module_names = queries.module_names(file);
  if (module_names == nullptr) return table;
  for (const auto& call : queries.calls()) {
    if (call.file != file) continue;
    const auto target = profile_target_among(context, call, kTexClassNames);
    if (!target ||
        std::find(kTexClassNames.begin(), kTexClassNames.end(), *target) == kTexClassNames.end()) {
      continue;
    }
    // An unpacked argument such as `*parts` may bring in texts that cannot be read here, so the
    // list would be incomplete.
    if (call.has_star_args) continue;
    std::vector<std::string_view> texts;
    bool literal_only = true;
    for (std::size_t i = 0; i < call.positional_count && i < call.arguments.size(); ++i) {
      const auto& argument = call.arguments[i];
      // A keyword argument is passed over and does not disqualify the call.
      if (argument.keyword) continue;
      const auto* literal = text_literal(argument);
      // One unreadable text is enough to drop the call: in `MathTex("a", b)` the key might occur
      // in `b`.
      if (literal == nullptr) {
        literal_only = false;
        break;
      }
      texts.push_back(literal->text);
    }
    // An empty list must not enter the table, since a search over no texts finds nothing and every
    // key would be reported.
    if (!literal_only || texts.empty()) continue;
    // Uses are keyed by the file and the exact span of the call. Only a call whose result is
    // assigned to a name can be linked to a later lookup.
    const auto use = queries.call_uses().find({call.file, call.range.start, call.range.end});
    if (use == queries.call_uses().end() || use->second.use.kind != CallUse::Kind::Assigned ||
        !use->second.use.assigned_name) {
      continue;
    }
    const std::string_view name = *use->second.use.assigned_name;
    // A name bound a second time might hold another object when the lookup runs, so its texts
    // would prove nothing.
    if (module_names->name_count(name) != 1) continue;
    table.insert_or_assign(name, TexBinding{*target, std::move(texts)});
  }
  return table;
}

}  // namespace

const RuleMetadata& Mlr127::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  const auto profiles = all_profiles(context.config);
  std::map<source::FileId, BindingTable> tables;
  for (const auto& call : context.queries().calls()) {
    // The path must be just a name and a method. `eq.set_color_by_tex` has two parts and goes on,
    // while `self.eq.set_color_by_tex` has three and is skipped.
    if (!call.callee_path || call.callee_path->size() != 2) continue;
    const std::string_view receiver = (*call.callee_path)[0];
    const std::string_view method = (*call.callee_path)[1];
    if (!knowledge::api::finds_part_by_tex(method)) continue;
    // An empty table is kept as well. Without this store, each lookup call would walk the whole
    // list of calls again.
    auto table = tables.find(call.file);
    if (table == tables.end()) {
      table = tables.emplace(call.file, binding_table(context, call.file)).first;
    }
    const auto binding = table->second.find(receiver);
    if (binding == table->second.end()) continue;
    const frontend::names::CallArgument* key =
        call.argument_for(knowledge::api::kByTexParameter, 0, frontend::names::StarArgs::Unknown);
    if (key == nullptr) continue;
    const auto* literal = text_literal(*key);
    // An empty key occurs in any string, so it could never be reported and is dropped early.
    if (literal == nullptr || literal->text.empty()) continue;
    const auto& texts = binding->second.texts;
    // Each text is searched by itself. With `a^2` and `+ b`, the key `b` is found and nothing is
    // reported, but `2+` is reported because it occurs only across the border between the two.
    if (std::any_of(texts.begin(), texts.end(), [&](std::string_view text) {
          return text.find(literal->text) != std::string_view::npos;
        })) {
      continue;
    }
    // The quoted form is for the message only; the evidence keeps the raw key.
    const std::string quoted = util::quote_text(literal->text);
    const source::SourceFile& file = context.sources.file(call.file);
    util::json::Object evidence;
    evidence.insert_or_assign("constructor", std::string(binding->second.constructor));
    evidence.insert_or_assign("key", std::string(literal->text));
    evidence.insert_or_assign("tex_arguments", util::json::Array(texts.begin(), texts.end()));
    out.push_back(make_diagnostic_explicit(
        kMetadata, file, literal->start, literal->end, Confidence::High,
        "`." + std::string(method) + "(" + quoted + ")` can never match: " + quoted +
            " does not occur in the `" + std::string(short_name(binding->second.constructor)) +
            "` literal arguments of `" + std::string(receiver) + "`",
        "MathTex matches by-tex keys against its split parts, and every part is a substring of "
        "one constructor argument \u2014 so a key that is absent from all literal arguments "
        "cannot match any part. get_part_by_tex then returns None and set_color_by_tex "
        "silently changes nothing. Pass a substring that occurs in the TeX source, and isolate "
        "it as its own part with double braces ({{ ... }}) or substrings_to_isolate=[...] so "
        "the lookup can select it.",
        std::move(evidence), profiles, std::nullopt));
  }
  return out;
}

}  // namespace vesk::rules::rendering
