/*
 * Finds call records by a site's file, start and end, which must match the recorded call's own;
 * the functions differ in what they give when a site holds several records.
 */
#include "semantic/interpreter/modelled_call.hpp"

namespace vesk::semantic::interpreter {

const frontend::names::CallSite* modelled_call(const frontend::ProjectQueries& queries,
                                               const heap::AllocationSite& site) {
  return queries.last_call_at(site.file, site.start, site.end);
}

const frontend::names::CallSite* sole_call(const frontend::names::NameResolution& names,
                                           const heap::AllocationSite& site) {
  const auto records = names.call_index.at(site.file, site.start, site.end);
  // The index gives positions in `call_sites`, not records. Testing the size first also keeps
  // `front()` off an empty result.
  return records.size() == 1 ? &names.call_sites[records.front()] : nullptr;
}

std::vector<const frontend::names::CallSite*> every_call(
    const frontend::names::NameResolution& names, const heap::AllocationSite& site) {
  return names.every_call_at(site.file, site.start, site.end);
}

}  // namespace vesk::semantic::interpreter
