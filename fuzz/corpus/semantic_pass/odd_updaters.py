from manim import *


class Upd(Scene):
    def construct(self):
        d = Dot()

        def selfremove(m):
            m.remove_updater(selfremove)
            m.add_updater(selfremove)
            self.add(m)
            self.play(FadeIn(m))

        d.add_updater(selfremove)
        d.add_updater(d.add_updater)
        d.add_updater(lambda m, dt=Dot(): self.add(dt))
        d.add_updater(lambda *a, **k: a)
        d.add_updater(lambda: None)
        d.add_updater(lambda m, dt, extra: None)
        d.add_updater(print)
        d.add_updater(None)
        d.add_updater(Upd.construct)
        d.add_updater(self.construct)
        fs = [lambda m, i=i: m.shift(i * UP) for i in range(3)]
        for f in fs:
            d.add_updater(f, index=0, call_updater=True)
        self.add_updater(lambda dt: self.add_updater(lambda dt2: d.shift(UP * dt2)))
        self.add(d)
        self.wait(frozen_frame=False)
        always(d.shift, UP)
        f_always(d.move_to, lambda: ORIGIN)
        turn_animation_into_updater(FadeIn(d))
        cycle_animation(Rotate(d))
        self.play(UpdateFromFunc(d, selfremove))
        d.remove_updater(fs[0])
        d.clear_updaters(recursive=True)
        self.wait()
