/*
 * Reports literal point arrays passed to VMobject point methods when a row does not have three
 * components. A call qualifies only if all its candidates name the same curated method on
 * vectorized classes from outside the project. The first positional argument is then read from its
 * source text and split into row lengths, and the first wrong row supplies the message. Arguments
 * whose rows can't be determined are passed over.
 */
#include <array>

#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/rendering/literals.hpp"
#include "rules/rendering/points.hpp"
#include "rules/rendering/rendering.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::rendering {

static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLR114",
    .title = "Literal points array is not N x 3",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

using frontend::names::CallArgument;
using frontend::names::StarArgs;
using knowledge::api::kPointArrayMethods;

// The one points method every candidate names on a curated VMobject class; none when a
// candidate's owner is a project class (it may override the method) or not known vectorized.
std::optional<std::string_view> points_method(const RuleContext& context,
                                              const frontend::names::CallSite& call) {
  // Stays empty until a candidate has passed all tests, and a single failing candidate rejects the
  // whole call.
  std::optional<std::string_view> method;
  for (const std::string_view target : call.callee.candidates) {
    // The last dot divides class from method: "pkg.mod.Cls.meth" gives the owner "pkg.mod.Cls" and
    // the member "meth". A name without a dot has no owner to check.
    const std::size_t dot = target.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view owner = target.substr(0, dot);
    const std::string_view member = target.substr(dot + 1);
    if (std::find(kPointArrayMethods.begin(), kPointArrayMethods.end(), member) ==
        kPointArrayMethods.end())
      return std::nullopt;
    // Candidates may differ in class but must agree on the method, since the message names just
    // one.
    if (method && *method != member) return std::nullopt;
    if (context.queries().project_class(owner) != nullptr) return std::nullopt;
    if (class_vectorization(context.queries(), owner) != Vectorization::Vectorized) {
      return std::nullopt;
    }
    method = member;
  }
  return method;
}

}  // namespace

const RuleMetadata& Mlr114::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  const auto profiles = all_profiles(context.config);
  for (const auto& call : context.queries().calls()) {
    // With star arguments the position of the points array is uncertain. An empty candidate set
    // would leave points_method without anything to test.
    if (call.callee.kind != frontend::names::CalleeKind::InstanceMethod ||
        call.callee.candidates.empty() || call.has_star_args) {
      continue;
    }
    const auto method = points_method(context, call);
    if (!method) continue;
    const CallArgument* first = call.positional(0, StarArgs::Unknown);
    if (first == nullptr) continue;
    const CallArgument& argument = *first;
    const source::SourceFile& file = context.sources.file(call.file);
    // The rows are counted in the source text of the argument, so no value has to be evaluated. No
    // result means the text isn't a form whose rows can be counted.
    const auto rows = points_row_lengths(file.slice(argument.range.start, argument.range.end));
    if (!rows) continue;
    // Only the first wrong row is described, though the evidence below lists all lengths. For
    // `[[0, 0, 0], [1, 1]]` the lengths are 3 and 2, so the message says that row 2 has 2
    // components. An empty list of rows yields no finding.
    const auto bad = std::find_if(rows->begin(), rows->end(), [](std::size_t n) { return n != 3; });
    if (bad == rows->end()) continue;
    // The offset from the start of the list counts from zero, and one is added so that the message
    // counts rows from one.
    const std::size_t row = static_cast<std::size_t>(bad - rows->begin()) + 1;
    util::json::Object evidence;
    evidence.insert_or_assign("method", std::string(*method));
    evidence.insert_or_assign("row_lengths", util::json::Array(rows->begin(), rows->end()));
    evidence.insert_or_assign("expected_components", 3);
    out.push_back(make_diagnostic_explicit(
        kMetadata, file, argument.range.start, argument.range.end, Confidence::High,
        "`." + std::string(*method) + "()` expects an (N, 3) points array; row " +
            std::to_string(row) + " has " + std::to_string(*bad) + " component" +
            (*bad == 1 ? "" : "s"),
        "VMobject points are 3-component rows: the renderers regroup them into B\u00e9zier "
        "curves (4 points per cubic curve under Cairo, 3 per quadratic under OpenGL) by "
        "reshaping to (-1, 3), and geometry operations broadcast against 3-component direction "
        "vectors. A row with any other length corrupts that grouping or raises at the first "
        "reshape. Append a z component (usually 0) to each point.",
        std::move(evidence), profiles, std::nullopt));
  }
  return out;
}

}  // namespace vesk::rules::rendering
