# MLC126: Family child is not a Mobject, or not a VMobject in a VGroup
from manim import *


def helper():
    return Square()


class Reports(Scene):
    def construct(self):
        square = Square()
        image = ImageMobject("photo.png")
        VGroup(Square(), ImageMobject("photo.png"))
        # expect: MLC126 13:26 Use `Group(...)` for `ImageMobject("photo.png")`: this child is a plain Mobject (not vectorized), and a `VGroup(...)` family accepts only VMobject instances.
        VGroup(square, image)
        # expect: MLC126 15:24 Use `Group(...)` for `image`: this child is a plain Mobject (not vectorized), and a `VGroup(...)` family accepts only VMobject instances.
        group = VGroup()
        group.add(3)
        # expect: MLC126 18:19 Remove `3` from this VMobject-family `.add()` call: only Mobject instances can join a Manim family, and this value is known not to be one.
        group.add("text")
        # expect: MLC126 20:19 Remove `"text"` from this VMobject-family `.add()` call: only Mobject instances can join a Manim family, and this value is known not to be one.
        Group(square, FadeIn(square))
        # expect: MLC126 22:23 Remove `FadeIn(square)` from this `Group(...)` call: only Mobject instances can join a Manim family, and this value is known not to be one.


class DoesNotReport(Scene):
    def construct(self):
        square = Square()
        group = VGroup()
        Group(Square(), ImageMobject("photo.png"))
        group.add(None)
        VGroup(helper())
        VGroup(undefined_name)
        # The scene's own add is no family call.
        self.add(3)
