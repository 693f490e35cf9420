/*
 * Feeds manim.cfg text to parse_manim_cfg and checks which settings it takes from the CLI section.
 * Settings that don't appear stay unset, which later lets a caller tell an absent value from a
 * zero. The first bad value found in that section stops the parse with a message naming the key.
 */
#include <gtest/gtest.h>

#include "config/loader.hpp"

namespace vesk::config {
namespace {

using loader::parse_manim_cfg;

// Section and key names ignore case, and : works like =. The line with text after [CLI] leaves the
// current section as it was, [other] closes it, and the second [cli] opens it again, so
// pixel_width ends as 1281, not 1280.
TEST(ManimCfg, ReadsTheCliSection) {
  auto values = parse_manim_cfg(
      "frame_rate = 10\n"            // before any header: passed over
      "[output]\npixel_width = 1\n"  // another section
      "[ Cli ]\r\n"
      "# comment\n"
      "; comment\n"
      "frame_rate: 30 ; trailing comment\n"
      "pixel_width = +1280\n"
      "PIXEL_HEIGHT = 720\n"
      "pixel-height = nonsense\n"
      "renderer = OpenGL#x\n"
      "media_dir = ./media\n"
      "no separator here\n"
      " = 5\n"
      "[CLI] ; settings\n"  // not a header: the line does not end with "]"
      "[other]\n"
      "frame_rate = nonsense\n"
      "[cli]\n"
      "pixel_width = 1281");
  ASSERT_TRUE(values.ok()) << values.error();
  EXPECT_EQ(values->frame_rate, 30.0);
  EXPECT_EQ(values->pixel_width, 1281u);
  EXPECT_EQ(values->pixel_height, 720u);
  EXPECT_EQ(values->renderer, Renderer::Opengl);
}

TEST(ManimCfg, AbsentKeysStayAbsent) {
  auto values = parse_manim_cfg("\xEF\xBB\xBF[CLI]\nframe_rate = 30\n");
  ASSERT_TRUE(values.ok());
  EXPECT_FALSE(values->frame_rate.has_value());  // the byte-order mark spoils the header
  // Zero is read and kept here, since the range is not the parser's concern. The # ends the value
  // even without a space before it, leaving cairo.
  auto zero = parse_manim_cfg("[CLI]\nframe_rate = 0\npixel_width = 0\nrenderer = cairo#opengl\n");
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ(zero->frame_rate, 0.0);
  EXPECT_EQ(zero->pixel_width, 0u);
  EXPECT_FALSE(zero->pixel_height.has_value());
  EXPECT_EQ(zero->renderer, Renderer::Cairo);
}

TEST(ManimCfg, RefusedValues) {
  // 4294967296 is 2^32, one more than 32 unsigned bits can hold. In the last row the bad 30fps is
  // refused although a valid line for the same key follows.
  const std::pair<const char*, const char*> cases[] = {
      {"[CLI]\npixel_width = 1280px\n", "invalid pixel_width value: 1280px"},
      {"[CLI]\nPixel_Height = -1\n", "invalid pixel_height value: -1"},
      {"[CLI]\npixel_height = 4294967296\n", "invalid pixel_height value: 4294967296"},
      {"[CLI]\nrenderer = vulkan\n", "unknown renderer: vulkan (expected cairo|opengl)"},
      {"[CLI]\nframe_rate =\n", "invalid frame_rate value: "},
      {"[CLI]\nframe_rate = 30fps\nframe_rate = 30\n", "invalid frame_rate value: 30fps"},
  };
  for (const auto& [text, message] : cases) {
    auto values = parse_manim_cfg(text);
    ASSERT_FALSE(values.ok()) << text;
    EXPECT_EQ(values.error(), message);
  }
}

}  // namespace
}  // namespace vesk::config
