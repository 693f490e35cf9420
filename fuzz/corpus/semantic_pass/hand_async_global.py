from manim import *

config.frame_rate = 30
COUNT = 3
shared = Square()


class G(Scene):
    counter = 0

    def construct(self):
        global COUNT
        COUNT += 1
        nonlocal_test = 1

        def inner():
            nonlocal nonlocal_test
            nonlocal_test += 1
            self.add(shared)
            return inner

        inner()()
        self.play(*map(FadeIn, [shared]))
        self.add_foreground_mobject(shared)
        self.bring_to_front(shared)
        x = shared if COUNT else None
        x.become(Circle())
        del x
        self.play(Wait(1))
        self.renderer.update_frame(self)
        self.play(shared.animate(run_time=2).rotate(PI))
