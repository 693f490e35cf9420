#include "semantic/interpreter/modelled_call.hpp"

namespace vesk::semantic::interpreter {

const frontend::names::CallSite* modelled_call(const frontend::ProjectQueries& queries,
                                               const heap::AllocationSite& site) {
  const auto records = queries.calls_at(site.file, site.start, site.end);
  return records.empty() ? nullptr : &queries.calls()[records.back()];
}

const frontend::names::CallSite* sole_call(const frontend::names::NameResolution& names,
                                           const heap::AllocationSite& site) {
  const auto records = names.call_index.at(site.file, site.start, site.end);
  return records.size() == 1 ? &names.call_sites[records.front()] : nullptr;
}

std::vector<const frontend::names::CallSite*> every_call(
    const frontend::names::NameResolution& names, const heap::AllocationSite& site) {
  std::vector<const frontend::names::CallSite*> out;
  for (const std::uint32_t record : names.call_index.at(site.file, site.start, site.end)) {
    out.push_back(&names.call_sites[record]);
  }
  return out;
}

}  // namespace vesk::semantic::interpreter
