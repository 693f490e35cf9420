from manim import *


class Updaters(MovingCameraScene):
    def construct(self):
        t = ValueTracker(0)
        d = always_redraw(lambda: Dot().move_to(RIGHT * t.get_value()))
        label = Text("x")
        label.add_updater(lambda m, dt: m.next_to(d, UP))
        self.add(d, label)
        self.play(t.animate.set_value(3), rate_func=linear)
        label.clear_updaters()
        self.camera.frame.save_state()
        self.play(self.camera.frame.animate.scale(0.5).move_to(d))
        self.play(Restore(self.camera.frame))
        f = lambda m: m.set_color(RED)
        self.play(ApplyFunction(f, label))
        self.remove(d)
        self.play(FadeOut(label))
