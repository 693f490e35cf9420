#pragma once

// Calls on an updater's own large host that run once per frame (MLP202, MLP203, MLP224): the
// receiver-call rows of the cost facts, their proven sizes and the evidence the three share.

#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cost/facts.hpp"
#include "cost/thresholds.hpp"
#include "diagnostics/diagnostic.hpp"
#include "rules/rule.hpp"
#include "util/json.hpp"

namespace vesk::rules {
struct FactsContext;
}

namespace vesk::rules::performance::hot_receiver {

// "at least 41 family members", else "at least 2048 points", else "a confirmed large size".
std::string size_phrase(const cost::ReceiverCallFact& row);

using GateBound = std::pair<const cost::ThresholdGate*, cost::Num>;

// The site's estimated cost, "execution", the row's method, scene and known sizes, and "gates":
// the evidence of every gate given, passed or not.
util::json::Object large_receiver_evidence(const FactsContext& context,
                                           const cost::CostFacts& facts,
                                           const cost::ReceiverCallFact& row,
                                           std::span<const GateBound> gates);

// What one of the three rules takes from the rows.
struct ReceiverRule {
  const RuleMetadata* metadata = nullptr;
  std::function<bool(const cost::ReceiverCallFact&)> takes;
  // Tested in order, the first that passes admits the row; all are cited in the evidence.
  std::vector<const cost::ThresholdGate*> gates;
  std::function<std::string(const cost::ReceiverCallFact&)> message;
  std::function<std::string(const cost::ReceiverCallFact&)> explanation;
};

// One finding per site id, for each row in stored order that the rule takes, that one gate
// admits and that a play or wait provably runs. A site id is entered only once reported.
std::vector<Diagnostic> report_rows(const FactsContext& context, const ReceiverRule& rule);

}  // namespace vesk::rules::performance::hot_receiver
