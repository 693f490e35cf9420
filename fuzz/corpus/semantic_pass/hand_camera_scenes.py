from manim import *


class Cam(MovingCameraScene):
    def setup(self):
        MovingCameraScene.setup(self)
        self.frame = self.camera.frame

    def construct(self):
        self.play(self.frame.animate.set(width=4).move_to(UP))
        self.frame.save_state()
        self.play(Restore(self.frame))
        self.add_fixed_in_frame_mobjects(Dot())


class Zoom(ZoomedScene):
    def construct(self):
        self.activate_zooming(animate=True)
        self.play(self.zoomed_camera.frame.animate.shift(UP))
        self.play(self.get_zoomed_display_pop_out_animation(), rate_func=lambda t: 1 - t)


class Three(ThreeDScene):
    def construct(self):
        t = Text("fixed")
        self.add_fixed_in_frame_mobjects(t)
        self.add_fixed_orientation_mobjects(Dot3D())
        self.move_camera(phi=PI / 3, added_anims=[FadeIn(Sphere())])
        self.remove_fixed_in_frame_mobjects(t)
        self.set_to_default_angled_camera_orientation()
        self.add_foreground_mobjects(t, Dot())
        self.remove_foreground_mobjects(t)
        self.bring_to_back(t)
        self.play(FadeOut(t))


class Vec(VectorScene, LinearTransformationScene):
    def construct(self):
        self.add_vector([1, 2])
        self.apply_matrix([[1, 1], [0, 1]])
        self.wait()
