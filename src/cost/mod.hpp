#pragma once

namespace vesk::cost {

// The cost facts of the analyzed scenes. Empty until the cost model exists, and whenever no
// command or rule asked for them.
struct CostFacts {
  bool operator==(const CostFacts&) const = default;
};

}  // namespace vesk::cost
