#!/usr/bin/env python3
"""Generates the two embedded Manim knowledge profiles.

    scripts/gen_profiles.py           write src/knowledge/data/*.json
    scripts/gen_profiles.py --check   fail when the committed files differ from the generated ones

The curated tables below are the single source of the documents. Output: UTF-8 JSON, two-space
indent, CRLF line ends, symbols in ascending key order, `effects` members in alphabetical order.
Python 3 standard library only.
"""

import json
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DATA = ROOT / "src" / "knowledge" / "data"

BASE_NAME = "upstream_0_20"
OVERLAY_NAME = "local_0_20_1_4d25c031"
MANIM_VERSION = ">=0.20,<0.21"
# Fingerprints of the curated sources; only their form is ever checked.
BASE_DIGEST = "sha256:0e6c1a4f9b27d3586e1f0c2b7a94d8e53c61f2a0b9d47e8c15a3f6b2d09e7c41"
OVERLAY_DIGEST = "sha256:4d25c0317f8e2b9a6c14d05e3f7a8b6c2d91e0f4a3b57c68d2e19f0a4b6c3d85"

# ---------------------------------------------------------------------------------------------
# Symbol keys of the base profile, by kind: (module or class, [names]).

KINDS = {
    "scene": [
        ("manim.scene.moving_camera_scene", ["MovingCameraScene"]),
        ("manim.scene.scene", ["Scene"]),
        ("manim.scene.three_d_scene", ["ThreeDScene"]),
    ],
    "mobject": [
        ("manim.mobject.mobject", ["Group", "Mobject"]),
        ("manim.mobject.opengl.opengl_surface",
         ["OpenGLSurface", "OpenGLSurfaceGroup", "OpenGLTexturedSurface"]),
        ("manim.mobject.types.image_mobject", ["AbstractImageMobject", "ImageMobject"]),
        ("manim.mobject.value_tracker", ["ValueTracker"]),
        ("manim.renderer.shader", ["FullScreenQuad", "Mesh", "Object3D"]),
    ],
    "vmobject": [
        ("manim.animation.changing", ["TracedPath"]),
        ("manim.mobject.frame", ["FullScreenRectangle", "ScreenRectangle"]),
        ("manim.mobject.geometry.arc", ["Arc", "Circle", "Dot", "TipableVMobject"]),
        ("manim.mobject.geometry.line", ["Arrow", "Line"]),
        ("manim.mobject.geometry.polygram", ["Polygon", "Polygram", "Rectangle", "Square"]),
        ("manim.mobject.graph", ["GenericGraph", "Graph"]),
        ("manim.mobject.graphing.coordinate_systems", ["Axes", "NumberPlane"]),
        ("manim.mobject.graphing.functions", ["ParametricFunction"]),
        ("manim.mobject.opengl.opengl_three_dimensions", ["OpenGLSurfaceMesh"]),
        ("manim.mobject.svg.svg_mobject", ["SVGMobject"]),
        ("manim.mobject.text.numbers", ["DecimalNumber"]),
        ("manim.mobject.text.tex_mobject", ["MathTex", "SingleStringMathTex", "Tex"]),
        ("manim.mobject.text.text_mobject", ["MarkupText", "Text"]),
        ("manim.mobject.three_d.three_dimensions", ["Surface"]),
        ("manim.mobject.types.vectorized_mobject", ["VGroup", "VMobject"]),
    ],
    "animation": [
        ("manim.animation.animation", ["Animation", "Wait"]),
        ("manim.animation.composition", ["AnimationGroup", "LaggedStart", "Succession"]),
        ("manim.animation.creation",
         ["Create", "DrawBorderThenFill", "ShowPartial", "Uncreate", "Unwrite", "Write"]),
        ("manim.animation.fading", ["FadeIn", "FadeOut"]),
        ("manim.animation.growing", ["GrowFromCenter", "GrowFromPoint"]),
        ("manim.animation.rotation", ["Rotate"]),
        ("manim.animation.transform",
         ["ApplyComplexFunction", "ApplyFunction", "ApplyMatrix", "ApplyMethod",
          "ApplyPointwiseFunction", "ApplyPointwiseFunctionToCenter", "ClockwiseTransform",
          "CounterclockwiseTransform", "CyclicReplace", "FadeToColor", "FadeTransform",
          "FadeTransformPieces", "MoveToTarget", "ReplacementTransform", "Restore", "ScaleInPlace",
          "ShrinkToCenter", "Swap", "Transform", "TransformFromCopy"]),
        ("manim.animation.transform_matching_parts",
         ["TransformMatchingAbstractBase", "TransformMatchingShapes", "TransformMatchingTex"]),
        ("manim.animation.updaters.update", ["UpdateFromAlphaFunc", "UpdateFromFunc"]),
    ],
    "camera": [
        ("manim.camera.moving_camera", ["MovingCamera"]),
        ("manim.camera.three_d_camera", ["ThreeDCamera"]),
    ],
    "function": [
        ("manim.animation.updaters.mobject_update_utils",
         ["always_redraw", "always_rotate", "always_shift", "cycle_animation",
          "turn_animation_into_updater"]),
        ("manim.mobject.mobject", ["override_animate"]),
        ("manim.mobject.text.text_mobject", ["register_font"]),
        ("manim.utils.bezier",
         ["bezier", "bezier_remap", "get_smooth_cubic_bezier_handle_points", "integer_interpolate",
          "interpolate", "inverse_interpolate", "is_closed", "match_interpolate", "mid",
          "partial_bezier_points", "point_lies_on_bezier",
          "proportions_along_bezier_curve_for_point", "split_bezier", "subdivide_bezier"]),
        ("manim.utils.color.core",
         ["average_color", "color_gradient", "color_to_int_rgb", "color_to_int_rgba",
          "color_to_rgb", "color_to_rgba", "get_shaded_rgb", "hex_to_rgb", "interpolate_color",
          "invert_color", "random_bright_color", "random_color", "rgb_to_color", "rgb_to_hex",
          "rgba_to_color"]),
    ],
    "method": [
        ("manim.mobject.graph.GenericGraph",
         ["add_edges", "add_vertices", "remove_edges", "remove_vertices"]),
        ("manim.mobject.graphing.coordinate_systems.Axes", ["plot"]),
        ("manim.mobject.mobject.Mobject",
         ["add", "add_updater", "become", "clear_updaters", "copy", "family_members_with_points",
          "generate_target", "get_all_points", "get_family", "move_to", "next_to", "remove",
          "remove_updater", "restore", "rotate", "save_state", "scale", "set_color",
          "set_z_index", "shift", "to_edge"]),
        ("manim.mobject.types.vectorized_mobject.VMobject",
         ["get_arc_length", "insert_n_curves", "set_fill", "set_opacity", "set_stroke"]),
        ("manim.mobject.value_tracker.ValueTracker", ["get_value", "increment_value", "set_value"]),
        ("manim.scene.scene.Scene",
         ["add", "add_foreground_mobject", "add_foreground_mobjects", "add_updater",
          "bring_to_back", "bring_to_front", "clear", "pause", "play", "remove",
          "remove_foreground_mobject", "remove_foreground_mobjects", "remove_updater", "replace",
          "wait"]),
        ("manim.scene.three_d_scene.ThreeDScene",
         ["add_fixed_in_frame_mobjects", "add_fixed_orientation_mobjects",
          "begin_ambient_camera_rotation", "move_camera", "remove_fixed_in_frame_mobjects",
          "remove_fixed_orientation_mobjects", "set_camera_orientation",
          "stop_ambient_camera_rotation"]),
    ],
    "constant": [
        ("manim.constants",
         ["BOLD", "BOOK", "CHOOSE_NUMBER_MESSAGE", "CONTEXT_SETTINGS", "CTRL_VALUE", "CapStyleType",
          "DEFAULT_ARROW_TIP_LENGTH", "DEFAULT_DASH_LENGTH", "DEFAULT_DOT_RADIUS",
          "DEFAULT_FONT_SIZE", "DEFAULT_MOBJECT_TO_EDGE_BUFFER",
          "DEFAULT_MOBJECT_TO_MOBJECT_BUFFER", "DEFAULT_POINTWISE_FUNCTION_RUN_TIME",
          "DEFAULT_POINT_DENSITY_1D", "DEFAULT_POINT_DENSITY_2D", "DEFAULT_QUALITY",
          "DEFAULT_SMALL_DOT_RADIUS", "DEFAULT_STROKE_WIDTH", "DEFAULT_WAIT_TIME", "DEGREES", "DL",
          "DOWN", "DR", "EPILOG", "HEAVY", "IN", "INVALID_NUMBER_MESSAGE", "ITALIC", "LARGE_BUFF",
          "LEFT", "LIGHT", "LineJointType", "MEDIUM", "MED_LARGE_BUFF", "MED_SMALL_BUFF", "NORMAL",
          "NO_SCENE_MESSAGE", "OBLIQUE", "ORIGIN", "OUT", "PI", "QUALITIES",
          "RESAMPLING_ALGORITHMS", "RIGHT", "RendererType", "SCALE_FACTOR_PER_FONT_POINT",
          "SCENE_NOT_FOUND_MESSAGE", "SEMIBOLD", "SEMILIGHT", "SHIFT_VALUE", "SMALL_BUFF",
          "START_X", "START_Y", "TAU", "THIN", "UL", "ULTRABOLD", "ULTRAHEAVY", "ULTRALIGHT", "UP",
          "UR", "X_AXIS", "Y_AXIS", "Z_AXIS"]),
        ("manim.utils.color.core",
         ["HSV", "ManimColor", "ParsableManimColor", "RGBA", "RandomColorGenerator"]),
        ("manim.utils.color.manim_colors",
         ["BLACK", "BLUE", "BLUE_A", "BLUE_B", "BLUE_C", "BLUE_D", "BLUE_E", "DARKER_GRAY",
          "DARKER_GREY", "DARK_BLUE", "DARK_BROWN", "DARK_GRAY", "DARK_GREY", "GOLD", "GOLD_A",
          "GOLD_B", "GOLD_C", "GOLD_D", "GOLD_E", "GRAY", "GRAY_A", "GRAY_B", "GRAY_BROWN",
          "GRAY_C", "GRAY_D", "GRAY_E", "GREEN", "GREEN_A", "GREEN_B", "GREEN_C", "GREEN_D",
          "GREEN_E", "GREY", "GREY_A", "GREY_B", "GREY_BROWN", "GREY_C", "GREY_D", "GREY_E",
          "LIGHTER_GRAY", "LIGHTER_GREY", "LIGHT_BROWN", "LIGHT_GRAY", "LIGHT_GREY", "LIGHT_PINK",
          "LOGO_BLACK", "LOGO_BLUE", "LOGO_GREEN", "LOGO_RED", "LOGO_WHITE", "MAROON", "MAROON_A",
          "MAROON_B", "MAROON_C", "MAROON_D", "MAROON_E", "ORANGE", "PINK", "PURE_BLUE",
          "PURE_CYAN", "PURE_GREEN", "PURE_MAGENTA", "PURE_RED", "PURE_YELLOW", "PURPLE",
          "PURPLE_A", "PURPLE_B", "PURPLE_C", "PURPLE_D", "PURPLE_E", "RED", "RED_A", "RED_B",
          "RED_C", "RED_D", "RED_E", "TEAL", "TEAL_A", "TEAL_B", "TEAL_C", "TEAL_D", "TEAL_E",
          "WHITE", "YELLOW", "YELLOW_A", "YELLOW_B", "YELLOW_C", "YELLOW_D", "YELLOW_E"]),
    ],
}

