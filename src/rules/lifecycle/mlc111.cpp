#include <fmt/format.h>

#include <set>
#include <tuple>

#include "analysis/project_analysis.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/lifecycle.hpp"
#include "rules/lifecycle/ownership.hpp"
#include "source/source_file.hpp"
#include "util/unicode.hpp"

namespace vesk::rules::lifecycle {
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLC111",
    .title = "Updater-bearing object is in neither the scene family nor an animation",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::Medium,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
};

using semantic::heap::AllocationSite;
using semantic::heap::Presence;
using semantic::heap::TriState;
using Key = std::tuple<source::FileId, std::uint32_t, std::uint32_t, source::FileId, std::uint32_t,
                       std::uint32_t>;

bool within(const AllocationSite& inner, const AllocationSite& outer) {
  return inner.file == outer.file && inner.start >= outer.start && inner.end <= outer.end;
}

// The plain name an updater was registered on, when the registration is `name.add_updater(...)`.
std::optional<std::string_view> receiver_name(std::string_view registration) {
  const std::size_t at = registration.find(".add_updater");
  const std::string_view receiver =
      at == std::string_view::npos ? registration : registration.substr(0, at);
  if (receiver.empty() || (receiver.front() >= '0' && receiver.front() <= '9') ||
      !util::is_valid_utf8(receiver)) {
    return std::nullopt;
  }
  for (const char32_t c : util::Utf8View(receiver)) {
    if (c != '_' && !util::is_letter(c) && !util::is_numeric(c)) return std::nullopt;
  }
  return receiver;
}

// `self.add(x)` before the statement, where the statement runs in the function that registered
// the updater and `x` is bound there.
std::optional<Fix> add_fix(const source::SourceFile& file,
                           const semantic::interpreter::UpdaterRegistration& registration,
                           const semantic::interpreter::StateSnapshot& snapshot) {
  const AllocationSite& statement = snapshot.site;
  if (registration.site.file != statement.file ||
      !within(registration.site, snapshot.function_site))
    return std::nullopt;
  const auto receiver = receiver_name(file.slice(registration.site.start, registration.site.end));
  if (!receiver || !snapshot.bound_objects.contains(std::string(*receiver))) return std::nullopt;
  const std::string_view before = file.slice(0, statement.start);
  const std::size_t line_end = before.find_last_of("\r\n");
  const std::string_view indentation =
      line_end == std::string_view::npos ? before : before.substr(line_end + 1);
  if (indentation.find_first_not_of(" \t") != std::string_view::npos) return std::nullopt;
  // The line break the file uses before the statement's line.
  std::string_view line_break = "\n";
  if (line_end != std::string_view::npos && before[line_end] == '\r') line_break = "\r";
  if (line_end != std::string_view::npos && line_end > 0 && before[line_end] == '\n' &&
      before[line_end - 1] == '\r')
    line_break = "\r\n";
  const std::string text = fmt::format("self.add({})", *receiver);
  const source::SourcePosition at = file.position_at(statement.start);
  return Fix{
      Applicability::Unsafe,
      fmt::format("Insert `{}` before this statement", text),
      {TextEdit{
          file.display_path, {at, at}, fmt::format("{}{}{}", text, line_break, indentation)}}};
}

}  // namespace

const RuleMetadata& Mlc111::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlc111::check(const RuleContext& context) const {
  std::vector<Diagnostic> out;
  std::set<Key> seen;
  for (const auto& scene : context.analysis.semantics.scenes) {
    for (const auto& registration : scene.updaters) {
      if (!registration.target || registration.certainty != Presence::Present) continue;
      bool in_run = false;
      for (const auto& entry : ownership::updater_host_timeline(scene, *registration.target)) {
        if (entry.in_family != TriState::No || entry.animated != TriState::No) {
          in_run = false;
          continue;
        }
        if (!entry.has_updaters) {
          in_run = false;
          continue;
        }
        if (in_run) continue;
        const semantic::interpreter::PlayRecord* play = nullptr;
        for (const auto& candidate : scene.plays) {
          if (within(candidate.site, entry.site)) {
            play = &candidate;
            break;
          }
        }
        if (play == nullptr) continue;
        in_run = true;
        const AllocationSite& target = registration.target->site;
        if (!seen.emplace(play->site.file, play->site.start, play->site.end, target.file,
                          target.start, target.end)
                 .second) {
          continue;
        }
        const source::SourceFile& file = context.sources.file(play->site.file);
        const source::SourceFile& registered = context.sources.file(registration.site.file);
        const std::size_t line = registered.position_at(registration.site.start).line;
        util::json::Object evidence;
        evidence.insert_or_assign("scene", scene.class_name);
        evidence.insert_or_assign("registration",
                                  fmt::format("{}:{}", registered.display_path, line));
        evidence.insert_or_assign("in_family", "absent");
        evidence.insert_or_assign("animation_target", "absent");
        evidence.insert_or_assign("registration_certainty", "present");
        Diagnostic finding = make_diagnostic(
            kMetadata, context, file, play->site.start, play->site.end,
            fmt::format("Frames render here while the object whose updater is registered at line "
                        "{} is in neither the scene family nor an animation: the object is "
                        "invisible and its updater never runs. Add it to the scene "
                        "(`self.add(...)`) before rendering, or remove the updater.",
                        line),
            "Manim only invokes a mobject updater while the mobject is reachable from the scene "
            "(`Scene.mobjects` family walk) or owned by an in-flight animation. An updater "
            "registered on an object that is in neither is dead weight: nothing is drawn and the "
            "callback is never called (DESIGN §3.3).",
            std::move(evidence));
        finding.related_locations.push_back(
            RelatedLocation::from_range(context, registration.site.file, registration.site.start,
                                        registration.site.end, "updater registered here"));
        finding.fix = add_fix(file, registration, scene.snapshots[entry.snapshot]);
        out.push_back(std::move(finding));
      }
    }
  }
  return out;
}

}  // namespace vesk::rules::lifecycle
