from manim import *
import numpy as np


class Comp(ThreeDScene):
    def construct(self):
        axes = ThreeDAxes()
        pts = [axes.c2p(x, x**2, 0) for x in np.linspace(-1, 1, 5)]
        dots = VGroup(*(Dot3D(p) for p in pts))
        self.set_camera_orientation(phi=75 * DEGREES, theta=30 * DEGREES)
        match len(pts):
            case 0:
                self.wait()
            case n if n > 3:
                self.play(Create(dots), run_time=n / 2)
            case _:
                pass
        self.begin_ambient_camera_rotation(rate=0.1)
        surface = Surface(lambda u, v: axes.c2p(u, v, u * v), u_range=[-1, 1], v_range=[-1, 1])
        self.add(axes, surface)
        self.wait(2)
        self.stop_ambient_camera_rotation()
        self.move_camera(phi=0)
        g = {k: Square() for k in "ab"}
        self.play(*[FadeIn(v) for v in g.values()])
        self.play(Succession(Write(MathTex("x")), Unwrite(Tex("y"))))
