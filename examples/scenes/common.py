from manim import *


class TitledScene(Scene):
    """A base scene that shows a title before its own content."""

    title = "Untitled"

    def show_title(self):
        heading = Text(self.title).to_edge(UP)
        self.play(Write(heading))
        return heading
