/*
 * Builds the text of the cost report in two stages. `CostReportReader::read` reduces one analysed
 * scene to its plays and fork audit, so the full scene need not be kept. Later
 * `render_cost_report` picks the requested scenes and has a `Report` append their sections to a
 * single string. The sections combine those reduced scenes with the project-wide cost facts, which
 * therefore have to be finished before rendering and are filtered by scene as they are printed.
 */
#include "application/cost_report.hpp"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "application/unfound_scenes.hpp"
#include "cost/contexts.hpp"
#include "cost/durations.hpp"
#include "cost/estimator.hpp"
#include "cost/fork.hpp"
#include "knowledge/profile.hpp"
#include "semantic/interpreter/modelled_call.hpp"
#include "util/control_escape.hpp"
#include "util/dotted_name.hpp"
#include "util/number_text.hpp"

namespace vesk::application {

namespace {

using cost::SiteId;
using semantic::interpreter::PlayRecord;
using semantic::interpreter::SceneAnalysis;
using semantic::summaries::PlayKind;

using util::escape_line;

// Names in this report come from file names (module names, display paths) and the
// configuration (profile names): each is escaped as one line, so a control character cannot
// drive the terminal and a line feed cannot forge a line.
std::vector<std::string> escaped_lines(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const std::string& text : texts) out.push_back(escape_line(text));
  return out;
}

// A location shown with its path escaped as one line.
cost::fork::LocationFormatter escaped_locations(const source::SourceManager& sources) {
  // The inner formatter is created once and owned by the closure, so it is not built again for
  // each location.
  return [location = cost::fork::format_location(sources)](source::FileId file,
                                                          std::uint32_t offset) {
    return escape_line(location(file, offset));
  };
}

// The inputs are held by reference and must outlive the report. The section methods all append to
// `out`, so the order in which they are called is the order of the text.
struct Report {
  const source::SourceManager& sources;
  std::span<const config::RenderProfile> profiles;
  const knowledge::KnowledgeProfile& knowledge;
  const analysis::ProjectAnalysis& analysis;
  const frontend::ProjectQueries& queries;
  cost::fork::LocationFormatter location;
  std::string out;

  const cost::CostFacts& facts() const { return analysis.cost_facts; }

  std::string site_location(const cost::AllocationSite& site) const {
    return location(site.file, site.start);
  }

  // A site is an index into the project's calls. A call outside every class gives no value, which
  // compares unequal to any scene name.
  std::optional<std::string_view> class_of(SiteId site) const {
    const auto& call = queries.calls()[site];
    if (!call.enclosing_class) return std::nullopt;
    return *call.enclosing_class;
  }

  // A hot chain belongs to a scene through its own call or through the call that registered
  // its callback, so that a helper outside every class is listed under the scene that uses it.
  bool record_belongs(SiteId site, const cost::CostSiteRecord& record,
                      const std::string& scene) const {
    if (class_of(site) == scene) return true;
    // The registering call's class: the class around a site is the one of every record there.
    const auto* registering = semantic::interpreter::modelled_call(queries, record.site);
    // A record whose registering call is not found, or lies outside every class, does not belong
    // to the scene by this route.
    return registering != nullptr && registering->enclosing_class &&
           *registering->enclosing_class == scene;
  }

  // One matching record is enough, so a helper site used by callbacks of two scenes is listed
  // under both. A site without records can belong only through its own class.
  bool site_belongs(SiteId site, const std::string& scene) const {
    if (class_of(site) == scene) return true;
    const auto records = facts().site_records.find(site);
    if (records == facts().site_records.end()) return false;
    return std::any_of(records->second.begin(), records->second.end(),
                       [&](const cost::CostSiteRecord& r) { return record_belongs(site, r, scene); });
  }

  void plays(const CostReportScene& scene) {
    out += "  plays:\n";
    if (scene.plays.empty()) out += "    (none)\n";
    for (const CostReportScene::Play& play : scene.plays) {
      // The frame text covers all active profiles at once, since the same duration takes a
      // different number of frames at each frame rate.
      out += fmt::format("    {} {} duration {} -> frames {}\n", site_location(play.site),
                         play.is_play ? "play" : "wait", cost::seconds_text(play.duration),
                         cost::frames_text(cost::frames_over_profiles(play.duration, profiles)));
    }
  }

