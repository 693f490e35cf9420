/*
 * Orders findings for a report by comparing tied references key by key, so a later key decides
 * only when the earlier ones are equal.
 */
#include "diagnostics/diagnostic.hpp"

#include <algorithm>
#include <tuple>

namespace vesk::rules {

bool report_order_less(const Diagnostic& a, const Diagnostic& b) {
  return std::tie(a.path, a.span.start.line, a.span.start.column, a.rule_id) <
         std::tie(b.path, b.span.start.line, b.span.start.column, b.rule_id);
}

void sort_for_report(std::vector<Diagnostic>& diagnostics) {
  std::stable_sort(diagnostics.begin(), diagnostics.end(), report_order_less);
}

}  // namespace vesk::rules
