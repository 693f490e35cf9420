from manim import *


class Vals(Scene):
    def construct(self):
        self.wait(1e400 - 1e400)
        self.wait(10**400)
        self.wait(-0.0)
        self.wait(1j)
        self.wait("2")
        self.wait(b"x")
        self.wait(...)
        self.wait(None)
        self.wait(True)
        self.play(FadeIn(Dot()), run_time=-1e-320)
        self.play(FadeIn(Dot()), run_time=5e-324)
        self.play(FadeIn(Dot()), run_time=0x7fffffffffffffff)
        self.play(FadeIn(Dot()), run_time=0xffffffffffffffffffffffff)
        self.play(FadeIn(Dot(), run_time=1e308), run_time=1e308)
        self.play(Succession(*[Wait(1e308) for _ in range(3)]))
        self.play(AnimationGroup(Wait(1e308), Wait(1e308), lag_ratio=1e308))
        self.play(LaggedStart(*[FadeIn(Dot()) for _ in range(5)], lag_ratio=-1))
        for i in range(10**18):
            self.wait(i)
        for i in range(-5, 5, 0):
            self.wait(i)
        for i in range(2**63, 2**64):
            self.play(FadeIn(Dot()), run_time=i)
        self.wait(1_000_000 * 1_000_000 * 1_000_000 * 1_000_000)
        self.wait(2 ** -1074 / 2)
        self.wait(-(-9223372036854775807 - 1))
        self.wait(-9223372036854775808 // -1)
        self.wait(7 % 0)
        self.wait(7 // 0)
        self.wait(7 / 0)
        self.wait(0 ** -1)
        self.wait(int("9" * 5000))
        self.wait(1 << 64)
        self.wait(1 >> -1)