  // Names the plays proven to run the callback of a record. The callback is looked up by its kind
  // and the first site of the path, so the path must not be empty; `hot_contexts` skips such
  // records before calling this.
  std::string plays_text(const cost::CostSiteRecord& record) const {
    const auto execution =
        facts().executions.find(cost::CallbackKey{record.kind, record.path.front().site});
    // An execution that is missing or unresolved is "unknown", kept apart from "none", which says
    // that the entries were resolved and hold no proven play.
    if (execution == facts().executions.end() || !execution->second.resolved) return "unknown";
    std::vector<std::string> proven;
    bool maybe = false;
    for (const cost::ExecutionEntry& entry : execution->second.entries) {
      if (entry.certainty == cost::kProven) {
        proven.push_back(site_location(entry.site));
      } else {
        maybe = true;
      }
    }
    // Proven plays hide the possible ones: with two proven entries and one unproven, only the two
    // locations are shown. The unproven ones are mentioned only when nothing is proven.
    if (!proven.empty()) return fmt::format("{}", fmt::join(proven, ", "));
    return maybe ? "none (execution possible but unproven)" : "none";
  }

  void hot_contexts(const CostReportScene& scene) {
    out += "  hot contexts:\n";
    std::vector<std::string> lines;
    // Different records can render to the same line. `seen` drops the repeats while `lines` keeps
    // the order in which they were first met, which the set alone would lose.
    std::set<std::string> seen;
    for (const auto& [site, records] : facts().site_records) {
      for (const cost::CostSiteRecord& record : records) {
        // The empty path is tested first because `front()` is called on the path below and in
        // `plays_text`.
        if (record.path.empty() || !record_belongs(site, record, scene.class_name)) continue;
        const auto factors = record.dimensions.multiplying();
        std::string line = fmt::format(
            "    {} entry {}; path {}; factors {}; proven execution plays: {}",
            site_location(record.path.front().site), util::enum_name(record.kind),
            fmt::join(escaped_lines(cost::contexts::target_names(record)), " -> "),
            factors.empty() ? std::string("none") : fmt::format("{}", fmt::join(factors, " x ")),
            plays_text(record));
        // `insert` copies the line into the set, so moving it into the list afterwards is fine.
        if (seen.insert(line).second) lines.push_back(std::move(line));
      }
    }
    if (lines.empty()) out += "    (none)\n";
    for (const std::string& line : lines) out += line + "\n";
  }

  // The four texts of a per-frame site's execution: with proven plays and a growth bound (the
  // bound's text and the play count fill it), with proven plays alone, with no execution at all,
  // and with only possible ones.
  struct ExecutionTexts {
    std::string_view growth;
    std::string_view proven;
    std::string_view none;
    std::string_view unproven;
  };

  // Chooses one of the four texts from what is known about the site's execution. The first two are
  // format strings known only at run time, so their placeholders are not checked by the compiler:
  // `growth` receives the bound and then the play count, `proven` the count alone. With three
  // proven plays and no bound, "{} proven play(s)" becomes "3 proven play(s)".
  std::string execution_text(SiteId site, const ExecutionTexts& texts) const {
    const cost::ExecutionPlays plays = cost::execution_plays(facts(), site);
    const std::size_t n = plays.proven.size();
    if (n > 0) {
      if (const auto growth = cost::resource_key_growth(facts(), site)) {
        return fmt::format(fmt::runtime(texts.growth), cost::frames_text(*growth), n);
      }
      return fmt::format(fmt::runtime(texts.proven), n);
    }
    // An unresolved execution counts as a possible one, so "none" is claimed only when everything
    // was resolved and nothing was found.
    if (plays.maybe.empty() && !plays.unresolved) return std::string(texts.none);
    return std::string(texts.unproven);
  }

  // One line per fact of the scene, or "(none)".
  template <typename Fact, typename Line>
  void fact_lines(std::string_view heading, const std::vector<Fact>& list,
                  const CostReportScene& scene, Line line) {
    out += heading;
    // The facts cover the whole project, so a list that holds only other scenes' facts ends in
    // "(none)" just like an empty one.
    bool any = false;
    for (const Fact& fact : list) {
      if (!site_belongs(fact.site, scene.class_name)) continue;
      any = true;
      out += line(fact);
    }
    if (!any) out += "    (none)\n";
  }

