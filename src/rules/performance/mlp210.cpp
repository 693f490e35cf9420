/*
 * Finds for loops with a literal trip count whose body directly issues a Scene.play on each pass,
 * and suggests grouping the animations into one play. The check starts from the calls, not from
 * the loops: a play that stands as its own statement is looked up by source range in an index of
 * loop bodies, built once per file on first need. The loop must then run its body to the end on
 * each pass and have a count that trip_count can prove and the gate accepts. Whatever cannot be
 * proven is skipped.
 */
#include <fmt/format.h>

#include <map>
#include <optional>

#include "cost/durations.hpp"
#include "cost/estimator.hpp"
#include "cost/thresholds.hpp"
#include "knowledge/api_facts.hpp"
#include "python/ast.hpp"
#include "python/walkers.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/performance/performance.hpp"
#include "rules/performance/support.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::performance {

static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLP210",
    .title = "Fixed-count loop issues many short sequential plays",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::Medium,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

using knowledge::api::kScenePlay;

// Declared early because the two functions call each other: a statement looks into its nested
// lists, and a list looks at its statements.
bool any_escapes(const python::NodeList<python::Stmt>& statements);

// Whether the statement may leave the loop body early. A nested definition is its own scope; a
// `try` with `except*` handlers is not looked into.
bool body_escapes(const python::Stmt& statement) {
  using python::NodeKind;
  switch (statement.kind) {
    case NodeKind::Return:
    case NodeKind::Raise:
    case NodeKind::Break:
    // A continue ends only the current pass, but it can skip the play, so the trip count would no
    // longer equal the number of plays. The search does not track which loop a jump belongs to, so
    // a break inside an inner loop also disqualifies the outer one.
    case NodeKind::Continue: return true;
    case NodeKind::TryStar: return false;
    default: break;
  }
  bool escapes = false;
  util::for_each_nested_list(statement, [&](const python::NodeList<python::Stmt>& list) {
    // The walk over nested lists is not stopped from in here, so once an escape is found the short
    // circuit just spares the remaining lists the search.
    escapes = escapes || any_escapes(list);
  });
  return escapes;
}

bool any_escapes(const python::NodeList<python::Stmt>& statements) {
  for (const python::Stmt* statement : statements) {
    if (body_escapes(*statement)) return true;
  }
  return false;
}

// The number of iterations of a literal display or of `range` over integer literals.
std::optional<std::int64_t> trip_count(const python::Expr& iterable) {
  if (const auto* display = python::node_as<python::Sequence>(&iterable)) {
    // An empty display gives no count, so the loop is dropped here and not reported as zero plays.
    if (display->elts.empty()) return std::nullopt;
    for (const python::Expr* element : display->elts) {
      // An unpacked element such as *items adds an unknown number of entries, so the length of the
      // display proves nothing.
      if (element->kind == python::NodeKind::Starred) return std::nullopt;
    }
    return static_cast<std::int64_t>(display->elts.size());
  }
  const auto* call = python::node_as<python::Call>(&iterable);
  if (call == nullptr || !call->keywords.empty()) return std::nullopt;
  const auto* callee = python::node_as<python::Name>(call->func);
  if (callee == nullptr || callee->id != "range") return std::nullopt;
  if (call->args.empty() || call->args.size() > 3) return std::nullopt;
  // Holds start, stop and step, with the step defaulting to 1. With a single argument the first
  // slot is the stop instead, which is why that case returns values[0] before the subtraction.
  std::int64_t values[3] = {0, 0, 1};
  for (std::size_t i = 0; i < call->args.size(); ++i) {
    const auto value = python::signed_int_constant_value(*call->args[i]);
    if (!value) return std::nullopt;
    values[i] = *value;
  }
  // The result may be zero or negative, as with range(-3); the caller turns away counts that are
  // not positive.
  if (call->args.size() == 1) return values[0];
  std::int64_t span = 0;
  // Literals near the 64-bit limits give no meaningful count.
  if (__builtin_sub_overflow(values[1], values[0], &span)) return std::nullopt;
  if (call->args.size() == 2) return span;
  const std::int64_t step = values[2];
  // Only ascending ranges are counted. This also keeps a zero step away from the division below.
  if (step <= 0) return std::nullopt;
  std::int64_t quotient = span / step;
  std::int64_t remainder = span % step;
  // C++ division rounds toward zero, so a negative span needs adjusting before rounding up. For
  // range(5, 0, 3) the span is -5, quotient -1 and remainder -2; the adjustment makes them -2 and
  // 1, and the result is -1, which the caller rejects.
  if (remainder < 0) {
    quotient -= 1;
    remainder += step;
  }
  // Rounds up, because a last partial step still gives one pass. For range(0, 10, 3) the quotient
  // is 3 with remainder 1, so the count is 4, matching the values 0, 3, 6 and 9.
  return remainder != 0 ? quotient + 1 : quotient;
}

