from manim import *


def deco(f):
    def wrap(*a, **k):
        return f(*a, **k)
    return wrap


class Flow(Scene):
    @deco
    def helper(self, m):
        self.play(Create(m))

    @staticmethod
    def make():
        return Star()

    @classmethod
    def build(cls):
        return cls.make()

    @property
    def thing(self):
        return Circle()

    async def nope(self):
        await self.play(Wait())

    def construct(self):
        s = self.build()
        try:
            self.helper(s)
        except (ValueError, TypeError) as e:
            self.play(Write(Text(str(e))))
        else:
            self.add(self.thing)
        finally:
            self.wait()
        with open(__file__) as f, self.subtest():
            self.play(FadeIn(s))
        if (n := len(self.mobjects)) > 2:
            self.play(FadeOut(s), run_time=n)
        match s:
            case Square() | Circle():
                self.remove(s)
            case [a, *rest]:
                self.play(*rest)
            case {"k": v, **kw}:
                self.add(v)
            case Star(n=3) as st if st:
                self.play(Rotate(st))
            case _:
                raise RuntimeError
        for i in range(10):
            if i == 3:
                continue
            while i:
                i -= 1
                if i == 5:
                    break
            else:
                self.wait(i)
        assert s, "never"
        return
        self.play(FadeIn(s))