KIND_COUNTS = {"scene": 3, "mobject": 11, "vmobject": 29, "animation": 41, "camera": 2,
               "function": 36, "method": 57, "constant": 158}

# ---------------------------------------------------------------------------------------------
# Curated facts of the base profile.

A = "manim.animation."
M = "manim.mobject."
S = "manim.scene."

# Base class -> the symbols whose `bases` is exactly that one name.
SINGLE_BASES = {
    A + "animation.Animation": [
        A + "animation.Wait", A + "composition.AnimationGroup", A + "creation.DrawBorderThenFill",
        A + "creation.ShowPartial", A + "transform.Transform", A + "updaters.update.UpdateFromFunc"],
    A + "composition.AnimationGroup": [
        A + "composition.LaggedStart", A + "composition.Succession",
        A + "transform_matching_parts.TransformMatchingAbstractBase"],
    A + "creation.Create": [A + "creation.Uncreate"],
    A + "creation.DrawBorderThenFill": [A + "creation.Write"],
    A + "creation.ShowPartial": [A + "creation.Create"],
    A + "creation.Write": [A + "creation.Unwrite"],
    A + "growing.GrowFromPoint": [A + "growing.GrowFromCenter"],
    A + "transform.ApplyMethod": [
        A + "transform.ApplyComplexFunction", A + "transform.ApplyPointwiseFunction",
        A + "transform.FadeToColor", A + "transform.Restore", A + "transform.ScaleInPlace"],
    A + "transform.ApplyPointwiseFunction": [
        A + "transform.ApplyMatrix", A + "transform.ApplyPointwiseFunctionToCenter"],
    A + "transform.CyclicReplace": [A + "transform.Swap"],
    A + "transform.FadeTransform": [A + "transform.FadeTransformPieces"],
    A + "transform.ScaleInPlace": [A + "transform.ShrinkToCenter"],
    A + "transform.Transform": [
        A + "fading.FadeIn", A + "fading.FadeOut", A + "growing.GrowFromPoint",
        A + "rotation.Rotate", A + "transform.ApplyFunction", A + "transform.ApplyMethod",
        A + "transform.ClockwiseTransform", A + "transform.CounterclockwiseTransform",
        A + "transform.MoveToTarget", A + "transform.ReplacementTransform"],
    A + "transform_matching_parts.TransformMatchingAbstractBase": [
        A + "transform_matching_parts.TransformMatchingShapes",
        A + "transform_matching_parts.TransformMatchingTex"],
    A + "updaters.update.UpdateFromFunc": [A + "updaters.update.UpdateFromAlphaFunc"],
    M + "frame.ScreenRectangle": [M + "frame.FullScreenRectangle"],
    M + "geometry.arc.Arc": [M + "geometry.arc.Circle"],
    M + "geometry.arc.Circle": [M + "geometry.arc.Dot"],
    M + "geometry.arc.TipableVMobject": [M + "geometry.arc.Arc", M + "geometry.line.Line"],
    M + "geometry.line.Line": [M + "geometry.line.Arrow"],
    M + "geometry.polygram.Polygon": [M + "geometry.polygram.Rectangle"],
    M + "geometry.polygram.Polygram": [M + "geometry.polygram.Polygon"],
    M + "geometry.polygram.Rectangle": [M + "frame.ScreenRectangle", M + "geometry.polygram.Square"],
    M + "graph.GenericGraph": [M + "graph.Graph"],
    M + "graphing.coordinate_systems.Axes": [M + "graphing.coordinate_systems.NumberPlane"],
    M + "mobject.Mobject": [
        M + "mobject.Group", M + "types.image_mobject.AbstractImageMobject",
        M + "types.vectorized_mobject.VMobject", M + "value_tracker.ValueTracker"],
    M + "opengl.opengl_mobject.OpenGLMobject": [M + "opengl.opengl_surface.OpenGLSurface"],
    M + "opengl.opengl_surface.OpenGLSurface": [
        M + "opengl.opengl_surface.OpenGLSurfaceGroup",
        M + "opengl.opengl_surface.OpenGLTexturedSurface"],
    M + "opengl.opengl_vectorized_mobject.OpenGLVGroup": [
        M + "opengl.opengl_three_dimensions.OpenGLSurfaceMesh"],
    M + "svg.svg_mobject.SVGMobject": [
        M + "text.tex_mobject.SingleStringMathTex", M + "text.text_mobject.MarkupText",
        M + "text.text_mobject.Text"],
    M + "text.tex_mobject.MathTex": [M + "text.tex_mobject.Tex"],
    M + "text.tex_mobject.SingleStringMathTex": [M + "text.tex_mobject.MathTex"],
    M + "types.image_mobject.AbstractImageMobject": [M + "types.image_mobject.ImageMobject"],
    M + "types.vectorized_mobject.VGroup": [M + "three_d.three_dimensions.Surface"],
    M + "types.vectorized_mobject.VMobject": [
        A + "changing.TracedPath", M + "geometry.arc.TipableVMobject",
        M + "geometry.polygram.Polygram", M + "graph.GenericGraph",
        M + "graphing.functions.ParametricFunction", M + "svg.svg_mobject.SVGMobject",
        M + "text.numbers.DecimalNumber", M + "types.vectorized_mobject.VGroup"],
    "manim.renderer.shader.Mesh": ["manim.renderer.shader.FullScreenQuad"],
    "manim.renderer.shader.Object3D": ["manim.renderer.shader.Mesh"],
    S + "scene.Scene": [S + "moving_camera_scene.MovingCameraScene", S + "three_d_scene.ThreeDScene"],
}

