from manim import *

SHAPES = []
current = None


def register(m):
    global current
    current = m
    SHAPES.append(m)
    return m


class Globals(Scene):
    count = 0

    def construct(self):
        global current
        total = 0

        def bump(m):
            nonlocal total
            total += 1
            register(m)
            return m

        for k in range(3):
            bump(Square(side_length=k + 1))
        self.add(*SHAPES, current)
        [self.play(FadeIn(x)) for x in SHAPES if (y := x) is not None]
        self.play(*map(lambda m: m.animate.shift(UP * total), SHAPES))
        Globals.count += 1
        type(self).count = total
        current = None
        self.play(FadeOut(y))
        lst = [lambda: self.play(Create(m)) for m in SHAPES]
        for f in lst:
            f()
        gen = (self.wait(t) for t in range(2))
        list(gen)
        del SHAPES[0]
        x = y = z = Dot()
        x, (y, z) = z, (x, y)
        self.add(x, y, z)
        self.wait(total or 1)
