from manim import *

Base = Scene


class Base(Base):
    def construct(self):
        self.play(FadeIn(Dot()))


class Cyc1(Cyc2):
    pass


class Cyc2(Cyc1):
    def construct(self):
        super().construct()


class Self(Self):
    pass


class M(type):
    pass


@dataclass
class Meta(Scene, metaclass=M, flag=True):
    x: int = 1

    def construct(self):
        class Local(VGroup):
            def __init__(self):
                super().__init__(Dot())
                self.play = 1

        class LocalScene(Scene):
            def construct(inner):
                inner.play(FadeIn(Local()))
                self.play(FadeIn(Local()))

        LocalScene().construct()
        self.play(FadeIn(Local()))


class Dup(Scene, Scene):
    pass


class Mixed(VGroup, Scene):
    def construct(self):
        self.add(self)
        self.play(FadeIn(self))


class Twice(Scene):
    def construct(self):
        self.wait()

    def construct(self):
        self.wait(2)


class Mob(Mobject):
    def __init__(self):
        super().__init__()
        self.add(self)
        self.submobjects.append(self)

    def construct(self):
        self.play()


class UsesMob(Scene):
    def construct(self):
        m = Mob()
        m.add(m)
        self.add(m, m, m)
        self.play(m.animate.shift(UP), Transform(m, m))
        m.become(m)
        self.play(ReplacementTransform(m, m))