  void constructions(const CostReportScene& scene) {
    // The order follows the members of `ExecutionTexts`. The last two texts are copied as they are
    // and never formatted, so a placeholder in them would be printed literally.
    static constexpr ExecutionTexts kTexts{
        "construction x {} invocations across {} proven play(s)",
        "construction x per-frame across {} proven play(s)",
        "construction: no proven per-frame execution",
        "construction x per-frame (execution not proven)"};
    fact_lines("  per-frame constructions:\n", facts().constructions, scene,
               [&](const cost::ConstructionFact& fact) {
                 // The fact stores only an index, through which its location is found in
                 // `call_sites`.
                 return fmt::format("    {} {} {}\n", site_location(facts().call_sites[fact.site]),
                                    escape_line(util::short_name(fact.class_name)),
                                    execution_text(fact.site, kTexts));
               });
  }

  void resource_keys(const CostReportScene& scene) {
    // These texts complete the phrase "distinct cache keys:" in the line below, so they have to
    // read on from it.
    static constexpr ExecutionTexts kTexts{"{} across {} proven play(s)",
                                           "one per rendered frame of {} proven play(s)",
                                           "no proven per-frame execution",
                                           "one per rendered frame (execution not proven)"};
    fact_lines("  resource-key growth:\n", facts().dynamic_resource_constructions, scene,
               [&](const cost::ResourceKeyFact& fact) {
                 return fmt::format(
                     "    {} {} distinct cache keys: {} (f-string key varies per frame)\n",
                     site_location(facts().call_sites[fact.site]),
                     escape_line(util::short_name(fact.class_name)),
                     execution_text(fact.site, kTexts));
               });
  }

  // Prints one block per audited profile, as the same scene can keep a fast path under one profile
  // and lose it under another. Within a block, each path shows its verdict and then the status of
  // its plays.
  void fork_section(const cost::fork::SceneFastPaths& paths) {
    using cost::fork::FastPath;
    using cost::fork::FastPathVerdict;
    using Kind = cost::fork::PlayFastPathStatus::Kind;
    for (const cost::fork::FastPathAudit& audit : paths.audits) {
      out += fmt::format("  fork fast paths (profile {}, knowledge {}):\n",
                         escape_line(audit.profile), escape_line(knowledge.name));
      bool any_lost = false;
      for (const FastPath path : util::enum_values<FastPath>()) {
        const FastPathVerdict& verdict = audit.verdict(path);
        const std::string_view name = util::enum_name(path);
        // An undeclared path leaves no trace in the report, while one that was not requested gets
        // a single line with its reason. Neither can count as lost.
        if (verdict.kind == FastPathVerdict::Kind::Undeclared) continue;
        if (verdict.kind == FastPathVerdict::Kind::NotRequested) {
          out += fmt::format("    {}: not requested ({}); nothing to report\n", name, verdict.reason);
          continue;
        }
        std::string suffix;
        // Only these two paths have a setting worth showing beside their name; for the others the
        // suffix stays empty.
        if (path == FastPath::ForkPerPlay) {
          suffix = fmt::format(" (cairo_fork_workers {})", audit.cairo_fork_workers);
        } else if (path == FastPath::StaticLayers) {
          suffix = fmt::format(" (cairo_static_layers {})", audit.cairo_static_layers ? "on" : "off");
        }
        out += fmt::format("    {}{}:\n", name, suffix);
        bool lost = false;
        for (const cost::fork::PlayFastPath& play : verdict.plays) {
          out += fmt::format("      {} play #{}: {}\n", site_location(play.site), play.ordinal,
                             cost::fork::describe_play_status(path, play, location));
          // A single blocked or serial play makes the whole path count as lost. Plays with another
          // status are still listed above but ask for no evidence.
          lost = lost || play.status.kind == Kind::Blocked ||
                 play.status.kind == Kind::SerialFallback;
        }
        if (lost) {
          // Evidence is optional, so a lost path without any simply ends after its plays.
          if (const auto evidence = cost::fork::calibration_evidence(path)) {
            out += fmt::format("      evidence: {}\n", *evidence);
          }
        }
        any_lost = any_lost || lost;
      }
      // The note is printed once per profile, after all its paths, however many of them were lost.
      if (any_lost) {
        out += "    note: the features named above can be correct expression; this section "
               "explains the render-path consequence and never advises removing them\n";
      }
    }
  }
};

std::string profile_text(const config::RenderProfile& p) {
  return fmt::format("{} ({}, {}x{}, {} fps)", escape_line(p.name), util::enum_name(p.renderer),
                     p.pixel_width,
                     p.pixel_height, util::display_float(p.frame_rate));
}

}  // namespace

