#include "semantic/interpreter/modelled_call.hpp"

namespace vesk::semantic::interpreter {

const frontend::names::CallSite* modelled_call(const frontend::ProjectQueries& queries,
                                               const heap::AllocationSite& site) {
  const auto records = queries.calls_at(site.file, site.start, site.end);
  return records.empty() ? nullptr : &queries.calls()[records.back()];
}

}  // namespace vesk::semantic::interpreter
