#pragma once

// The classes whose construction inside per-frame code the hot construction checks report.

#include <string_view>

namespace vesk::rules::performance::hot_construction {

// Text, TeX, SVG, image and surface classes: costly to build (MLP201).
bool is_expensive_class(std::string_view class_name);
// The five text and TeX classes, whose construction looks up a cache key (MLP226).
bool is_text_or_tex_class(std::string_view class_name);

}  // namespace vesk::rules::performance::hot_construction