MULTI_BASES = {
    M + "graphing.coordinate_systems.Axes": [
        M + "types.vectorized_mobject.VGroup", M + "graphing.coordinate_systems.CoordinateSystem"],
}

MOB = M + "mobject.Mobject."
VMOB = M + "types.vectorized_mobject.VMobject."
VT = M + "value_tracker.ValueTracker."
SC = S + "scene.Scene."
TDS = S + "three_d_scene.ThreeDScene."

RETURNS_SELF_TRUE = [
    MOB + "add", MOB + "add_updater", MOB + "become", MOB + "clear_updaters", MOB + "move_to",
    MOB + "next_to", MOB + "remove", MOB + "remove_updater", MOB + "restore", MOB + "rotate",
    MOB + "save_state", MOB + "scale", MOB + "set_color", MOB + "set_z_index", MOB + "shift",
    MOB + "to_edge", VMOB + "insert_n_curves", VMOB + "set_fill", VMOB + "set_opacity",
    VMOB + "set_stroke", VT + "increment_value", VT + "set_value", SC + "add",
    SC + "add_foreground_mobject", SC + "add_foreground_mobjects", SC + "bring_to_back",
    SC + "bring_to_front", SC + "clear", SC + "remove", SC + "remove_foreground_mobject",
    SC + "remove_foreground_mobjects",
]

RETURNS_SELF_FALSE = [
    M + "graphing.coordinate_systems.Axes.plot", MOB + "copy", MOB + "family_members_with_points",
    MOB + "generate_target", MOB + "get_all_points", MOB + "get_family", VMOB + "get_arc_length",
    VT + "get_value", SC + "add_updater", SC + "pause", SC + "play", SC + "remove_updater",
    SC + "replace", SC + "wait", TDS + "add_fixed_in_frame_mobjects",
    TDS + "add_fixed_orientation_mobjects", TDS + "begin_ambient_camera_rotation",
    TDS + "move_camera", TDS + "remove_fixed_in_frame_mobjects",
    TDS + "remove_fixed_orientation_mobjects", TDS + "set_camera_orientation",
    TDS + "stop_ambient_camera_rotation",
]

ACCEPTS_VMOBJECT = [
    A + "creation.Create", A + "creation.DrawBorderThenFill", A + "creation.ShowPartial",
    A + "creation.Uncreate", A + "creation.Unwrite", A + "creation.Write",
]

ACCEPTS_MOBJECT = [
    A + "animation.Animation", A + "fading.FadeIn", A + "fading.FadeOut",
    A + "growing.GrowFromCenter", A + "growing.GrowFromPoint", A + "rotation.Rotate",
    A + "transform.ApplyFunction", A + "transform.MoveToTarget", A + "transform.ReplacementTransform",
    A + "transform.Restore", A + "transform.Transform",
    A + "transform_matching_parts.TransformMatchingShapes",
    A + "transform_matching_parts.TransformMatchingTex", A + "updaters.update.UpdateFromAlphaFunc",
    A + "updaters.update.UpdateFromFunc",
]

