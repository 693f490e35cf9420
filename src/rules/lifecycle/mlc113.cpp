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
#include "source/source_file.hpp"

namespace vesk::rules::lifecycle {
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
};

using frontend::names::CallSite;
using semantic::heap::AllocationSite;
using Range = std::tuple<source::FileId, std::uint32_t, std::uint32_t>;

Range range_of(source::FileId file, std::uint32_t start, std::uint32_t end) {
  return {file, start, end};
}

// Sorted vectors rather than trees: a project has tens of thousands of calls, and the rule looks
// up a few.
class CallsByRange {
 public:
  explicit CallsByRange(std::span<const CallSite> calls) {
    entries_.reserve(calls.size());
    for (const CallSite& call : calls) {
      entries_.emplace_back(range_of(call.file, call.range.start, call.range.end), &call);
    }
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Of equal ranges the last call stands, as a map assigned in order would keep it.
    std::vector<std::pair<Range, const CallSite*>> last;
    last.reserve(entries_.size());
    for (const auto& entry : entries_) {
      if (!last.empty() && last.back().first == entry.first) {
        last.back().second = entry.second;
      } else {
        last.push_back(entry);
      }
    }
    entries_ = std::move(last);
  }

  const CallSite* find(const Range& range) const {
    const auto it =
        std::lower_bound(entries_.begin(), entries_.end(), range,
                         [](const auto& entry, const Range& r) { return entry.first < r; });
    return it != entries_.end() && it->first == range ? it->second : nullptr;
  }

 private:
  std::vector<std::pair<Range, const CallSite*>> entries_;
};

}  // namespace

const RuleMetadata& Mlc113::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlc113::check(const RuleContext& context) const {
  std::set<AllocationSite> builders;
  for (const auto& scene : context.analysis.semantics.scenes) {
    for (const auto& [site, builder] : scene.builder_sites) {
      if (!builder.methods.empty() && builder.receiver) builders.insert(site);
    }
  }
  if (builders.empty()) return {};
  const auto& calls = context.analysis.names.call_sites;
  const CallsByRange by_range(calls);
  std::vector<Range> callees;
  callees.reserve(calls.size());
  for (const CallSite& call : calls) {
    callees.push_back(range_of(call.file, call.callee_range.start, call.callee_range.end));
  }
  std::sort(callees.begin(), callees.end());
  const auto is_callee = [&](const Range& range) {
    return std::binary_search(callees.begin(), callees.end(), range);
  };

  std::vector<Diagnostic> out;
  std::set<Range> reported;
  for (const CallSite& call : calls) {
    const CallSite* inner_entry =
        by_range.find(range_of(call.file, call.callee_range.start, call.callee_range.end));
    if (inner_entry == nullptr) continue;
    const CallSite& inner = *inner_entry;
    // The inner call is a call on a chain that begins with the builder.
    const auto builder = std::find_if(builders.begin(), builders.end(), [&](const auto& site) {
      return site.file == call.file && site.start == inner.callee_range.start &&
             site.end <= inner.callee_range.end;
    });
    if (builder == builders.end()) continue;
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
        by_range.find(range_of(call.file, inner.callee_range.start, inner.callee_range.end)) ==
            nullptr &&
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
