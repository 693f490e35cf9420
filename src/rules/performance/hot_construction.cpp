/*
 * Decides by name whether a class is costly to build, using two fixed tables; the text and TeX
 * table can also be asked alone, so each class in it counts as expensive too.
 */
#include "rules/performance/hot_construction.hpp"

#include <algorithm>
#include <iterator>

#include "knowledge/api_facts.hpp"

namespace vesk::rules::performance::hot_construction {
namespace {

constexpr std::string_view kTextAndTex[] = {
    knowledge::api::kText, knowledge::api::kMarkupText,          knowledge::api::kMathTex,
    knowledge::api::kTex,  knowledge::api::kSingleStringMathTex,
};
constexpr std::string_view kOtherExpensive[] = {
    knowledge::api::kSvgMobject,
    knowledge::api::kImageMobject,
    knowledge::api::kSurface,
};

// Compares whole names, so a class that merely derives from a listed one is not found.
bool contains(const auto& names, std::string_view name) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

}  // namespace

bool is_expensive_class(std::string_view class_name) {
  return contains(kTextAndTex, class_name) || contains(kOtherExpensive, class_name);
}

bool is_text_or_tex_class(std::string_view class_name) {
  return contains(kTextAndTex, class_name);
}

}  // namespace vesk::rules::performance::hot_construction
