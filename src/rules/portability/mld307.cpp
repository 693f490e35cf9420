/*
 * Warns about clock reads, file access and network requests at call sites that the cost facts
 * place inside per-frame callbacks. The check walks the recorded sites, looks up each call and the
 * names of its file, and lets classify decide whether the call belongs to a known category.
 * Classification goes by exact names and gives up when a call could mean several things, so an
 * ambiguous call yields no diagnostic. The resulting finding supplies both the message and the
 * evidence.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>

#include "analysis/project_analysis.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/portability/frame_calls.hpp"
#include "rules/portability/portability.hpp"
#include "rules/rendering/support.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::portability {

static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLD307",
    .title = "Wall-clock, filesystem, or network call inside a frame callback",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 4,
    .minimum_confidence = Confidence::Medium,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

constexpr std::string_view kExplanation =
    "Frame callbacks run once per rendered frame on the animation time grid. Wall-clock reads "
    "make motion depend on rendering speed instead of scene time (use the dt parameter or a "
    "ValueTracker), and filesystem / network calls repeat per frame and tie the rendered output "
    "to external state — load data once in construct instead.";

enum class IoCategory : std::uint8_t { WallClock, FileSystem, Network };

// The short label goes into the message and into the "category" evidence, so changing a text here
// changes the reported data as well.
std::string_view category_text(IoCategory category) {
  // There is no default case, so a compiler that checks enum switches can point out a newly added
  // category. The return after the switch is reached only by a value outside the enumerators.
  switch (category) {
    case IoCategory::WallClock: return "wall-clock";
    case IoCategory::FileSystem: return "filesystem";
    case IoCategory::Network: return "network";
  }
  return "";
}

// Completes the message after its semicolon, which is why the phrases start in lower case and
// carry no full stop.
std::string_view category_phrase(IoCategory category) {
  switch (category) {
    case IoCategory::WallClock:
      return "render time is not wall time, so the geometry depends on how fast this machine "
             "renders";
    case IoCategory::FileSystem:
      return "the read/write repeats every frame and couples the output to external file state";
    case IoCategory::Network:
      return "the request repeats every frame, blocks the frame loop, and couples the output to "
             "network state";
  }
  return "";
}

struct NamedCall {
  std::string_view name;
  IoCategory category;
};

// The size has to follow the list: extra entries do not compile, while missing ones would leave
// empty names with the first category.
constexpr std::array<NamedCall, 25> kNamedCalls = {{
    {"time.time", IoCategory::WallClock},
    {"time.time_ns", IoCategory::WallClock},
    {"time.monotonic", IoCategory::WallClock},
    {"time.monotonic_ns", IoCategory::WallClock},
    {"time.perf_counter", IoCategory::WallClock},
    {"time.perf_counter_ns", IoCategory::WallClock},
    {"time.process_time", IoCategory::WallClock},
    {"time.process_time_ns", IoCategory::WallClock},
    {"datetime.date.today", IoCategory::WallClock},
    {"datetime.datetime.now", IoCategory::WallClock},
    {"datetime.datetime.today", IoCategory::WallClock},
    {"datetime.datetime.utcnow", IoCategory::WallClock},
    {"requests.get", IoCategory::Network},
    {"requests.put", IoCategory::Network},
    {"requests.head", IoCategory::Network},
    {"requests.post", IoCategory::Network},
    {"requests.patch", IoCategory::Network},
    {"requests.delete", IoCategory::Network},
    {"requests.request", IoCategory::Network},
    {"socket.getaddrinfo", IoCategory::Network},
    {"socket.gethostbyname", IoCategory::Network},
    {"socket.create_connection", IoCategory::Network},
    {"urllib.request.urlopen", IoCategory::Network},
    {"http.client.HTTPConnection", IoCategory::Network},
    {"http.client.HTTPSConnection", IoCategory::Network},
}};

// These count as file access only when called directly on a `Path(...)` call; classify does not
// accept the method name alone.
constexpr std::array<std::string_view, 5> kPathMethods = {"open", "read_text", "read_bytes",
                                                          "write_text", "write_bytes"};

// The function name is owned because classify builds some of them at run time, such as
// "Path(...).read_text", which no table entry could back.
struct Finding {
  std::string function;
  IoCategory category;
};

// Compares whole dotted names, so "time.time" does not also cover "time.sleep".
std::optional<IoCategory> named_category(std::string_view name) {
  for (const NamedCall& known : kNamedCalls) {
    if (known.name == name) return known.category;
  }
  return std::nullopt;
}

// Tries three readings in turn: the builtin open, a method chained on a `Path(...)` call, then the
// names the call may resolve to. The second returns in every case, so a chained method never
// reaches the table lookup.
std::optional<Finding> classify(const RuleContext& context, const frontend::names::CallSite& call,
                                const frontend::names::ModuleNames& names) {
  const auto& calls = context.queries().calls();
  // A bare `open` is taken as the builtin only if the call has no candidate callees and the file
  // leaves the name unbound. A file with its own `open` function therefore does not match here.
  if (call.callee_path && call.callee_path->size() == 1 && (*call.callee_path)[0] == "open" &&
      call.callee.candidates.empty() && names.is_unbound("open"))
    return Finding{"open", IoCategory::FileSystem};
  // A method of a call's result is judged as a `Path(...)` chain or not at all.
  if (call.chained_method) {
    const std::string_view method = *call.chained_method;
    // The bound check must come before calls[call.receiver_call] is read below, since an index
    // past the end means there is no receiver call to inspect.
    if (std::find(kPathMethods.begin(), kPathMethods.end(), method) == kPathMethods.end() ||
        call.receiver_call >= calls.size())
      return std::nullopt;
    // For `Path("a.txt").read_text()` the receiver call must itself qualify as "pathlib.Path"; the
    // finding is then named "Path(...).read_text".
    const auto inner = qualified_callee_path(calls[call.receiver_call], names);
    if (!inner || *inner != "pathlib.Path") return std::nullopt;
    return Finding{fmt::format("Path(...).{}", method), IoCategory::FileSystem};
  }
  const auto targets = trusted_call_targets(context.queries(), call, names);
  std::optional<Finding> found;
  for (const std::string& target : targets) {
    const auto category = named_category(target);
    // All targets must agree. If a call may be "time.time" or "time.monotonic", both are
    // wall-clock reads, yet the names differ and nothing is reported. One target outside the table
    // has the same effect, and an empty target list leaves `found` unset.
    if (!category || (found && (found->function != target || found->category != *category)))
      return std::nullopt;
    found = Finding{target, *category};
  }
  return found;
}

}  // namespace

const RuleMetadata& Mld307::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  const std::vector<std::string> profiles = rendering::all_profiles(context.config);
  const auto& calls = context.queries().calls();
  for (const auto& [site, entries] : context.cost_facts().site_records) {
    // Both conditions guard later accesses: entries.front() needs at least one entry, and `site`
    // is used as an index into the calls.
    if (entries.empty() || site >= calls.size()) continue;
    const auto& call = calls[site];
    const auto* names = context.queries().module_names(call.file);
    if (names == nullptr) continue;
    const auto finding = classify(context, call, *names);
    if (!finding) continue;
    util::json::Object evidence;
    // A site may have several entries, but only the first is described, so each call site gives at
    // most one diagnostic.
    add_frame_entry(evidence, entries.front());
    evidence.insert_or_assign("category", std::string(category_text(finding->category)));
    evidence.insert_or_assign("function", finding->function);
    // The profile list is not filtered by this rule: each diagnostic carries the same full list,
    // computed once before the loop.
    out.push_back(make_diagnostic_explicit(
        kMetadata, context.sources.file(call.file), call.range.start, call.range.end,
        Confidence::Medium,
        fmt::format("`{}` performs {} I/O inside a per-frame callback; {}", finding->function,
                    category_text(finding->category), category_phrase(finding->category)),
        std::string(kExplanation), std::move(evidence), profiles, std::nullopt));
  }
  return out;
}

}  // namespace vesk::rules::portability