// The `for` loops (not `async for`) by the range of each statement of their own bodies, the
// first in walk order where statements share a range.
using LoopsByStatement = std::map<std::pair<std::uint32_t, std::uint32_t>, const python::For*>;

LoopsByStatement loops_by_statement(const python::Module& module) {
  LoopsByStatement out;
  util::walk_statements(module.body, [&](const python::Stmt& statement) {
    if (statement.kind != python::NodeKind::For) return;
    const auto& loop = static_cast<const python::For&>(statement);
    // Only direct statements of the body are indexed. A play under an if inside the loop is
    // therefore not found, which is right because it may not run on each pass. In nested loops a
    // play maps to the innermost one, and its count is not multiplied by the outer loops. The
    // stored pointers refer to the module's tree, which must outlive the index.
    for (const python::Stmt* inner : loop.body) out.try_emplace({inner->start, inner->end}, &loop);
  });
  return out;
}

}  // namespace

const RuleMetadata& Mlp210::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  using frontend::names::CalleeKind;
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  const frontend::ProjectQueries& queries = context.queries();
  // Filled lazily, so a file is walked at most once and only if it contains a play that gets this
  // far.
  std::map<source::FileId, LoopsByStatement> loops;
  for (const auto& call : queries.calls()) {
    if (call.callee.kind != CalleeKind::SelfMethod && call.callee.kind != CalleeKind::InstanceMethod)
      continue;
    const auto target = context.queries().call_target(call);
    if (target != kScenePlay) continue;
    // The play must be a statement by itself. The statement's range, not the call's, is the key
    // used for the loop lookup below.
    const auto use = queries.call_uses().find({call.file, call.range.start, call.range.end});
    if (use == queries.call_uses().end() ||
        use->second.use.kind != frontend::names::CallUse::Kind::ExpressionStatement) {
      continue;
    }
    const source::SourceFile& file = context.sources.file(call.file);
    // A file without a parsed module has no loops to search.
    if (!file.module || file.module->module() == nullptr) continue;
    auto indexed = loops.find(call.file);
    if (indexed == loops.end())
      indexed = loops.emplace(call.file, loops_by_statement(*file.module->module())).first;
    const auto held = indexed->second.find({use->second.statement.start, use->second.statement.end});
    // The play is not a direct statement of a for loop's body.
    if (held == indexed->second.end()) continue;
    const python::For* loop = held->second;
    if (any_escapes(loop->body)) continue;
    const auto count = trip_count(*loop->iter);
    // Zero and negative counts mean that the body does not run, so there are no plays to group.
    if (!count || *count <= 0) continue;
    const cost::ThresholdGate& gate = cost::gates::kLoopPlays;
    const cost::Num plays = cost::Num::exact_int(*count);
    if (!gate.passes(plays)) continue;
    // Dereferenced without a test, relying on call_duration having a result for Scene.play. The
    // duration serves only as evidence and does not affect whether the loop is reported.
    const cost::Num duration = *cost::call_duration(kScenePlay, call, queries);
    util::json::Object evidence;
    evidence.insert_or_assign("resolved", kScenePlay);
    evidence.insert_or_assign("plays", *count);
    evidence.insert_or_assign("threshold", gate.evidence(plays));
    evidence.insert_or_assign("citation", gate.describe());
    evidence.insert_or_assign("run_time_seconds", cost::bound_json(duration));
    evidence.insert_or_assign(
        "per_play_overhead",
        "animation compile + hash + begin starting copies + cleanup, once per play; per-play "
        "partial-stream cost omitted (no per-play output-stream fact)");
    std::string message = fmt::format(
        "This loop issues {0} sequential plays: each one pays the full play startup (animation "
        "compile, hash, begin copies, cleanup) before rendering a single frame. If the {0} "
        "animations can run together, one play of an AnimationGroup (or LaggedStart) pays the "
        "startup once.",
        *count);
    out.push_back(make_diagnostic(
        kMetadata, context, file, call.range.start, call.range.end, std::move(message),
        std::string(
            "Every Scene.play compiles its animations, hashes them for the cache, deep-copies the "
            "starting mobjects, and runs cleanup — a fixed cost independent of the play's "
            "duration (DESIGN 4.3 Animation begin). A literal-count loop multiplies that fixed "
            "cost by its trip count. Grouping the animations into one play preserves the visuals "
            "when they are meant to run together; when they are meant to run one after another, "
            "LaggedStart reproduces the stagger in a single play."),
        std::move(evidence)));
  }
  return out;
}

}  // namespace vesk::rules::performance
