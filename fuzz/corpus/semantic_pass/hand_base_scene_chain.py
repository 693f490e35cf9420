from manim import *


class Setup(Scene):
    def setup(self):
        super().setup()
        self.title = Title("T")
        self.add(self.title)

    def tear_down(self):
        self.remove(self.title)
        super().tear_down()


class Mid(Setup, MovingCameraScene):
    def __init__(self, **kwargs):
        super().__init__(**kwargs)
        self.n = 2

    def show(self, *mobs, rt=1):
        for m in mobs:
            self.play(GrowFromCenter(m), run_time=rt)
        return mobs


class Leaf(Mid):
    def construct(self):
        a, b = self.show(Square(), Circle(), rt=self.n)
        self.play(self.camera.frame.animate.set(width=a.width * 3))
        self.play(Swap(a, b), CyclicReplace(a, b))
        super().construct()


class Broken(Undefined, Leaf):
    def construct(self):
        Leaf.construct(self)
        Scene.__init__(self)


class Loop(Loop):
    pass