# Effects, each member as curated; the file lists them in alphabetical order.
EFFECTS = {
    A + "animation.Animation": {"introducer": False, "remover": False, "suspends_updaters": True},
    A + "animation.Wait": {"introducer": False, "remover": False},
    A + "changing.TracedPath": {"per_frame_callback": True, "registers_updater": True},
    A + "creation.Create": {"introducer": True, "remover": False, "suspends_updaters": True},
    A + "creation.DrawBorderThenFill": {"introducer": True, "remover": False},
    A + "creation.Uncreate": {"introducer": False, "remover": True, "suspends_updaters": True},
    A + "creation.Unwrite": {"introducer": False, "remover": True},
    A + "creation.Write": {"introducer": True, "remover": False},
    A + "fading.FadeIn": {"introducer": True, "remover": False},
    A + "fading.FadeOut": {"introducer": False, "remover": True},
    A + "growing.GrowFromCenter": {"introducer": True, "remover": False},
    A + "growing.GrowFromPoint": {"introducer": True, "remover": False},
    A + "transform.MoveToTarget": {"requires_target": True},
    A + "transform.ReplacementTransform": {"replacement": True, "suspends_updaters": True},
    A + "transform.Restore": {"requires_saved_state": True},
    A + "transform.Transform": {"replacement": False, "suspends_updaters": True},
    A + "transform_matching_parts.TransformMatchingAbstractBase": {"replacement": True},
    A + "transform_matching_parts.TransformMatchingShapes": {"replacement": True},
    A + "transform_matching_parts.TransformMatchingTex": {"replacement": True},
    A + "updaters.mobject_update_utils.always_redraw":
        {"per_frame_callback": True, "registers_updater": True},
    A + "updaters.mobject_update_utils.always_rotate": {"registers_updater": True},
    A + "updaters.mobject_update_utils.always_shift": {"registers_updater": True},
    A + "updaters.mobject_update_utils.cycle_animation": {"registers_updater": True},
    A + "updaters.mobject_update_utils.turn_animation_into_updater": {"registers_updater": True},
    TDS + "begin_ambient_camera_rotation": {"registers_updater": True},
    A + "updaters.update.UpdateFromAlphaFunc":
        {"per_frame_callback": True, "suspends_updaters": False},
    A + "updaters.update.UpdateFromFunc": {"per_frame_callback": True, "suspends_updaters": False},
    M + "graph.GenericGraph.add_edges": {"animate_override": True},
    M + "graph.GenericGraph.add_vertices": {"animate_override": True},
    M + "graph.GenericGraph.remove_edges": {"animate_override": True},
    M + "graph.GenericGraph.remove_vertices": {"animate_override": True},
    MOB + "add_updater": {"per_frame_callback": True, "registers_updater": True},
    MOB + "clear_updaters": {"removes_updater": True},
    MOB + "generate_target": {"generates_target": True},
    MOB + "remove_updater": {"removes_updater": True},
    MOB + "restore": {"requires_saved_state": True},
    MOB + "save_state": {"saves_state": True},
    SC + "add": {"reorders_existing_to_front": True, "scene_membership": "add"},
    SC + "add_foreground_mobject": {"auto_adds": True, "scene_membership": "add_foreground"},
    SC + "add_foreground_mobjects": {"auto_adds": True, "scene_membership": "add_foreground"},
    SC + "add_updater": {"per_frame_callback": True, "registers_updater": True,
                         "scene_membership": "register_scene_updater"},
    SC + "bring_to_back": {"scene_membership": "reorder_to_back"},
    SC + "bring_to_front": {"reorders_existing_to_front": True,
                            "scene_membership": "reorder_to_front"},
    SC + "clear": {"scene_membership": "clear"},
    SC + "pause": {"scene_membership": "wait"},
    SC + "play": {"auto_adds": True, "scene_membership": "play"},
    SC + "remove": {"scene_membership": "remove"},
    SC + "remove_foreground_mobject": {"scene_membership": "remove_foreground"},
    SC + "remove_foreground_mobjects": {"scene_membership": "remove_foreground"},
    SC + "remove_updater": {"removes_updater": True, "scene_membership": "remove_scene_updater"},
    SC + "replace": {"scene_membership": "replace"},
    SC + "wait": {"scene_membership": "wait"},
    TDS + "add_fixed_in_frame_mobjects": {"auto_adds": True,
                                          "scene_membership": "add_fixed_in_frame"},
    TDS + "add_fixed_orientation_mobjects": {"auto_adds": True,
                                             "scene_membership": "add_fixed_orientation"},
    TDS + "remove_fixed_in_frame_mobjects": {"renderer_divergent_membership": True,
                                             "scene_membership": "remove_fixed_in_frame"},
    TDS + "remove_fixed_orientation_mobjects": {"renderer_divergent_membership": True,
                                                "scene_membership": "remove_fixed_orientation"},
}

VAR_ARGS = "*"  # marks a signature with accepts_var_args true
# Signatures: a list of parameter names ("!" suffix: required), or VAR_ARGS.
SIGNATURES = {
    A + "animation.Wait": ["run_time", "stop_condition", "frozen_frame"],
    M + "graphing.coordinate_systems.Axes.plot":
        ["function!", "x_range", "use_vectorized", "colorscale", "colorscale_axis"],
    M + "graphing.functions.ParametricFunction":
        ["function!", "t_range", "scaling", "dt", "discontinuities", "use_smoothing",
         "use_vectorized"],
    MOB + "add": VAR_ARGS,
    MOB + "add_updater": ["update_function!", "index", "call_updater"],
    MOB + "get_family": ["recurse"],
    MOB + "remove": VAR_ARGS,
    VMOB + "get_arc_length": ["sample_points_per_curve"],
    VMOB + "insert_n_curves": ["n!"],
    SC + "add": VAR_ARGS,
    SC + "add_foreground_mobjects": VAR_ARGS,
    SC + "add_updater": ["func!"],
    SC + "play": VAR_ARGS,
    SC + "remove": VAR_ARGS,
    SC + "remove_foreground_mobjects": VAR_ARGS,
    SC + "wait": ["duration", "stop_condition", "frozen_frame"],
    TDS + "add_fixed_in_frame_mobjects": VAR_ARGS,
    TDS + "add_fixed_orientation_mobjects": VAR_ARGS,
}

MESH_NOTE = ("An OpenGL-only mesh: the Cairo camera cannot display it once it is in a scene; "
             "constructing it works under either renderer.")
