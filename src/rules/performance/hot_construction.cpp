#include "rules/performance/hot_construction.hpp"

#include <algorithm>
#include <iterator>

namespace vesk::rules::performance::hot_construction {
namespace {

constexpr std::string_view kTextAndTex[] = {
    "manim.mobject.text.text_mobject.Text",
    "manim.mobject.text.text_mobject.MarkupText",
    "manim.mobject.text.tex_mobject.MathTex",
    "manim.mobject.text.tex_mobject.Tex",
    "manim.mobject.text.tex_mobject.SingleStringMathTex",
};
constexpr std::string_view kOtherExpensive[] = {
    "manim.mobject.svg.svg_mobject.SVGMobject",
    "manim.mobject.types.image_mobject.ImageMobject",
    "manim.mobject.three_d.three_dimensions.Surface",
};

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
