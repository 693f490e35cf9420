from manim import *


class Blink(Animation):
    def __init__(self, mobject, times=3, **kwargs):
        self.times = times
        super().__init__(mobject, run_time=times, **kwargs)

    def begin(self):
        super().begin()
        self.mobject.save_state()

    def interpolate_mobject(self, alpha):
        self.mobject.set_opacity(alpha)

    def interpolate_submobject(self, sub, start, alpha):
        sub.shift(UP * alpha)

    def finish(self):
        self.mobject.restore()
        super().finish()

    def clean_up_from_scene(self, scene):
        super().clean_up_from_scene(scene)
        scene.remove(self.mobject)
        scene.add(Dot())


class Grow(Transform):
    def __init__(self, m, **kw):
        super().__init__(m, m.copy().scale(2), **kw)


class Custom(Scene):
    def construct(self):
        d = Dot()
        self.play(Blink(d, times=2))
        self.play(Blink(d), Grow(d), run_time=4)
        self.play(Wait(3), Wait(run_time=2, stop_condition=lambda: True))
        self.wait_until(lambda: d.get_x() > 1, max_time=5)
        self.wait(stop_condition=lambda: False, frozen_frame=True)
        self.always_update_mobjects = True
        self.play(Grow(d), rate_func=smooth)
        b = Blink(d)
        b.begin()
        b.interpolate(0.5)
        b.finish()
        self.play(b)
        self.play(b)
