#pragma once

// The calls between the functions being summarized, their strongly connected components in the
// order callees complete first, and the dependency edges between components: the order in which
// summaries are computed.

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frontend/names/call_records.hpp"

namespace vesk::semantic::summaries {

using NameSet = std::set<std::string, std::less<>>;

// A caller to the summarized functions it calls; only callers of at least one have an entry.
using CallGraph = std::map<std::string, NameSet, std::less<>>;

// Members in ascending order.
using Component = std::vector<std::string>;

struct CallGraphComponents {
  std::vector<Component> components;  // completed callees first
  // Per component, the other components that its members call; always smaller ids.
  std::vector<std::set<std::size_t>> edges;
};

CallGraph build_call_graph(const std::vector<frontend::names::CallSite>& call_sites,
                           const NameSet& targets);

// Tarjan's search over `targets` in ascending order, with its own stack: call chains of any
// length run in constant native stack.
std::vector<Component> strongly_connected_components(const std::vector<std::string>& targets,
                                                     const CallGraph& graph);

std::vector<std::set<std::size_t>> condense(const std::vector<Component>& components,
                                            const CallGraph& graph);

// More than one member, or a single member that calls itself.
bool is_recursive_component(const Component& component, const CallGraph& graph);

}  // namespace vesk::semantic::summaries