// The fork audit is set up once from the queries and profiles, then used for every scene that is
// read.
CostReportReader::CostReportReader(const frontend::ProjectQueries& queries,
                                   std::span<const config::RenderProfile> profiles)
    : queries_(queries), fork_(queries, profiles) {}

CostReportScene CostReportReader::read(const SceneAnalysis& scene) const {
  CostReportScene out{scene.class_name, scene.file, {}, fork_.audit(scene)};
  out.plays.reserve(scene.plays.size());
  for (const PlayRecord& play : scene.plays) {
    // Any kind other than `Play` is reported as "wait". The duration is settled here, because the
    // play record is not kept for the rendering.
    out.plays.push_back(CostReportScene::Play{
        play.site, cost::lasting_seconds(play, cost::literal_duration(play, queries_)),
        play.kind == PlayKind::Play});
  }
  return out;
}

// Without a scene name every scene is reported, and a project with no scenes still gives a
// successful report. With a name, finding no match is an error.
Result<std::string, AppError> render_cost_report(const source::SourceManager& sources,
                                                 std::span<const config::RenderProfile> profiles,
                                                 const knowledge::KnowledgeProfile& knowledge,
                                                 const analysis::ProjectAnalysis& analysis,
                                                 const frontend::ProjectQueries& queries,
                                                 std::span<const CostReportScene> scenes,
                                                 const std::optional<std::string>& scene) {
  // The pointers refer into `scenes`, which the caller keeps alive during the call.
  std::vector<const CostReportScene*> selected;
  for (const CostReportScene& s : scenes) {
    // The name may select more than one scene; each match is reported, in the order of `scenes`.
    if (!scene || selects_scene(analysis.index, s.class_name, *scene)) selected.push_back(&s);
  }
  if (scene && selected.empty()) {
    // With nothing discovered there are no names to offer, so the message says that in place of an
    // empty list.
    if (scenes.empty()) {
      return make_err(AppError::message(
          fmt::format("unknown scene: {} (no scenes were discovered)", escape_line(*scene))));
    }
    std::vector<std::string> names;
    for (const CostReportScene& s : scenes) {
      names.push_back(escape_line(analysis.index.readable_name(s.class_name)));
    }
    return make_err(AppError::message(fmt::format("unknown scene: {} (discovered scenes: {})",
                                                  escape_line(*scene), fmt::join(names, ", "))));
  }
  // The values follow the member order of `Report`, ending with an empty `out`; a member added
  // there has to be added here in the same position.
  Report report{sources, profiles, knowledge, analysis, queries, escaped_locations(sources), {}};
  std::vector<std::string> profile_texts;
  for (const config::RenderProfile& p : profiles) profile_texts.push_back(profile_text(p));
  report.out = fmt::format("profiles: {}\n", fmt::join(profile_texts, ", "));
  if (selected.empty()) {
    report.out += "no scenes discovered\n";
    // The explicit move is needed because a member of a local object is not moved implicitly on
    // return.
    return std::move(report.out);
  }
  for (const CostReportScene* s : selected) {
    // The heading shows the readable name, but the sections match facts by the full `class_name`.
    report.out += fmt::format("\nscene {} ({})\n",
                              escape_line(analysis.index.readable_name(s->class_name)),
                              escape_line(sources.file(s->file).display_path));
    report.plays(*s);
    report.hot_contexts(*s);
    report.constructions(*s);
    report.resource_keys(*s);
    // Of two scenes of one name, the first one's audit stands.
    const auto paths = std::find_if(scenes.begin(), scenes.end(), [&](const CostReportScene& p) {
      // The search runs over all scenes, not just the selected ones, and passes over those without
      // an audit.
      return p.fast_paths && p.fast_paths->scene == s->class_name;
    });
    if (paths != scenes.end()) report.fork_section(*paths->fast_paths);
  }
  return std::move(report.out);
}

}  // namespace vesk::application
