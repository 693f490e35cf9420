from manim import *


def make_row(n):
    group = VGroup()
    for i in range(n):
        group.add(Square().shift(i * RIGHT))
    return group


def recurse(scene, depth):
    if depth <= 0:
        return Circle()
    c = recurse(scene, depth - 1)
    scene.add(c)
    return c


class Helpers(Scene):
    def setup(self):
        self.dot = Dot()

    def construct(self):
        row = make_row(3)
        self.play(Create(row))
        c = recurse(self, 4)
        for k in range(5):
            if k % 2:
                self.play(row.animate.shift(UP).scale(0.5), run_time=k)
            elif k == 2:
                self.wait()
            else:
                self.remove(row)
        while True:
            self.play(FadeIn(c))
            break
        else:
            self.add(self.dot)
        self.wait(1)
