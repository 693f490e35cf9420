from manim import *


def outside(self):
    self.play(FadeIn(Dot()))


class A(Scene):
    construct = outside


class B(Scene):
    construct = lambda self: self.play(FadeIn(Square()))


class C(Scene):
    construct = 5


class D(Scene):
    def construct(*self):
        self[0].play(FadeIn(Dot()))


class E(Scene):
    def construct():
        pass


class F(Scene):
    def construct(self, *args, extra=Dot(), **kw):
        self.add(extra)
        self = Dot()
        self.play(FadeIn(self))
        del self
        self.wait()


class G(Scene):
    @property
    def construct(self):
        return 1


class H(Scene):
    def construct(self):
        yield self.play(FadeIn(Dot()))
        yield from self.setup()

    def setup(self):
        self.construct()


class I(Scene):
    async def construct(self):
        async for x in self:
            await self.play(x)
        async with self as s:
            s.wait()
