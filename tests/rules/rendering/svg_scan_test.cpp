/*
 * Runs scan_svg_text on small whole documents. A document that can be judged gives a list of
 * issues, empty when there are none; nullopt means that the text was not judged, either because it
 * is malformed or because it holds something the scan does not take, such as an entity reference,
 * a doctype or a root other than svg.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "rules/rendering/svg_assets.hpp"

namespace vesk::rules::rendering::svg_assets {
namespace {

using Issues = std::optional<std::vector<std::string>>;

TEST(SvgScan, IssuesAndFailures) {
  const Issues none = std::nullopt;
  const Issues clean = std::vector<std::string>{};
  // Issues come sorted and without repeats: three text elements give one entry, and image, filter,
  // mask, clipPath are listed from clipPath to mask. Names match by case, so `<Text/>` is no
  // issue, but a namespace prefix is ignored, so `<svg:text/>` is one. An href is reported only
  // when it is `#` plus an id that the document lacks; `other.svg#b`, `#` and an empty href pass.
  const std::vector<std::pair<std::string, Issues>> cases = {
      {"<svg><text>Logo</text><use href=\"#missing\"/></svg>",
       std::vector<std::string>{"unresolved href `#missing`", "unsupported <text>"}},
      {"<svg><path id=\"logo\" d=\"M0 0L10 0L10 10Z\"/><use href=\"#logo\"/></svg>", clean},
      {"<svg><text/><text>a</text><text></text></svg>",
       std::vector<std::string>{"unsupported <text>"}},
      {"<svg:svg xmlns:svg='x'><svg:text/></svg:svg>",
       std::vector<std::string>{"unsupported <text>"}},
      {"<svg><Text/><clippath/></svg>", clean},
      {"<svg><image/><filter/><mask/><clipPath/></svg>",
       std::vector<std::string>{"unsupported <clipPath>", "unsupported <filter>",
                                "unsupported <image>", "unsupported <mask>"}},
      {"<svg><g id='a'/><use xlink:href='#a'/><use href='other.svg#b'/><use href='#'/>"
       "<use href=''/></svg>",
       clean},
      {"<svg><use href='#b'/><g id='b'/></svg>", clean},  // ids count wherever they are
      {"<?xml version=\"1.0\"?>\n<!-- c -->\n<svg>\n<![CDATA[ & < ]]></svg>\n<?pi x?>\n<!-- d -->",
       clean},
      {"<svg><!--> still a comment --></svg>", clean},
      {"  \n\t<svg/>  ", clean},
      // The file is not judged.
      {"<svg><text>&amp;</text></svg>", none},
      {"<svg><text x='&#65;'/></svg>", none},
      {"<!DOCTYPE svg><svg/>", none},
      {"<svg><g></svg>", none},
      {"<svg><g></h></svg>", none},
      {"<svg/><svg/>", none},
      {"<html/>", none},
      {"x<svg/>", none},
      {"<svg a='1' a='2'/>", none},
      {"<svg a=1/>", none},
      {"<svg a='1/>", none},
      {"<svg a='<'/>", none},
      {"\xEF\xBB\xBF<svg/>", none},
      {"<![CDATA[x]]><svg/>", none},
      {"<svg><!-- a -- b --></svg>", none},
      {"<svg><!-- open</svg>", none},
      {"<svg><?pi</svg>", none},
      {"<svg>< g/></svg>", none},
      {"<svg", none},
      {"", none},
      {"<svg/>&", none},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(scan_svg_text(text), expected) << text;
}

}  // namespace
}  // namespace vesk::rules::rendering::svg_assets