RENDERER = {
    M + "opengl.opengl_surface.OpenGLSurface": {"opengl_only_mesh": True, "note": MESH_NOTE},
    M + "opengl.opengl_surface.OpenGLSurfaceGroup": {"opengl_only_mesh": True, "note": MESH_NOTE},
    M + "opengl.opengl_surface.OpenGLTexturedSurface":
        {"opengl_only_mesh": True, "note": MESH_NOTE},
    M + "opengl.opengl_three_dimensions.OpenGLSurfaceMesh":
        {"opengl_only_mesh": True, "note": MESH_NOTE},
    M + "types.vectorized_mobject.VMobject": {
        "note": "Rendered by both cameras; under OpenGL the class resolves to OpenGLVMobject "
                "through the ConvertToOpenGL metaclass."},
    "manim.renderer.shader.FullScreenQuad": {"opengl_only_mesh": True, "note": MESH_NOTE},
    "manim.renderer.shader.Mesh": {"opengl_only_mesh": True, "note": MESH_NOTE},
    "manim.renderer.shader.Object3D": {"opengl_only_mesh": True, "note": MESH_NOTE},
    S + "moving_camera_scene.MovingCameraScene": {
        "cairo": True, "opengl": False,
        "note": "Builds on MovingCamera, a Cairo camera; the OpenGL renderer has its own camera "
                "and does not support this scene class."},
}

UNEXPORTED_CLASSES = [
    A + "transform_matching_parts.TransformMatchingAbstractBase", M + "graph.GenericGraph",
    M + "opengl.opengl_surface.OpenGLSurface", M + "opengl.opengl_surface.OpenGLSurfaceGroup",
    M + "opengl.opengl_surface.OpenGLTexturedSurface",
    M + "opengl.opengl_three_dimensions.OpenGLSurfaceMesh",
    M + "types.image_mobject.AbstractImageMobject", "manim.renderer.shader.FullScreenQuad",
    "manim.renderer.shader.Mesh", "manim.renderer.shader.Object3D",
]

