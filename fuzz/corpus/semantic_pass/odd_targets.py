from manim import *


class Targets(Scene):
    def construct(self):
        for self.x in [Dot(), Square()]:
            self.add(self.x)
        g = VGroup(Dot(), Dot())
        for g[0] in [Circle()]:
            pass
        with open("f") as self.f, open("g") as (a, b):
            pass
        (self.a, *self.b) = [Dot(), Dot(), Dot()]
        [p, q] = Dot()
        a, b, c = (1, 2)
        a, *b, c = g
        *a, = g
        g[0:1] = [Star()]
        g[::2], g[1] = g[1], g[0]
        x: int = Dot()
        self.y: VGroup
        self.z: VGroup = VGroup(x)
        self.z += Dot()
        self.z[0] += Dot()
        g[0].points += 1
        del self.z[0], self.a
        del (p, q)
        del [x]
        self.play(FadeIn(self.y), FadeIn(self.b[0]), FadeIn(a[0]))
        self.remove(self.x)
        global GLOBAL
        GLOBAL = self
        GLOBAL.play(FadeOut(g))
        self.__class__ = Scene
        self.play = print
        self.play(FadeIn(g))
        self.add = None
        self.add(g)
        super(Targets, self).play(FadeIn(g))
        super(Scene, g).play()
        super().__init__(self)
        object.__setattr__(self, "mobjects", [])
