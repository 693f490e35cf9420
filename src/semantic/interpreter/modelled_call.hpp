#pragma once

// From a site the interpreter recorded (a play or wait, an animation argument, an allocation, an
// event, a registration) to its call record. A site may hold several records; which of them is
// the site's call depends on the question, each answered here under a name that says which.

#include <vector>

#include "frontend/names/call_records.hpp"
#include "frontend/names/resolution.hpp"
#include "frontend/queries.hpp"
#include "semantic/heap/values.hpp"

namespace vesk::semantic::interpreter {

// The record the interpreter modelled: the last of the site (`NameResolution::last_call_at`),
// so what it found at the site belongs to that one. Every reader of what the interpreter found
// takes its call from here; a reader starting from the syntax walks the records themselves
// (`ProjectQueries::calls_at`, `calls_within`). Null when the site holds no record.
const frontend::names::CallSite* modelled_call(const frontend::ProjectQueries& queries,
                                               const heap::AllocationSite& site);

// For a reader of the program as written rather than of what the interpreter found, who reads
// the resolution itself (the static facts):
// the site's record when it holds no other; null when it holds none or several, which such a
// reader cannot tell apart;
const frontend::names::CallSite* sole_call(const frontend::names::NameResolution& names,
                                           const heap::AllocationSite& site);
// every record of the site, in record order.
std::vector<const frontend::names::CallSite*> every_call(
    const frontend::names::NameResolution& names, const heap::AllocationSite& site);

}  // namespace vesk::semantic::interpreter