# Curator's notes: what the Manim source does and why the facts hold.
NOTES = {
    # Scenes and cameras.
    S + "scene.Scene": "Base class of every scene; construct() holds the animation script.",
    S + "moving_camera_scene.MovingCameraScene":
        "Scene whose camera frame is a mobject that can be moved and animated.",
    S + "three_d_scene.ThreeDScene": "Scene with a ThreeDCamera whose orientation can change.",
    "manim.camera.moving_camera.MovingCamera": "Camera whose frame is a movable rectangle mobject.",
    "manim.camera.three_d_camera.ThreeDCamera":
        "Cairo camera with phi, theta and gamma angles and fixed-in-frame sets.",
    # Mobjects.
    M + "mobject.Mobject": "Root of the mobject hierarchy; holds points, submobjects and updaters.",
    M + "mobject.Group": "Container of arbitrary mobjects, vectorized or not.",
    M + "value_tracker.ValueTracker":
        "Invisible mobject that stores one number, usually animated or read by updaters.",
    M + "types.vectorized_mobject.VMobject": "Mobject drawn from cubic Bezier curves.",
    M + "types.vectorized_mobject.VGroup": "Container whose members must all be VMobjects.",
    A + "changing.TracedPath":
        "Path that follows a point function; it extends itself through an updater each frame.",
    M + "graph.GenericGraph": "Shared base of Graph and DiGraph; not exported by the package.",
    M + "graphing.coordinate_systems.Axes":
        "VGroup of two number lines; also derives from CoordinateSystem, which is not curated.",
    M + "graphing.coordinate_systems.NumberPlane": "Axes with a background grid of lines.",
    M + "opengl.opengl_surface.OpenGLSurface": "Parametric surface rendered by OpenGL shaders.",
    M + "opengl.opengl_surface.OpenGLSurfaceGroup": "Group of OpenGL surfaces.",
    M + "opengl.opengl_surface.OpenGLTexturedSurface": "OpenGL surface mapped with image textures.",
    M + "opengl.opengl_three_dimensions.OpenGLSurfaceMesh": "Wire mesh drawn over an OpenGL surface.",
    "manim.renderer.shader.Object3D": "Scene-graph node of the OpenGL shader pipeline.",
    "manim.renderer.shader.Mesh": "Geometry with a shader, drawn by the OpenGL renderer only.",
    "manim.renderer.shader.FullScreenQuad": "Mesh that covers the whole OpenGL frame.",
    # Functions.
    A + "updaters.mobject_update_utils.always_redraw":
        "Calls the function once and adds an updater that rebuilds the mobject every frame.",
    A + "updaters.mobject_update_utils.always_rotate":
        "Adds a dt updater that rotates the mobject given; returns that mobject.",
    A + "updaters.mobject_update_utils.always_shift":
        "Adds a dt updater that shifts the mobject given; returns that mobject.",
    A + "updaters.mobject_update_utils.cycle_animation":
        "Runs the animation in a loop through a dt updater on its mobject; returns the mobject.",
    A + "updaters.mobject_update_utils.turn_animation_into_updater":
        "Runs the animation through a dt updater on its mobject; returns the mobject.",
    # Animations.
    A + "animation.Animation":
        "Base animation; begin() suspends the mobject's updaters unless suspend_mobject_updating "
        "is false.",
    A + "animation.Wait": "Holds the frame for run_time; with frozen_frame true renders one frame.",
    A + "composition.AnimationGroup": "Plays several animations together, offset by lag_ratio.",
    A + "composition.LaggedStart": "AnimationGroup with a default lag_ratio of 0.05.",
    A + "composition.Succession": "AnimationGroup that plays its animations one after another.",
    A + "creation.ShowPartial": "Draws a growing portion of a VMobject's path.",
    A + "creation.Create": "Draws the VMobject's stroke progressively; introduces the mobject.",
    A + "creation.Uncreate":
        "Create run backwards with remover set; the mobject leaves the scene at the end.",
    A + "creation.DrawBorderThenFill": "Draws the outline, then fades the fill in.",
    A + "creation.Write": "Handwriting-style creation of text and VMobjects.",
    A + "creation.Unwrite": "Write run backwards; removes the mobject at the end.",
    A + "fading.FadeIn": "Fades the mobject in, optionally shifting or scaling it; introduces it.",
    A + "fading.FadeOut": "Fades the mobject out; remover, so it leaves the scene at the end.",
    A + "growing.GrowFromPoint": "Grows the mobject from a point; introduces it.",
    A + "growing.GrowFromCenter": "Grows the mobject from its own center; introduces it.",
    A + "rotation.Rotate": "Transform to a rotated copy of the mobject.",
    A + "transform.Transform":
        "Morphs the mobject into the target's shape; the source stays in the scene.",
    A + "transform.ReplacementTransform":
        "Transform that leaves the target in the scene in place of the source.",
    A + "transform.TransformFromCopy": "Transforms a copy of the source into the target.",
    A + "transform.ClockwiseTransform": "Transform along a clockwise arc path.",
    A + "transform.CounterclockwiseTransform": "Transform along a counterclockwise arc path.",
    A + "transform.MoveToTarget":
        "Transform to the mobject's .target; raises unless generate_target() ran first.",
    A + "transform.ApplyMethod": "Transform to the result of calling a method on a copy.",
    A + "transform.ApplyFunction": "Transform to the result of a function applied to a copy.",
    A + "transform.ApplyPointwiseFunction": "Transform that maps every point through a function.",
    A + "transform.ApplyPointwiseFunctionToCenter":
        "Moves the mobject's center through a point function.",
    A + "transform.ApplyMatrix": "Transform that applies a matrix to every point.",
    A + "transform.ApplyComplexFunction": "Transform through a complex function of the points.",
    A + "transform.FadeToColor": "Transform to a copy with another color.",
    A + "transform.ScaleInPlace": "Transform to a copy scaled about its center.",
    A + "transform.ShrinkToCenter": "Scales the mobject down to nothing at its center.",
    A + "transform.Restore":
        "Transform to the state saved by save_state(); raises when none was saved.",
    A + "transform.CyclicReplace": "Moves each mobject to the position of the next.",
    A + "transform.Swap": "CyclicReplace of two mobjects.",
    A + "transform.FadeTransform": "Cross-fades the source into the target.",
    A + "transform.FadeTransformPieces": "FadeTransform applied submobject by submobject.",
    A + "transform_matching_parts.TransformMatchingAbstractBase":
        "Matches parts of source and target by key and transforms matching pairs; not exported.",
    A + "transform_matching_parts.TransformMatchingShapes":
        "Matches submobjects by shape; the target replaces the source in the scene.",
    A + "transform_matching_parts.TransformMatchingTex":
        "Matches TeX parts by their strings; the target replaces the source in the scene.",
    A + "updaters.update.UpdateFromFunc":
        "Calls a function with the mobject on every frame; updaters keep running.",
    A + "updaters.update.UpdateFromAlphaFunc":
        "Calls a function with the mobject and alpha on every frame; updaters keep running.",
    # Methods of GenericGraph and Axes.
    M + "graph.GenericGraph.add_edges":
        "Adds edges; through .animate it builds the graph's own edge animation.",
    M + "graph.GenericGraph.add_vertices":
        "Adds vertices; through .animate it builds the graph's own vertex animation.",
    M + "graph.GenericGraph.remove_edges":
        "Removes edges; through .animate it builds the graph's own edge animation.",
    M + "graph.GenericGraph.remove_vertices":
        "Removes vertices; through .animate it builds the graph's own vertex animation.",
    M + "graphing.coordinate_systems.Axes.plot":
        "Returns a new ParametricFunction of the graph; the axes stay unchanged.",
    # Methods of Mobject.
    MOB + "add": "Adds submobjects; returns self.",
    MOB + "add_updater": "Registers a callable run on every frame; returns self.",
    MOB + "become": "Takes over another mobject's points and style; returns self.",
    MOB + "clear_updaters": "Removes every updater of the mobject; returns self.",
    MOB + "copy": "Returns a deep copy; the receiver is unchanged.",
    MOB + "family_members_with_points": "Returns the family members that have points.",
    MOB + "generate_target": "Stores a copy in .target for MoveToTarget and returns the copy.",
    MOB + "get_all_points": "Returns the points of the whole family as one array.",
    MOB + "get_family": "Returns the mobject and its descendants as a list.",
    MOB + "move_to": "Moves the mobject to a point or another mobject; returns self.",
    MOB + "next_to": "Places the mobject beside a point or another mobject; returns self.",
    MOB + "remove": "Removes submobjects; returns self.",
    MOB + "remove_updater": "Removes one updater; returns self.",
    MOB + "restore": "Resets the mobject to the state saved by save_state(); returns self.",
    MOB + "rotate": "Rotates the mobject about a point; returns self.",
    MOB + "save_state": "Stores a copy for restore() and Restore; returns self.",
    MOB + "scale": "Scales the mobject about a point; returns self.",
    MOB + "set_color": "Sets the color of the family; returns self.",
    MOB + "set_z_index": "Sets the drawing-order key; returns self.",
    MOB + "shift": "Moves the mobject by a vector; returns self.",
    MOB + "to_edge": "Moves the mobject to an edge of the frame; returns self.",
    # Methods of VMobject and ValueTracker.
    VMOB + "get_arc_length": "Returns the approximate length of the path.",
    VMOB + "insert_n_curves": "Subdivides the path into n more curves; returns self.",
    VMOB + "set_fill": "Sets fill color and opacity; returns self.",
    VMOB + "set_opacity": "Sets fill and stroke opacity; returns self.",
    VMOB + "set_stroke": "Sets stroke color, width and opacity; returns self.",
    VT + "get_value": "Returns the tracked number.",
    VT + "increment_value": "Adds to the tracked number; returns self.",
    VT + "set_value": "Sets the tracked number; returns self.",
    # Methods of Scene.
    SC + "add": "Adds mobjects; mobjects already present move to the front; returns self.",
    SC + "add_foreground_mobject":
        "Puts one mobject in the foreground, adding it to the scene when absent; returns self.",
    SC + "add_foreground_mobjects":
        "Puts mobjects in the foreground, adding them to the scene when absent; returns self.",
    SC + "add_updater": "Registers a scene updater called with dt on every frame.",
    SC + "bring_to_back": "Moves mobjects to the back of the display list; returns self.",
    SC + "bring_to_front": "Re-adds mobjects at the front of the display list; returns self.",
    SC + "clear": "Removes every mobject and foreground mobject; returns self.",
    SC + "pause": "Waits with a frozen frame.",
    SC + "play": "Renders the animations, adding their mobjects to the scene when absent.",
    SC + "remove": "Removes mobjects from the scene; returns self.",
    SC + "remove_foreground_mobject": "Removes one mobject from the foreground; returns self.",
    SC + "remove_foreground_mobjects": "Removes mobjects from the foreground; returns self.",
    SC + "remove_updater": "Removes a scene updater.",
    SC + "replace": "Puts a new mobject at an old mobject's place in the display list.",
    SC + "wait": "Plays a Wait of the given duration.",
    # Methods of ThreeDScene.
    TDS + "add_fixed_in_frame_mobjects":
        "Fixes mobjects to the camera frame and adds them to the scene.",
    TDS + "add_fixed_orientation_mobjects":
        "Keeps mobjects facing the camera and adds them to the scene.",
    TDS + "begin_ambient_camera_rotation": "Adds an updater that turns the camera continuously.",
    TDS + "move_camera": "Animates a change of the camera orientation.",
    TDS + "remove_fixed_in_frame_mobjects":
        "Cairo only drops the fixation and keeps the mobjects displayed; OpenGL also removes "
        "them from the scene.",
    TDS + "remove_fixed_orientation_mobjects":
        "Cairo only drops the fixation and keeps the mobjects displayed; OpenGL also removes "
        "them from the scene.",
    TDS + "set_camera_orientation": "Sets the camera angles at once.",
    TDS + "stop_ambient_camera_rotation": "Removes the ambient rotation updater.",
}

# ---------------------------------------------------------------------------------------------
# The overlay.

