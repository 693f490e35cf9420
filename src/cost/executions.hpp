#pragma once

// Which plays and waits provably (or possibly) run each per-frame callback.

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cost/mod.hpp"

namespace vesk::semantic::interpreter {
struct PlayRecord;
}

namespace vesk::cost {

// The duration of a play or wait as the cost facts count it.
using PlayDurations = std::function<Num(const semantic::interpreter::PlayRecord&)>;

// What the proofs of `callback_executions` look up, read from the scene runs alone: each
// callback's registrations, and per scene the objects whose updaters may change unseen. Built
// while the callbacks are still being found.
class CallbackRegistrations {
 public:
  explicit CallbackRegistrations(std::span<const semantic::interpreter::SceneAnalysis> scenes);
  ~CallbackRegistrations();
  CallbackRegistrations(const CallbackRegistrations&) = delete;
  CallbackRegistrations& operator=(const CallbackRegistrations&) = delete;

  struct Impl;  // defined where the proofs read it
  const Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// For each per-frame callback, the plays and waits of every scene that run it. `registrations`
// were built from the same scenes.
std::map<CallbackKey, ExecutionRecord> callback_executions(
    const std::map<SiteId, std::vector<CostSiteRecord>>& site_records,
    const std::map<std::string, std::vector<CostSiteRecord>, std::less<>>& named_site_records,
    std::span<const semantic::interpreter::SceneAnalysis> scenes,
    const CallbackRegistrations& registrations, const PlayDurations& durations);

}  // namespace vesk::cost
