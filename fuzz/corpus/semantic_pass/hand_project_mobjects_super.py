from manim import *


class Labeled(VGroup):
    def __init__(self, text, **kwargs):
        super().__init__(**kwargs)
        self.box = Square()
        self.label = Text(text)
        self.add(self.box, self.label)

    def highlight(self):
        self.box.set_color(YELLOW)
        return self


class Fancy(Labeled):
    def __init__(self, text, extra=None):
        super(Fancy, self).__init__(text)
        self.extra = extra or Dot()
        self.add(self.extra)

    def highlight(self):
        super().highlight()
        self.extra.scale(2)
        return self


class Nested(Scene):
    class Inner(VMobject):
        def __init__(self):
            super().__init__()
            self.set_points_as_corners([ORIGIN, RIGHT, UP])

    def construct(self):
        f = Fancy("a")
        g = Nested.Inner()
        self.add(f, g)
        self.play(f.animate.highlight())
        self.play(Transform(f.label, Text("b")))
        self.remove(f.extra)
        self.play(FadeOut(f), FadeOut(g))
