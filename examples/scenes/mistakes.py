from manim import *


class EmptyPlay(Scene):
    def construct(self):
        dot = Dot()
        self.add(dot)
        # Scene.play needs at least one animation.
        self.play()
        # A negative duration is refused at render time.
        self.wait(-1)


class OldStyleAnimation(Scene):
    def construct(self):
        square = Square()
        self.add(square)
        # Passing a bound method was the pre-0.6 API.
        self.play(square.shift, UP)
        # ApplyMethod wants the bound method, not its result.
        self.play(ApplyMethod(square.shift(UP)))


class BadStyles(Scene):
    def construct(self):
        label = Text("hello", font_size=0)
        box = Square(fill_opacity=1.5)
        self.add(label, box)
        self.play(FadeIn(label), lag_ratio=0.5)
