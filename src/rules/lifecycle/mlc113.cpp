#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/lifecycle.hpp"
#include "rules/scene_digest.hpp"
#include "semantic/interpreter/modelled_call.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::lifecycle {

static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLC113",
    .title = "Animation kwargs passed after a .animate method access",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::Certain,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_after_scenes<check>,
};

using frontend::names::CallSite;
using semantic::heap::AllocationSite;
using Range = std::tuple<source::FileId, std::uint32_t, std::uint32_t>;

Range range_of(source::FileId file, std::uint32_t start, std::uint32_t end) {
  return {file, start, end};
}

// Sorted, distinct ranges, with a bit per start offset (folded) that turns most absent ranges
// away before the search: the rule asks about every call of the project.
class RangeSet {
 public:
  explicit RangeSet(std::vector<Range> ranges) : ranges_(std::move(ranges)) {
    std::sort(ranges_.begin(), ranges_.end());
    ranges_.erase(std::unique(ranges_.begin(), ranges_.end()), ranges_.end());
    for (const Range& range : ranges_) starts_[std::get<1>(range) & kMask] = true;
  }

  bool contains(const Range& range) const {
    return starts_[std::get<1>(range) & kMask] &&
           std::binary_search(ranges_.begin(), ranges_.end(), range);
  }

  // Whether a range starting at `start` in `file` is held, whatever its end.
  bool contains_start(source::FileId file, std::uint32_t start) const {
    if (!starts_[start & kMask]) return false;
    const auto it = std::lower_bound(ranges_.begin(), ranges_.end(), range_of(file, start, 0));
    return it != ranges_.end() && std::get<0>(*it) == file && std::get<1>(*it) == start;
  }

 private:
  static constexpr std::uint32_t kMask = 0xffff;
  std::vector<Range> ranges_;
  std::vector<bool> starts_ = std::vector<bool>(kMask + 1);
};

}  // namespace

const RuleMetadata& Mlc113::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  const std::set<AllocationSite>& builders = scene_digest(context).chained_builders;
  if (builders.empty()) return {};
  const auto& calls = context.queries().calls();
  // The tables hold only the calls and callees the lookups below can ask for; each is chosen by
  // its range alone, so a lookup answers as over every call.
  std::vector<Range> builder_ranges;
  builder_ranges.reserve(builders.size());
  for (const AllocationSite& site : builders) {
    builder_ranges.push_back(range_of(site.file, site.start, site.end));
  }
  const RangeSet builder_set(std::move(builder_ranges));
  const auto starts_builder = [&](source::FileId file, std::uint32_t start) {
    return builder_set.contains_start(file, start);
  };
  // Ranges of the calls whose callee begins where a builder does: the only inner calls.
  std::vector<Range> inner;
  for (const CallSite& call : calls) {
    if (starts_builder(call.file, call.callee_range.start)) {
      inner.push_back(range_of(call.file, call.range.start, call.range.end));
    }
  }
  const RangeSet inner_ranges(std::move(inner));
  const auto may_wrap_inner = [&](const CallSite& call) {
    return inner_ranges.contains(
        range_of(call.file, call.callee_range.start, call.callee_range.end));
  };
  // The record the interpreter modelled at a range, which the builders it found belong to.
  const auto modelled_at = [&](source::FileId file, std::uint32_t start, std::uint32_t end) {
    return semantic::interpreter::modelled_call(context.queries(),
                                                AllocationSite{file, start, end});
  };
  std::vector<Range> outer;
  for (const CallSite& call : calls) {
    if (may_wrap_inner(call)) outer.push_back(range_of(call.file, call.range.start, call.range.end));
  }
  const RangeSet outer_ranges(std::move(outer));
  std::vector<Range> callee_ranges;
  for (const CallSite& call : calls) {
    const Range callee = range_of(call.file, call.callee_range.start, call.callee_range.end);
    if (starts_builder(call.file, call.callee_range.start) || outer_ranges.contains(callee)) {
      callee_ranges.push_back(callee);
    }
  }
  const RangeSet callees(std::move(callee_ranges));
  const auto is_callee = [&](const Range& range) { return callees.contains(range); };

  std::vector<Diagnostic> out;
  std::set<Range> reported;
  for (const CallSite& call : calls) {
    if (!may_wrap_inner(call)) continue;
    const CallSite* inner_entry =
        modelled_at(call.file, call.callee_range.start, call.callee_range.end);
    if (inner_entry == nullptr) continue;
    const CallSite& inner = *inner_entry;
    // The inner call is a call on a chain that begins with the builder; of builders starting
    // there, the first in order is the shortest, and so the one that may fit.
    const auto builder = builders.lower_bound(
        AllocationSite{.file = call.file, .start = inner.callee_range.start, .end = 0});
    if (builder == builders.end() || builder->file != call.file ||
        builder->start != inner.callee_range.start || builder->end > inner.callee_range.end) {
      continue;
    }
    if (!reported.insert(range_of(call.file, call.callee_range.end, call.range.end)).second)
      continue;

    const source::SourceFile& file = context.sources.file(call.file);
    const std::string builder_text(file.slice(builder->start, builder->end));
    const std::string trailing(file.slice(call.callee_range.end, call.range.end));
    util::json::Object evidence;
    evidence.insert_or_assign("builder", builder_text);
    evidence.insert_or_assign("trailing_call", trailing);
    Diagnostic finding = make_diagnostic(
        kMetadata, context, file, call.callee_range.end, call.range.end,
        fmt::format("Pass animation kwargs on `animate` itself, before any method access: "
                    "`{}{}.<method>(...)`. Calling the builder after a method access raises "
                    "`ValueError` at run time.",
                    builder_text, trailing),
        "`_AnimationBuilder.__call__` accepts animation kwargs only before the first method "
        "access; every method access (and a first call) sets `cannot_pass_args`, after which "
        "calling the builder raises `ValueError` (mobject.py `_AnimationBuilder`, DESIGN §3.2).",
        std::move(evidence));
    // Moving the call is a fix only where it is the chain's one call of the builder: onto a
    // builder called already, or beside another trailing call, a second call raises the same.
    const bool one_call =
        !is_callee(range_of(call.file, builder->start, builder->end)) &&
        modelled_at(call.file, inner.callee_range.start, inner.callee_range.end) == nullptr &&
        !is_callee(range_of(call.file, call.range.start, call.range.end));
    if (call.positional_count == 0 && !call.has_star_args && one_call) {
      const source::SourcePosition at = file.position_at(builder->end);
      finding.fix = Fix{Applicability::Safe,
                        fmt::format("Move `{}` onto `.animate` itself", trailing),
                        {TextEdit{file.display_path, {at, at}, trailing},
                         TextEdit{file.display_path,
                                  {file.position_at(call.callee_range.end),
                                   file.position_at(call.range.end)},
                                  ""}}};
    }
    out.push_back(std::move(finding));
  }
  return out;
}

}  // namespace vesk::rules::lifecycle