TEX = M + "text.tex_mobject.MathTex.precompile"
TEX_ASYNC = "manim.utils.tex_file_writing.tex_to_svg_file_async"

OVERLAY_SYMBOLS = {
    "manim.constants.CAIRO_ANTIALIAS_MODES": {
        "kind": "constant",
        "note": "Names accepted by the fork's cairo_antialias setting."},
    "manim.constants.VIDEO_ENCODERS": {
        "kind": "constant",
        "note": "Encoders accepted by the fork's video_encoder setting."},
    "manim.constants.X264_PRESETS": {
        "kind": "constant",
        "note": "Presets accepted by the fork's x264_preset setting."},
    TEX: {
        "kind": "method",
        "returns_self": False,
        "signature": {"params": [{"name": "expressions", "required": True}]},
        "note": "Submits TeX compile jobs for the expressions to the fork's pool ahead of "
                "construction; returns the pending results."},
    TEX_ASYNC: {
        "kind": "function",
        "signature": {"params": [{"name": "expression", "required": True},
                                 {"name": "environment"}, {"name": "tex_template"}]},
        "note": "Asynchronous tex_to_svg_file: compiles in the fork's worker pool and returns a "
                "future of the SVG path."},
}

FORK_GATE_BLOCKERS = [
    "parent_encoder_opened", "transparent_output", "non_mp4_output", "non_libx264_encoder",
    "dry_run", "save_last_frame", "save_sections", "log_to_file", "sound_added", "scene_updaters",
    "foreground_mobjects", "meshes", "always_update_mobjects", "stop_condition",
    "interactive_mode", "subclassed_renderer_or_camera", "custom_scene_attribute_hooks",
    "monkeypatched_internals", "untrusted_mobject_hooks", "unsupported_animation_type",
    "untrusted_animation_lifecycle", "custom_rate_func", "non_straight_path_func",
    "in_flight_tex_workers", "extra_live_threads",
]
STATIC_LAYER_BLOCKERS = [
    "frozen_static_wait", "scene_updaters", "foreground_mobjects", "meshes",
    "always_update_mobjects", "stop_condition", "non_opaque_background",
    "subclassed_renderer_or_camera", "custom_scene_attribute_hooks", "monkeypatched_internals",
    "untrusted_mobject_hooks", "unsupported_animation_type", "custom_rate_func",
    "non_straight_path_func",
]
BULK_BLOCKERS = [
    "updater_bearing_family", "unsupported_animation_type", "custom_rate_func",
    "non_straight_path_func", "nonzero_lag_ratio", "reversed_rate_function",
    "overlapping_animation_families", "scene_updaters", "foreground_mobjects", "meshes",
    "always_update_mobjects", "stop_condition", "non_opaque_background",
    "subclassed_renderer_or_camera", "custom_scene_attribute_hooks", "monkeypatched_internals",
    "untrusted_mobject_hooks",
]
STREAM_BLOCKERS = [
    "caching_enabled", "save_sections", "transparent_output", "non_mp4_output", "sound_added",
    "dry_run", "subclassed_renderer_or_camera", "monkeypatched_internals",
]
TRUSTED_RATE_FUNCTIONS = ["manim.utils.rate_functions.linear", "manim.utils.rate_functions.smooth"]

FORK_CAPABILITIES = {
    "tex_parallel_compile": {
        "entry_points": [TEX, TEX_ASYNC],
        "same_key_coalesced": True,
        "cache_hit_short_circuits": True,
        "in_flight_blocks_cairo_fork": True,
        "note": "TeX jobs run in a process pool keyed by the hashed TeX source. A submission for "
                "a key in flight joins that job; a cached key resolves at once. Jobs still in "
                "flight when a play starts send that play down the serial path.",
    },
    "cairo_fork_gate": {
        "config_key": "cairo_fork_workers",
        "min_workers": 2,
        "linux_only": True,
        "monotonic_disable": True,
        "animation_allowlist": [
            A + "animation.Animation", A + "animation.Wait", A + "creation.Create",
            A + "creation.Uncreate", A + "creation.Write", A + "fading.FadeIn", A + "fading.FadeOut",
            A + "indication.Indicate", A + "indication.ShowPassingFlash",
            A + "transform.ReplacementTransform", A + "transform.Transform",
            A + "transform._MethodAnimation"],
        "composition_allowlist": [
            A + "composition.AnimationGroup", A + "composition.LaggedStart",
            A + "composition.LaggedStartMap", A + "indication.Circumscribe"],
        "trusted_rate_functions": TRUSTED_RATE_FUNCTIONS,
        "blockers": FORK_GATE_BLOCKERS,
        "note": "Each play is rendered in a forked worker process (Linux only) when "
                "cairo_fork_workers is at least 2 and no blocker applies. Once a play renders "
                "serially the parent's encoder is open and no later play of the run forks.",
    },
    "cairo_static_layers": {
        "config_key": "cairo_static_layers",
        "min_play_frames": 3,
        "retains_trailing_static_runs": True,
        "blockers": STATIC_LAYER_BLOCKERS,
        "note": "Static runs of the display list are rasterized once per play and composited "
                "each frame; runs after a moving mobject are kept as layers too.",
    },
    "cairo_bulk_interpolation": {
        "min_frames": 12,
        "min_family_count": 4,
        "min_amortization": 192,
        "animation_allowlist": [A + "transform.Transform", A + "transform._MethodAnimation"],
        "trusted_rate_functions": TRUSTED_RATE_FUNCTIONS,
        "blockers": BULK_BLOCKERS,
        "note": "Point and style data of a play's families are interpolated as packed arrays. "
                "The effective family floor is max(min_family_count, "
                "ceil(min_amortization / (frames - 2))).",
    },
    "svg_cache": {
        "process_global": True,
        "keyed_by": ["class_name", "svg_default", "path_string_config", "file_name",
                     "config.renderer"],
        "unbounded": True,
        "copies_on_hit": True,
        "note": "SVGMobject keeps one module-level dict for the process, never evicted; a hit "
                "returns a deep copy of the cached mobject.",
    },
    "continuous_movie_stream": {
        "merges_partial_movie_files": True,
        "requires_disable_caching": True,
        "blockers": STREAM_BLOCKERS,
        "note": "With caching disabled, uncached plays are encoded into one stream instead of "
                "per-play partial movie files.",
    },
    "config_keys": [
        {"name": "cairo_fork_workers", "default": "0",
         "note": "Worker processes for fork-per-play rendering; below 2 the pipeline is off."},
        {"name": "cairo_static_layers", "default": "False",
         "note": "Caches static runs of the display list as layers."},
        {"name": "cairo_compositor", "default": "False",
         "note": "Composites layers with the fork's compositor."},
        {"name": "cairo_compositor_fades", "default": "False",
         "note": "Lets the compositor handle opacity fades."},
        {"name": "cairo_antialias", "default": "default",
         "note": "Cairo antialias mode, one of CAIRO_ANTIALIAS_MODES."},
        {"name": "video_encoder", "default": "libx264",
         "note": "Video encoder, one of VIDEO_ENCODERS."},
        {"name": "x264_preset", "default": "medium",
         "note": "libx264 preset, one of X264_PRESETS."},
        {"name": "opengl_pbo_readback", "default": "False",
         "note": "Reads OpenGL frames back through pixel buffer objects."},
        {"name": "opengl_pbo_depth", "default": "3",
         "note": "Number of pixel buffer objects in the readback ring."},
    ],
    "note": "Read from the locally modified Manim 0.20.1 source at commit 4d25c031. This overlay "
            "is never the default profile; its fast-path facts apply to it alone.",
}

