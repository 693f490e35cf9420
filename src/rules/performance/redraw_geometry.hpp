#pragma once

// `always_redraw` factories that rebuild one fixed-topology shape every frame: a lambda whose
// body is a single constructor of a curated leaf geometry class whose arguments can only move or
// restyle it. MLP216 reports them; MLP202 leaves their implicit rewrite alone.

#include <string>
#include <vector>

#include "cost/facts.hpp"
#include "cost/sizes.hpp"

namespace vesk::rules {
struct ReportStepContext;
}

namespace vesk::rules::performance::redraw_geometry {

struct FactoryFinding {
  std::string class_name;  // the constructor's profile name
  cost::GeometryClass geometry;
  cost::SiteId redraw_site = 0;       // the `always_redraw` call
  cost::SiteId constructor_site = 0;  // the one geometry constructor inside the lambda
};

// In the order of the `always_redraw` calls; empty without a knowledge profile.
std::vector<FactoryFinding> factory_analysis(const ReportStepContext& context);

}  // namespace vesk::rules::performance::redraw_geometry
