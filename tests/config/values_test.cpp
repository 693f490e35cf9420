/*
 * Pins the text side of the renderer and platform values: reading through parse_renderer and the
 * stricter util::enum_from_name, writing through enum_name, renderer_names and fmt. Both
 * directions use the same lowercase words, so a spelling changed in one place shows up in several
 * tests.
 */
#include "config/values.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace vesk::config {
namespace {

TEST(Values, ParseRendererFoldsAsciiCaseAndKeepsTheTextInItsMessage) {
  for (std::string_view t : {"OPENGL", "OpenGL", "opengl"}) {
    EXPECT_EQ(parse_renderer(t).value(), Renderer::Opengl) << t;
  }
  for (std::string_view t : {"Cairo", "cairo"})
    EXPECT_EQ(parse_renderer(t).value(), Renderer::Cairo);
  // Blanks are not trimmed. The input stands unquoted in the message, so a leading blank shows as
  // two spaces after the colon.
  EXPECT_EQ(parse_renderer(" cairo").error(), "unknown renderer:  cairo (expected cairo|opengl)");
  EXPECT_EQ(parse_renderer("cairo ").error(), "unknown renderer: cairo  (expected cairo|opengl)");
  EXPECT_EQ(parse_renderer("").error(), "unknown renderer:  (expected cairo|opengl)");
}

TEST(Values, ExactTextForms) {
  EXPECT_EQ(util::enum_from_name<Renderer>("cairo"), Renderer::Cairo);
  EXPECT_EQ(util::enum_from_name<Renderer>("Cairo"), std::nullopt);
  EXPECT_EQ(util::enum_from_name<Platform>("macos"), Platform::Macos);
  EXPECT_EQ(util::enum_from_name<Platform>("darwin"), std::nullopt);
  EXPECT_EQ(util::enum_name(Platform::Windows), "windows");
}

TEST(Values, RendererSortAndNames) {
  std::vector<Renderer> list{Renderer::Opengl, Renderer::Cairo, Renderer::Opengl};
  EXPECT_EQ(renderer_names(list), (std::vector<std::string>{"opengl", "cairo", "opengl"}));
  std::stable_sort(list.begin(), list.end(), renderer_before_by_name);
  EXPECT_EQ(list, (std::vector<Renderer>{Renderer::Cairo, Renderer::Opengl, Renderer::Opengl}));
}

TEST(Values, FormattingIgnoresWidthAndAlignment) {
  // A width of 10 would normally pad `cairo` with five blanks; the formatter accepts the spec and
  // drops it.
  EXPECT_EQ(fmt::format("[{:>10}]", Renderer::Cairo), "[cairo]");
  EXPECT_EQ(fmt::format("[{:*<9}]", Platform::Linux), "[linux]");
}

}  // namespace
}  // namespace vesk::config