OVERLAY_EXPORTS = {
    "CAIRO_ANTIALIAS_MODES": "manim.constants.CAIRO_ANTIALIAS_MODES",
    "VIDEO_ENCODERS": "manim.constants.VIDEO_ENCODERS",
    "X264_PRESETS": "manim.constants.X264_PRESETS",
}

# ---------------------------------------------------------------------------------------------


def fail(message):
    sys.exit(f"gen_profiles: {message}")


def check(condition, message):
    if not condition:
        fail(message)


def base_symbols():
    kinds = {}
    for kind, groups in KINDS.items():
        count = 0
        for owner, names in groups:
            for name in names:
                key = f"{owner}.{name}"
                check(key not in kinds, f"duplicate symbol {key}")
                kinds[key] = kind
                count += 1
        check(count == KIND_COUNTS[kind], f"{kind}: {count} symbols")

    bases = {}
    for base, symbols in SINGLE_BASES.items():
        for symbol in symbols:
            check(symbol not in bases, f"two base lists for {symbol}")
            bases[symbol] = [base]
    for symbol, names in MULTI_BASES.items():
        check(symbol not in bases, f"two base lists for {symbol}")
        bases[symbol] = names

    def known(table, what):
        for key in table:
            check(key in kinds, f"{what} of unknown symbol {key}")

    returns_self = {key: True for key in RETURNS_SELF_TRUE}
    for key in RETURNS_SELF_FALSE:
        check(key not in returns_self, f"returns_self twice for {key}")
        returns_self[key] = False
    accepted = {key: "VMobject" for key in ACCEPTS_VMOBJECT}
    for key in ACCEPTS_MOBJECT:
        accepted[key] = "Mobject"
    for table, what in ((bases, "bases"), (returns_self, "returns_self"),
                        (accepted, "accepted_target"), (EFFECTS, "effects"),
                        (SIGNATURES, "signature"), (RENDERER, "renderer"), (NOTES, "note")):
        known(table, what)
    check(len(RETURNS_SELF_TRUE) == 31 and len(RETURNS_SELF_FALSE) == 22, "returns_self counts")
    check(len(accepted) == 21, "accepted_target count")
    check(len(NOTES) == 124, f"{len(NOTES)} notes")

    symbols = {}
    for key in sorted(kinds, key=lambda k: k.encode()):
        entry = {"kind": kinds[key]}
        if key in bases:
            entry["bases"] = bases[key]
        if key in accepted:
            entry["accepted_target"] = accepted[key]
        if key in EFFECTS:
            entry["effects"] = dict(sorted(EFFECTS[key].items()))
        if key in returns_self:
            entry["returns_self"] = returns_self[key]
        if key in SIGNATURES:
            signature = SIGNATURES[key]
            if signature == VAR_ARGS:
                entry["signature"] = {"accepts_var_args": True}
            else:
                params = []
                for param in signature:
                    if param.endswith("!"):
                        params.append({"name": param[:-1], "required": True})
                    else:
                        params.append({"name": param})
                entry["signature"] = {"params": params}
        if key in RENDERER:
            entry["renderer"] = RENDERER[key]
        if key in NOTES:
            entry["note"] = NOTES[key]
        symbols[key] = entry

    bare = sum(1 for e in symbols.values() if set(e) <= {"kind", "note"})
    check(bare == 196, f"{bare} entries carry nothing but kind")
    return symbols


def base_exports(symbols):
    unexported = set(UNEXPORTED_CLASSES)
    exports = {}
    for key, entry in symbols.items():
        if entry["kind"] == "method" or key in unexported:
            continue
        name = key.rsplit(".", 1)[1]
        check(name not in exports, f"exported name {name} twice")
        exports[name] = key
    check(len(exports) == 270, f"{len(exports)} exports")
    return dict(sorted(exports.items(), key=lambda item: item[0].encode()))


def render(document):
    text = json.dumps(document, indent=2, ensure_ascii=False) + "\n"
    return text.replace("\n", "\r\n").encode("utf-8")


def documents():
    symbols = base_symbols()
    base = {
        "schema_version": 1,
        "name": BASE_NAME,
        "manim_version": MANIM_VERSION,
        "source_digest": BASE_DIGEST,
        "base_profile": None,
        "symbols": symbols,
        "deleted_symbols": [],
        "exports": base_exports(symbols),
    }
    for key in OVERLAY_SYMBOLS:
        check(key not in symbols, f"overlay symbol {key} is in the base")
    check(BASE_DIGEST != OVERLAY_DIGEST, "overlay digest equals the base digest")
    for blockers, count in ((FORK_GATE_BLOCKERS, 25), (STATIC_LAYER_BLOCKERS, 14),
                            (BULK_BLOCKERS, 17), (STREAM_BLOCKERS, 8)):
        check(len(blockers) == count, f"blocker list of {len(blockers)}, expected {count}")
    overlay = {
        "schema_version": 1,
        "name": OVERLAY_NAME,
        "manim_version": MANIM_VERSION,
        "source_digest": OVERLAY_DIGEST,
        "base_profile": {"name": BASE_NAME, "source_digest": BASE_DIGEST},
        "fork_capabilities": FORK_CAPABILITIES,
        "symbols": dict(sorted(OVERLAY_SYMBOLS.items(), key=lambda item: item[0].encode())),
        "exports": OVERLAY_EXPORTS,
    }
    return {"v0_20.json": render(base), f"{OVERLAY_NAME}.json": render(overlay)}


def main(argv):
    check_only = argv[1:] == ["--check"]
    if argv[1:] and not check_only:
        fail("usage: gen_profiles.py [--check]")
    stale = []
    for name, data in documents().items():
        path = DATA / name
        if check_only:
            if not path.exists() or path.read_bytes() != data:
                stale.append(name)
        else:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
            print(f"{path.relative_to(ROOT)}: {len(data)} bytes")
    if stale:
        fail("out of date: " + ", ".join(stale) + " (run scripts/gen_profiles.py)")


if __name__ == "__main__":
    main(sys.argv)
