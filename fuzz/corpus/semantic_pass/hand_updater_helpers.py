from manim import *


def follow(mob, target, buff=0.1):
    mob.add_updater(lambda m: m.next_to(target, UP, buff=buff))
    return mob


def spin(mob):
    def rot(m, dt):
        m.rotate(dt)
    mob.add_updater(rot)
    return rot


class UpdaterHelpers(Scene):
    def attach(self, m):
        self.add_updater(lambda dt: m.shift(RIGHT * dt))

    def construct(self):
        d = Dot()
        lab = follow(Text("d"), d)
        r = spin(Square())
        self.add(d, lab)
        self.attach(d)
        self.play(d.animate.shift(LEFT), run_time=2)
        lab.remove_updater(r)
        lab.suspend_updating()
        self.wait(0.5)
        lab.resume_updating()
        self.play(Rotate(d, PI), UpdateFromFunc(lab, lambda m: m.set_opacity(0.5)))
        self.play(UpdateFromAlphaFunc(d, lambda m, a: m.set_x(a)))
        d.clear_updaters()
        self.wait()
