#pragma once

namespace vesk::frontend {

// The result of the name-resolution pass over the project: its call sites with their resolved
// callees. Empty until name resolution exists.
struct NameResolution {
  bool operator==(const NameResolution&) const = default;
};

}  // namespace vesk::frontend
