from manim import *


class Base(Scene):
    def construct(self):
        self.setup_objects()
        self.animate_objects()

    def setup_objects(self):
        self.shapes = VGroup(*[Circle() for _ in range(3)]).arrange(RIGHT)
        self.add(self.shapes)

    def animate_objects(self):
        self.play(LaggedStart(*[s.animate.shift(UP) for s in self.shapes]))


class Child(Base):
    def animate_objects(self):
        super().animate_objects()
        a, b, *rest = self.shapes
        with self.voiceover(text="hi") if hasattr(self, "voiceover") else open("x") as v:
            self.play(Transform(a, b))
        try:
            self.play(ReplacementTransform(b, a))
        except Exception:
            raise
        finally:
            self.wait()


class Diamond(Child, ThreeDScene):
    pass
