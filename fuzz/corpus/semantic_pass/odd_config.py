from manim import *
import manim

config.frame_rate = 0
config["frame_rate"] = -1
config.frame_rate = 1e308
manim.config.pixel_width = 2**63
config.pixel_height = -(2**63)
config.renderer = "opengl"
config.renderer = 7
config.quality = None
config = None
tempconfig({"frame_rate": 1e308})


class Cfg(Scene):
    def construct(self):
        global config
        with tempconfig({"frame_rate": float("nan"), "pixel_width": -1}):
            self.play(FadeIn(Dot()), run_time=2)
        self.camera.frame_rate = 0
        self.renderer.camera.pixel_width = 10**30
        self.wait(2)
        self.play(FadeIn(Text("x" * 10000)))
        self.play(Write(MathTex(*["x"] * 1000)))
