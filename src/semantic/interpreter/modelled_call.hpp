#pragma once

// From a site the interpreter recorded (a play or wait, an animation argument, an allocation, an
// event, a registration) to the call record it modelled there.

#include "frontend/names/call_records.hpp"
#include "frontend/queries.hpp"
#include "semantic/heap/values.hpp"

namespace vesk::semantic::interpreter {

// A site may hold several call records; the interpreter models the last of them
// (`NameResolution::last_call_at`), so what it found at the site belongs to that one. Every
// reader of a recorded site takes its call from here; a reader starting from the syntax walks
// the records themselves (`ProjectQueries::calls_at`, `calls_within`). Null when the site holds
// no record.
const frontend::names::CallSite* modelled_call(const frontend::ProjectQueries& queries,
                                               const heap::AllocationSite& site);

}  // namespace vesk::semantic::interpreter
