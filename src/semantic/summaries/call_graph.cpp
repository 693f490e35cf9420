/*
 * Turns the recorded call sites into a graph between summarized functions, groups functions that
 * call each other in a cycle, and links the groups. The graph and the components hold names, while
 * the search between them works on indices into `targets`. A component's position in the returned
 * vector is its id, which `condense` uses for its edges, so that vector must not be reordered in
 * between.
 */
#include "semantic/summaries/call_graph.hpp"

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "util/invariant.hpp"

namespace vesk::semantic::summaries {

// The hashed views point into `targets`, while the returned graph holds its own copies of the
// names.
CallGraph build_call_graph(const std::vector<frontend::names::CallSite>& call_sites,
                           const NameSet& targets) {
  // Hashed: qualified names share long prefixes, which every comparison of an ordered lookup
  // would read again.
  std::unordered_set<std::string_view> hashed;
  hashed.reserve(targets.size());
  for (const std::string& target : targets) hashed.insert(target);

  CallGraph graph;
  std::string candidate;
  // Consecutive records mostly come from one function: its caller is looked up once.
  std::string_view last_owner;
  std::string_view last_function;
  bool have_last = false;
  std::string_view caller;
  // The current caller's set inside `graph`, null until a first summarized callee is found. Map
  // nodes do not move when entries are added, so the pointer stays valid.
  NameSet* callees = nullptr;
  for (const frontend::names::CallSite& site : call_sites) {
    if (!site.function) continue;
    const std::string_view owner =
        site.enclosing_class ? *site.enclosing_class : site.module.view();
    // A call inside a nested function counts for the innermost enclosing summarized definition.
    const std::string_view function = *site.function;
    // The owner is compared too, since two classes may have methods of the same name.
    if (!have_last || owner != last_owner || function != last_function) {
      have_last = true;
      last_owner = owner;
      last_function = function;
      caller = {};
      callees = nullptr;
      // Shortens the nested name from the right until a target matches: for owner `m` and function
      // `f.g.h` it tries `m.f.g.h`, `m.f.g` and `m.f`. If none matches, `caller` stays empty.
      std::size_t end = function.size();
      while (true) {
        candidate.assign(owner).append(".").append(function.substr(0, end));
        if (const auto it = hashed.find(candidate); it != hashed.end()) {
          caller = *it;
          break;
        }
        // At zero, `end - 1` would wrap around and search the whole name again, so a name with a
        // leading dot would loop forever.
        if (end == 0) break;
        const std::size_t dot = function.rfind('.', end - 1);
        if (dot == std::string_view::npos) break;
        end = dot;
      }
    }
    // A failed lookup is remembered too: further records of the same function stop here without
    // another walk.
    if (caller.empty()) continue;
    // The candidates are in byte order already; a set keeps each callee once.
    for (const std::string_view callee : site.callee.candidates) {
      const auto it = hashed.find(callee);
      if (it == hashed.end()) continue;
      // Created on the first hit, so a caller without summarized callees gets no entry. An entry
      // left by an earlier run of records is found again and extended.
      if (callees == nullptr) callees = &graph.try_emplace(std::string(caller)).first->second;
      callees->emplace(*it);
    }
  }
  return graph;
}

std::vector<Component> strongly_connected_components(const std::vector<std::string>& targets,
                                                     const CallGraph& graph) {
  constexpr std::size_t kUnvisited = std::numeric_limits<std::size_t>::max();
  // Dense numbering of the targets; the search works on numbers.
  std::unordered_map<std::string_view, std::size_t> number;
  number.reserve(targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) number.emplace(targets[i], i);
  std::vector<std::vector<std::size_t>> callees(targets.size());
  for (const auto& [caller, set] : graph) {
    const auto from = number.find(caller);
    if (from == number.end()) continue;
    for (const std::string& callee : set) {
      // Ascending names give ascending numbers: the targets are sorted.
      if (const auto to = number.find(callee); to != number.end())
        callees[from->second].push_back(to->second);
    }
  }

  // `index` is the order of first visit; `lowlink` is the smallest such index found so far to be
  // reachable within the open part of the search.
  std::vector<std::size_t> index(targets.size(), kUnvisited);
  std::vector<std::size_t> lowlink(targets.size(), 0);
  std::vector<bool> on_stack(targets.size(), false);
  std::vector<std::size_t> stack;
  std::size_t next_index = 0;
  std::vector<Component> components;

  // One suspended call of the search: `next_callee` is where it resumes once a callee is done.
  struct Frame {
    std::size_t node;
    std::size_t next_callee;
  };
  std::vector<Frame> frames;
  const auto enter = [&](std::size_t v) {
    index[v] = lowlink[v] = next_index++;
    stack.push_back(v);
    on_stack[v] = true;
    frames.push_back({v, 0});
  };

  for (std::size_t root = 0; root < targets.size(); ++root) {
    if (index[root] != kUnvisited) continue;
    enter(root);
    while (!frames.empty()) {
      // `enter` may reallocate `frames` and leave this reference dangling, so `next_callee` is
      // advanced before it and the reference is not used after it.
      Frame& frame = frames.back();
      const std::size_t v = frame.node;
      if (frame.next_callee < callees[v].size()) {
        const std::size_t w = callees[v][frame.next_callee++];
        if (index[w] == kUnvisited) {
          enter(w);
        } else if (on_stack[w]) {
          // A visited callee no longer on the stack belongs to a finished component and must not
          // lower the value.
          lowlink[v] = std::min(lowlink[v], index[w]);
        }
        continue;
      }
      // Nothing below `v` on the stack is reachable from it, so `v` and all above it form one
      // component. With a calling b, and b calling a and c, c closes first and then a with b: {c},
      // {a, b}.
      if (lowlink[v] == index[v]) {
        Component component;
        while (true) {
          const std::size_t w = stack.back();
          stack.pop_back();
          on_stack[w] = false;
          component.push_back(targets[w]);
          if (w == v) break;
        }
        std::sort(component.begin(), component.end());
        components.push_back(std::move(component));
      }
      frames.pop_back();
      if (!frames.empty()) {
        const std::size_t parent = frames.back().node;
        // What a recursive search would do on return. If `v` has just closed its component, its
        // value exceeds the parent's and changes nothing.
        lowlink[parent] = std::min(lowlink[parent], lowlink[v]);
      }
    }
  }
  return components;
}

// Translates calls between names into edges between component ids, merging repeated ones. For {c},
// {a, b} with b calling c, the edges are {} and {0}.
std::vector<std::set<std::size_t>> condense(const std::vector<Component>& components,
                                            const CallGraph& graph) {
  std::unordered_map<std::string_view, std::size_t> component_of;
  for (std::size_t c = 0; c < components.size(); ++c) {
    for (const std::string& member : components[c]) component_of.emplace(member, c);
  }
  std::vector<std::set<std::size_t>> edges(components.size());
  for (const auto& [caller, callees] : graph) {
    const auto a = component_of.find(caller);
    if (a == component_of.end()) continue;
    for (const std::string& callee : callees) {
      const auto b = component_of.find(callee);
      // Calls within one component are left out, so no component depends on itself;
      // `is_recursive_component` answers that question.
      if (b == component_of.end() || a->second == b->second) continue;
      edges[a->second].insert(b->second);
    }
  }
  return edges;
}

bool is_recursive_component(const Component& component, const CallGraph& graph) {
  if (component.size() > 1) return true;
  // Guards the `front()` calls below, which need a member.
  if (component.empty()) return false;
  const auto it = graph.find(component.front());
  return it != graph.end() && it->second.contains(component.front());
}

}  // namespace vesk::semantic::summaries
