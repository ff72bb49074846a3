#!/usr/bin/env python3
"""Draws the editor's named images as SVG files into gui/common/images/, and the plug-in's icon
drawing into gui/common/resources/Icon.svg.

Every icon sits on one 24 x 24 grid and is drawn with one 2-unit round stroke (plus small filled
dots and triangles), so the set reads as one family. Each file starts with a transparent frame over
its whole view box: JUCE fits a drawable by the bounds of what it contains, and the frame makes
that the full grid square, so every icon keeps its place and stroke weight in any button.

Shapes are written with SVG arc commands where that reads best, but no file contains one: JUCE's
SVG parser leaves a round notch as wide as the stroke where an arc ends a subpath, so every path
is written out with its arcs as cubic curves (see curves), and circles stay <circle> elements.

Colours come from the palette: an image is drawn in one colour, chosen by its key (see colour_of).
The SVG files are committed; run this script again after changing a drawing:
    python3 tools/images/draw_images.py
"""

import math
import pathlib
import re

GREY = "#9296AA"  # controlGrey: idle images
RED = "#E33161"  # controlRed: on, hover and transport images
DOWN = "#5F6270"  # controlDown: pressed images of quiet buttons
WHITE = "#FFFFFF"
NEAR_BLACK = "#202127"
RED_DARK = "#A9224A"
RED_LIGHT = "#F27297"

STROKE = 2.0
OUT = pathlib.Path(__file__).resolve().parents[2] / "gui" / "common" / "images"

DOWN_KEYS = {"undo_on", "redo_on", "collapse_on", "pointer_down_on", "pointer_left_on", "pointer_right_on",
             "close_on", "library_presets_off", "library_samples_off", "library_folder_closed"}
WHITE_KEYS = {"dice_on", "dice3_on", "reset_on", "dice_mode_normal_on", "dice_mode_remix_on", "momentary_on",
              "lock_white", "export_audio", "export_midi", "library_pack", "library_sample_off"}
GREY_KEYS = {"library_presets_on", "library_samples_on", "library_folder_open"}
RED_KEYS = {"transport_play", "transport_stop", "dice3_red"}


def colour_of(key):
    if key in DOWN_KEYS:
        return DOWN
    if key in WHITE_KEYS:
        return WHITE
    if key in GREY_KEYS:
        return GREY
    if key == "active_off":
        return NEAR_BLACK
    if key in RED_KEYS or key.endswith("_on") or key.endswith("_hover"):
        return RED
    return GREY


# --- drawing primitives ----------------------------------------------------------------------------

def f(v):
    s = f"{v:.2f}".rstrip("0").rstrip(".")
    return "0" if s == "-0" else s


def arc_curves(x1, y1, rx, ry, rotation, large, sweep, x2, y2):
    """Cubic curves (control, control, end) of an SVG elliptical arc from (x1, y1) to (x2, y2), at most
    90 degrees each: the endpoint-to-centre conversion of the SVG 1.1 implementation notes (B.2.4)."""
    if (x1, y1) == (x2, y2):
        return []
    rx, ry = abs(rx), abs(ry)
    if rx == 0 or ry == 0:
        return [(x1, y1, x2, y2, x2, y2)]
    phi = math.radians(rotation)
    cos_phi, sin_phi = math.cos(phi), math.sin(phi)
    dx, dy = (x1 - x2) / 2, (y1 - y2) / 2
    x1p, y1p = cos_phi * dx + sin_phi * dy, -sin_phi * dx + cos_phi * dy
    scale = (x1p / rx) ** 2 + (y1p / ry) ** 2
    if scale > 1:  # radii too small to reach: scaled up, as SVG renderers do
        rx, ry = rx * math.sqrt(scale), ry * math.sqrt(scale)
    numerator = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p
    root = math.sqrt(max(0.0, numerator / (rx * rx * y1p * y1p + ry * ry * x1p * x1p)))
    if large == sweep:
        root = -root
    cxp, cyp = root * rx * y1p / ry, -root * ry * x1p / rx
    cx = cos_phi * cxp - sin_phi * cyp + (x1 + x2) / 2
    cy = sin_phi * cxp + cos_phi * cyp + (y1 + y2) / 2

    def angle(ux, uy, vx, vy):
        return math.atan2(ux * vy - uy * vx, ux * vx + uy * vy)

    start = angle(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry)
    delta = angle((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry)
    if not sweep and delta > 0:
        delta -= 2 * math.pi
    elif sweep and delta < 0:
        delta += 2 * math.pi

    def point(t):
        return (cx + rx * math.cos(t) * cos_phi - ry * math.sin(t) * sin_phi,
                cy + rx * math.cos(t) * sin_phi + ry * math.sin(t) * cos_phi)

    def tangent(t):
        return (-rx * math.sin(t) * cos_phi - ry * math.cos(t) * sin_phi,
                -rx * math.sin(t) * sin_phi + ry * math.cos(t) * cos_phi)

    pieces = max(1, math.ceil(abs(delta) / (math.pi / 2) - 1e-9))
    step = delta / pieces
    k = 4 / 3 * math.tan(step / 4)
    out = []
    for i in range(pieces):
        t0, t1 = start + i * step, start + (i + 1) * step
        p0, p3 = point(t0), point(t1) if i < pieces - 1 else (x2, y2)
        d0, d1 = tangent(t0), tangent(t1)
        out.append((p0[0] + k * d0[0], p0[1] + k * d0[1], p3[0] - k * d1[0], p3[1] - k * d1[1], p3[0], p3[1]))
    return out


ARGUMENTS = {"M": 2, "L": 2, "H": 1, "V": 1, "C": 6, "S": 4, "Q": 4, "T": 2, "A": 7, "Z": 0}


def curves(d):
    """A path's data with every arc command written as cubic curves; the other commands unchanged."""
    tokens = re.findall(r"[A-Za-z]|[-+]?(?:\d+\.?\d*|\.\d+)", d)
    out, i = [], 0
    x = y = start_x = start_y = 0.0
    command = None
    while i < len(tokens):
        if tokens[i].isalpha():
            command = tokens[i]
            i += 1
        upper, relative = command.upper(), command.islower()
        count = ARGUMENTS[upper]
        args = [float(v) for v in tokens[i:i + count]]
        i += count
        ox, oy = (x, y) if relative else (0.0, 0.0)
        if upper == "Z":
            out.append(command)
            x, y = start_x, start_y
        elif upper == "A":
            ex, ey = args[5] + ox, args[6] + oy
            for piece in arc_curves(x, y, args[0], args[1], args[2], args[3] != 0, args[4] != 0, ex, ey):
                out.append("C" + " ".join(f(v) for v in piece))
            x, y = ex, ey
        else:
            out.append(command + " ".join(tokens[i - count:i]))
            if upper == "H":
                x = args[0] + ox
            elif upper == "V":
                y = args[0] + oy
            elif count:
                x, y = args[-2] + ox, args[-1] + oy
            if upper == "M":
                start_x, start_y = x, y
                command = "l" if relative else "L"  # further pairs after a move are lines
        if upper == "Z" and i < len(tokens) and not tokens[i].isalpha():
            raise ValueError(f"numbers after Z in {d!r}")
    return " ".join(out)


def line(d, c, w=STROKE, join="round", cap="round"):
    d = curves(d)
    return (f'<path d="{d}" fill="none" stroke="{c}" stroke-width="{f(w)}" '
            f'stroke-linecap="{cap}" stroke-linejoin="{join}"/>')


def solid(d, c):
    """A filled shape with the stroke's rounded corners."""
    d = curves(d)
    return (f'<path d="{d}" fill="{c}" stroke="{c}" stroke-width="{f(STROKE)}" '
            f'stroke-linecap="round" stroke-linejoin="round"/>')


def fill(d, c):
    return f'<path d="{curves(d)}" fill="{c}"/>'


def dot(x, y, r, c):
    return f'<circle cx="{f(x)}" cy="{f(y)}" r="{f(r)}" fill="{c}"/>'


def ring(x, y, r, c, w=STROKE):
    return f'<circle cx="{f(x)}" cy="{f(y)}" r="{f(r)}" fill="none" stroke="{c}" stroke-width="{f(w)}"/>'


def rrect(x, y, w, h, r):
    """Path of a rounded rectangle."""
    return (f"M{f(x + r)} {f(y)} H{f(x + w - r)} A{f(r)} {f(r)} 0 0 1 {f(x + w)} {f(y + r)} "
            f"V{f(y + h - r)} A{f(r)} {f(r)} 0 0 1 {f(x + w - r)} {f(y + h)} H{f(x + r)} "
            f"A{f(r)} {f(r)} 0 0 1 {f(x)} {f(y + h - r)} V{f(y + r)} A{f(r)} {f(r)} 0 0 1 {f(x + r)} {f(y)} Z")


def polar(cx, cy, r, degrees):
    a = math.radians(degrees)
    return cx + r * math.cos(a), cy + r * math.sin(a)


def arc(cx, cy, r, start, end):
    """Path of a circular arc from angle start to end (degrees, clockwise on screen when end > start),
    as cubic curves of at most 90 degrees each: exact enough, and free of the endpoint arithmetic of
    SVG arc commands, which left specks at butt-capped ends."""
    pieces = max(1, math.ceil(abs(end - start) / 90))
    step = (end - start) / pieces
    k = 4 / 3 * math.tan(math.radians(step) / 4)
    x, y = polar(cx, cy, r, start)
    d = f"M{f(x)} {f(y)}"
    for i in range(pieces):
        a0 = math.radians(start + i * step)
        a1 = math.radians(start + (i + 1) * step)
        p0 = (cx + r * math.cos(a0), cy + r * math.sin(a0))
        p3 = (cx + r * math.cos(a1), cy + r * math.sin(a1))
        c1 = (p0[0] - k * r * math.sin(a0), p0[1] + k * r * math.cos(a0))
        c2 = (p3[0] + k * r * math.sin(a1), p3[1] - k * r * math.cos(a1))
        d += f" C{f(c1[0])} {f(c1[1])} {f(c2[0])} {f(c2[1])} {f(p3[0])} {f(p3[1])}"
    return d


def arrow_head(x, y, degrees, size=4.0):
    """Open arrow head with its tip at (x, y), pointing along the angle."""
    a1 = polar(x, y, size, degrees + 180 - 45)
    a2 = polar(x, y, size, degrees + 180 + 45)
    return f"M{f(a1[0])} {f(a1[1])} L{f(x)} {f(y)} L{f(a2[0])} {f(a2[1])}"


def svg(body, width=24, height=24):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}">\n'
            f'  <rect x="0" y="0" width="{width}" height="{height}" fill="none"/>\n'
            + "".join(f"  {element}\n" for element in body) + "</svg>\n")


# --- letters of the word marks: straight strokes on a box of width w and height h ---------------------

def letter(ch, x, y, w, h):
    """Polylines of one capital letter drawn inside (x, y, w, h)."""
    r, b, m = x + w, y + h, x + w / 2
    c = y + h / 2
    return {
        "A": [[(x, b), (m, y), (r, b)], [(x + w * 0.22, y + h * 0.68), (r - w * 0.22, y + h * 0.68)]],
        "E": [[(r, y), (x, y), (x, b), (r, b)], [(x, c), (r - w * 0.15, c)]],
        "I": [[(x, y), (x, b)]],
        "N": [[(x, b), (x, y), (r, b), (r, y)]],
        "T": [[(x, y), (r, y)], [(m, y), (m, b)]],
        "V": [[(x, y), (m, b), (r, y)]],
        "Z": [[(x, y), (r, y), (x, b), (r, b)]],
    }[ch]


def letter_path(ch, x, y, w, h):
    if ch == "R":
        bowl = h * 0.27
        return (f"M{f(x)} {f(y + h)} V{f(y)} H{f(x + w - bowl)} A{f(bowl)} {f(bowl)} 0 0 1 {f(x + w - bowl)} "
                f"{f(y + 2 * bowl)} H{f(x)} M{f(x + w - bowl - w * 0.1)} {f(y + 2 * bowl)} L{f(x + w)} {f(y + h)}")
    if ch == "O":
        rx, ry = w / 2, h / 2
        return (f"M{f(x)} {f(y + ry)} A{f(rx)} {f(ry)} 0 1 1 {f(x + w)} {f(y + ry)} "
                f"A{f(rx)} {f(ry)} 0 1 1 {f(x)} {f(y + ry)} Z")
    return " ".join("M" + " L".join(f"{f(px)} {f(py)}" for px, py in poly) for poly in letter(ch, x, y, w, h))


def word(text, x, y, h, c, weight, widths, gap):
    """Strokes of a word, left to right from x; returns the elements and the x after the last letter."""
    out = []
    for ch in text:
        w = widths.get(ch, h * 0.72)
        out.append(line(letter_path(ch, x, y, w, h), c, weight, join="bevel", cap="butt"))
        x += w + gap
    return out, x - gap


def sliced_ring(cx, cy, r, weight, colours, slices=6, gap_degrees=14):
    """A loop cut into slices: the mark's own ring."""
    out = []
    step = 360 / slices
    for i in range(slices):
        start = -90 + i * step + gap_degrees / 2
        out.append(line(arc(cx, cy, r, start, start + step - gap_degrees), colours[i % len(colours)], weight,
                        cap="butt"))
    return out


# --- the icons -------------------------------------------------------------------------------------

def play(c):
    return [solid("M7.5 4.8 L19.5 12 L7.5 19.2 Z", c)]


def stop(c):
    return [solid(rrect(5.5, 5.5, 13, 13, 1.5), c)]


def undo(c):
    return [line("M9 4 L4 9 L9 14", c), line("M4 9 H14.5 A5 5 0 0 1 14.5 19 H10", c)]


def redo(c):
    return [line("M15 4 L20 9 L15 14", c), line("M20 9 H9.5 A5 5 0 0 0 9.5 19 H14", c)]


def midi(c):
    out = [ring(12, 12, 9.5, c), line("M10 19.2 H14", c)]
    for angle in (180, 225, 270, 315, 0):
        x, y = polar(12, 12.6, 5.2, angle)
        out.append(dot(x, y, 1.45, c))
    return out


def gear(c):
    teeth, outer, inner = 8, 10.2, 7.6
    points = []
    for i in range(teeth):
        centre = i * 360 / teeth - 90
        for angle, radius in ((centre - 14, outer), (centre + 14, outer), (centre + 22.5 - 6, inner),
                              (centre + 22.5 + 6, inner)):
            points.append(polar(12, 12, radius, angle))
    d = "M" + " L".join(f"{f(x)} {f(y)}" for x, y in points) + " Z"
    return [line(d, c), ring(12, 12, 3.2, c)]


def info(c):
    return [ring(12, 12, 9.5, c), line("M12 11 V17", c), dot(12, 7.4, 1.4, c)]


def collapse(c):
    return [line("M12 2.5 V9.5", c), line(arrow_head(12, 9.5, 90), c), line("M12 21.5 V14.5", c),
            line(arrow_head(12, 14.5, -90), c), line("M4 12 H20", c)]


def pointer(direction):
    shapes = {"left": "M15.5 5 V19 L7 12 Z", "right": "M8.5 5 V19 L17 12 Z", "down": "M5 8.5 H19 L12 17 Z"}
    return lambda c: [solid(shapes[direction], c)]


def pointer_updown(c):
    return [solid("M7 9.5 L12 3.5 L17 9.5 Z", c), solid("M7 14.5 L12 20.5 L17 14.5 Z", c)]


def chevron(up):
    return lambda c: [line("M5 15.5 L12 8.5 L19 15.5" if up else "M5 8.5 L12 15.5 L19 8.5", c)]


def loop_playback(c):
    return [line("M4 12 V10 A4 4 0 0 1 8 6 H19.5", c), line(arrow_head(19.5, 6, 0), c),
            line("M20 12 V14 A4 4 0 0 1 16 18 H4.5", c), line(arrow_head(4.5, 18, 180), c)]


def keyboard(c):
    return [line(rrect(3, 4, 18, 16, 2), c), fill(rrect(7.25, 4, 3.5, 9.5, 0.8), c),
            fill(rrect(13.25, 4, 3.5, 9.5, 0.8), c), line("M9 13.5 V20 M15 13.5 V20", c)]


def mixer(c):
    out = []
    for x, cap in ((6, 15), (12, 8), (18, 13)):
        out.append(line(f"M{x} 3 V{cap - 2.8} M{x} {cap + 2.8} V21", c))
        out.append(solid(rrect(x - 2.2, cap - 1.3, 4.4, 2.6, 0.6), c))
    return out


def die(pips):
    spots = {3: [(8, 8), (12, 12), (16, 16)], 5: [(8, 8), (16, 8), (12, 12), (8, 16), (16, 16)]}[pips]
    return lambda c: [line(rrect(3, 3, 18, 18, 4), c)] + [dot(x, y, 1.75, c) for x, y in spots]


def reset(c):
    """A clockwise turn back to the start."""
    end = 200
    x, y = polar(12.9, 12.8, 7.9, end)
    return [line(arc(12.9, 12.8, 7.9, -115, end), c), line(arrow_head(x, y, end + 90 + 12, 4.2), c)]


def active(c):
    return [line(arc(12, 13, 8.2, -55, 235), c), line("M12 3 V11.5", c)]


def infinity(c):
    return [line("M12 12 C14.4 7.6 21 6.8 21 12 C21 17.2 14.4 16.4 12 12 C9.6 7.6 3 6.8 3 12 "
                 "C3 17.2 9.6 16.4 12 12 Z", c)]


def disintegration(c):
    cells = [(0, 0), (0, 1), (0, 2), (0, 3), (1, 0), (1, 2), (1, 3), (2, 1), (2, 3), (3, 2)]
    out = []
    for col, row in cells:
        size = 3.8 if col < 2 else (3.0 if col == 2 else 2.3)
        x = 2.5 + col * 5.0 + (3.8 - size) / 2
        y = 2.5 + row * 5.0 + (3.8 - size) / 2
        out.append(fill(rrect(x, y, size, size, 0.8), c))
    return out


def glyph(ch):
    return lambda c: [line(letter_path(ch, 6.5, 4, 11, 16), c, 2.6)]


def momentary(c):
    """A roll that springs back: a die with an arrow turning back over it."""
    return [line(rrect(2.5, 9.5, 12, 12, 3), c), dot(6.5, 13.5, 1.4, c), dot(10.5, 17.5, 1.4, c),
            line("M19.5 18 V9 A4 4 0 0 0 15.5 5 H7.5", c), line(arrow_head(7.5, 5, 180, 3.6), c)]


def pitch_scale(c):
    """Notes climbing a scale."""
    out = []
    for x, y in ((5, 19.6), (11.5, 15.6), (18, 11.6)):
        out.append(fill(f"M{f(x - 3)} {f(y)} A3 2.35 -20 1 0 {f(x + 3)} {f(y)} A3 2.35 -20 1 0 {f(x - 3)} {f(y)} Z",
                        c))
        out.append(line(f"M{f(x + 2.1)} {f(y - 0.8)} V{f(y - 10.2)}", c, cap="butt"))
    return out


def magnet(c):
    return [line("M4 21 V11 A8 8 0 0 1 20 11 V21 H15 V11 A3 3 0 0 0 9 11 V21 Z", c),
            line("M4 16.5 H9 M15 16.5 H20", c)]


def erase(c):
    return [line("M3.5 6 H20.5", c), line("M9 6 V3.5 H15 V6", c), line("M5.5 6 L6.8 20.5 H17.2 L18.5 6", c),
            line("M10 10 V16.5 M14 10 V16.5", c)]


def padlock(closed):
    def draw(c):
        shackle = "M8 11 V7.5 A4 4 0 0 1 16 7.5 V11" if closed else "M8 11 V7.5 A4 4 0 0 1 16 7.5 V8"
        if not closed:
            shackle = "M16 11 V6.5 A4 4 0 0 0 8 6.5 V7.5"
        return [line(shackle, c), line(rrect(4.5, 11, 15, 10.5, 2), c), dot(12, 15.5, 1.5, c),
                line("M12 16 V18", c)]
    return draw


def layers(c):
    return [line("M12 3 L21 7.8 L12 12.6 L3 7.8 Z", c), line("M3 12.2 L12 17 L21 12.2", c),
            line("M3 16.6 L12 21.4 L21 16.6", c)]


def step_grid(c):
    """A step sequencer's pattern: steps that play are squares, the others dots."""
    on = {(0, 0), (2, 0), (3, 0), (1, 1), (3, 1)}
    out = []
    for col in range(4):
        for row in range(2):
            x, y = 2.2 + col * 5.2, 6.2 + row * 7
            if (col, row) in on:
                out.append(fill(rrect(x, y, 4.4, 4.4, 1), c))
            else:
                out.append(dot(x + 2.2, y + 2.2, 1.2, c))
    return out


def camera(c):
    return [line("M3 9 A2 2 0 0 1 5 7 H7.5 L9.3 4.5 H14.7 L16.5 7 H19 A2 2 0 0 1 21 9 V18 A2 2 0 0 1 19 20 "
                 "H5 A2 2 0 0 1 3 18 Z", c), ring(12, 13.3, 3.6, c)]


def waveform(c):
    heights = [4, 10, 16, 9, 13, 6]
    return [line(f"M{f(x)} {f(12 - h / 2)} V{f(12 + h / 2)}", c) for x, h in zip(range(4, 24, 3), heights)]


def close(c):
    return [line("M6 6 L18 18 M18 6 L6 18", c)]


def piano_roll(c):
    bars = [(3, 4.5, 7), (11.5, 8.5, 9.5), (5, 12.5, 8), (14, 16.5, 7), (3, 16.5, 5)]
    return [fill(rrect(x, y, w, 3, 1), c) for x, y, w in bars]


def question(c):
    return [ring(12, 12, 9.5, c), line("M9.3 9.4 A2.8 2.8 0 1 1 13.2 12 C12.4 12.4 12 13 12 13.8 V14.2", c),
            dot(12, 17.2, 1.3, c)]


def bubbles(c):
    return [line("M3 6 A2 2 0 0 1 5 4 H14 A2 2 0 0 1 16 6 V11 A2 2 0 0 1 14 13 H8.5 L5.5 16 V13 H5 "
                 "A2 2 0 0 1 3 11 Z", c),
            line("M19 9 A2 2 0 0 1 21 11 V16 A2 2 0 0 1 19 18 H18.5 V21 L15.5 18 H11 A2 2 0 0 1 9 16", c)]


def envelope(c):
    return [line(rrect(3, 5, 18, 14, 2), c), line("M3.8 6.2 L12 12.8 L20.2 6.2", c)]


def book(c):
    return [line("M12 6.5 C10 4.8 7 4.3 3 4.8 V19 C7 18.5 10 19 12 20.5 C14 19 17 18.5 21 19 V4.8 "
                 "C17 4.3 14 4.8 12 6.5 Z", c), line("M12 6.5 V20.5", c)]


def globe(c):
    return [ring(12, 12, 9.5, c), line("M12 2.5 C8 6 8 18 12 21.5 C16 18 16 6 12 2.5", c),
            line("M2.5 12 H21.5 M4 7 H20 M4 17 H20", c)]


def video(c):
    return [line(rrect(2.5, 4.5, 19, 15, 4), c), solid("M10 8.8 L15.3 12 L10 15.2 Z", c)]


def heart(filled):
    d = ("M12 20 C12 20 3 14.6 3 8.8 A4.6 4.6 0 0 1 12 7 A4.6 4.6 0 0 1 21 8.8 C21 14.6 12 20 12 20 Z")
    return lambda c: [solid(d, c) if filled else line(d, c)]


def export(c):
    return [line("M4 13.5 V18.5 A2 2 0 0 0 6 20.5 H18 A2 2 0 0 0 20 18.5 V13.5", c), line("M12 15 V3.5", c),
            line(arrow_head(12, 3.5, -90, 5), c)]


def presets(c):
    """A sound's settings: a solid rotary knob with a pointer notch, and the dots of its scale."""
    cx, cy, r = 12, 13, 6.8
    tip = polar(cx, cy, r - 1.4, 225)
    base = polar(cx, cy, 1.2, 225)
    side = (math.cos(math.radians(315)) * 0.9, math.sin(math.radians(315)) * 0.9)
    notch = (f"M{f(base[0] + side[0])} {f(base[1] + side[1])} L{f(tip[0] + side[0])} {f(tip[1] + side[1])} "
             f"L{f(tip[0] - side[0])} {f(tip[1] - side[1])} L{f(base[0] - side[0])} {f(base[1] - side[1])} Z")
    disc = f"M{f(cx - r)} {f(cy)} " + arc(cx, cy, r, 180, 540)[arc(cx, cy, r, 180, 540).index("C"):] + " Z"
    out = [f'<path d="{disc} {notch}" fill="{c}" fill-rule="evenodd"/>']
    for angle in range(135, 405 + 1, 45):
        x, y = polar(cx, cy, 10.3, angle)
        out.append(dot(x, y, 1.1, c))
    return out


def folder(open_):
    closed_d = ("M3 7 A2 2 0 0 1 5 5 H9.5 L11.5 7.5 H19 A2 2 0 0 1 21 9.5 V17 A2 2 0 0 1 19 19 H5 "
                "A2 2 0 0 1 3 17 Z")
    if not open_:
        return lambda c: [line(closed_d, c)]
    return lambda c: [line("M3 17 V7 A2 2 0 0 1 5 5 H9.5 L11.5 7.5 H17 A2 2 0 0 1 19 9.5 V11", c),
                      line("M3 19 L6.5 11 H22 L18.5 19 Z", c)]


def package(c):
    return [line("M12 2.5 L20.5 7 V17 L12 21.5 L3.5 17 V7 Z", c), line("M3.5 7 L12 11.5 L20.5 7", c),
            line("M12 11.5 V21.5", c), line("M7.75 4.75 L16.25 9.25", c)]


def crosshair(c):
    return [ring(12, 12, 7, c), line("M12 2 V6 M12 18 V22 M2 12 H6 M18 12 H22", c), dot(12, 12, 1.6, c)]


def clear(c):
    return [ring(12, 12, 9.5, c), line("M8.8 8.8 L15.2 15.2 M15.2 8.8 L8.8 15.2", c)]


def pencil(c):
    return [line("M4 20 L5 15.5 L15.5 5 A2.1 2.1 0 0 1 18.5 5 L19 5.5 A2.1 2.1 0 0 1 19 8.5 L8.5 19 Z", c),
            line("M13.5 7 L17 10.5", c)]


def speaker(c):
    return [line("M3 9.5 H7 L12 5 V19 L7 14.5 H3 Z", c), line("M15.5 9 A4.2 4.2 0 0 1 15.5 15", c),
            line("M18 6 A8.5 8.5 0 0 1 18 18", c)]


def plus(c):
    return [line("M12 4.5 V19.5 M4.5 12 H19.5", c)]


# --- the two word marks ------------------------------------------------------------------------------

def tavorin_logo():
    """The product mark: white capitals whose O is a loop cut into slices, in shades of the accent red."""
    h, y, weight = 16, 4, 3.4
    widths = {"T": 11, "A": 13, "V": 13, "O": 16, "R": 11, "I": 0, "N": 12}
    gaps = [3.6, 2.4, 4.2, 5.6, 6.2, 6.2, 0]  # after each letter, set by eye: diagonals pair closer
    out, x = [], 2 + weight / 2
    for ch, gap in zip("TAVORIN", gaps):
        w = widths[ch]
        if ch == "O":
            out += sliced_ring(x + w / 2, y + h / 2, h / 2, weight, [RED, RED_DARK, RED_LIGHT])
        else:
            out.append(line(letter_path(ch, x, y, w, h), WHITE, weight, join="bevel", cap="butt"))
        x += w + gap
    width = math.ceil(x + weight / 2 + 2)
    return svg(out, width, 24)


def zentrova_logo():
    """The maker mark: a grey disc with a white Z, then the name in white."""
    out = [dot(12, 12, 11, GREY), line(letter_path("Z", 6.5, 6.5, 11, 11), WHITE, 2.4, join="bevel",
                                       cap="butt")]
    letters, end = word("ZENTROVA", 30, 7, 10, WHITE, 1.8, {"I": 0, "O": 10.5, "A": 9.5, "V": 9.5, "N": 8.2,
                                                              "E": 7, "Z": 7.5, "T": 8, "R": 7.5}, 3.6)
    out += letters
    return svg(out, math.ceil(end + 2), 24)


def app_icon():
    """The plug-in's icon: the mark's sliced loop around a play triangle on the panel colour."""
    body = [fill(rrect(0, 0, 64, 64, 14), "#2C2E37")]
    body += sliced_ring(32, 32, 20, 7, [RED, RED_DARK, RED_LIGHT], gap_degrees=12)
    body.append(solid("M27 22.5 L42 32 L27 41.5 Z", WHITE))
    return svg(body, 64, 64)


# --- the key table -----------------------------------------------------------------------------------

def pair(table, stem, draw, off=None, on=None):
    table[stem + "_off"] = off or draw
    table[stem + "_on"] = on or draw


def build():
    t = {}
    t["transport_play"] = play
    t["transport_stop"] = stop
    pair(t, "undo", undo)
    pair(t, "redo", redo)
    pair(t, "midi", midi)
    pair(t, "settings", gear)
    pair(t, "info", info)
    pair(t, "collapse", collapse)
    for direction in ("left", "right", "down"):
        pair(t, "pointer_" + direction, pointer(direction))
    t["pointer_updown"] = pointer_updown
    t["arrow_up"] = chevron(True)
    t["arrow_down"] = chevron(False)
    pair(t, "mode_playback", loop_playback)
    pair(t, "mode_performance", keyboard)
    pair(t, "mixer", mixer)
    pair(t, "dice3", die(3))
    t["dice3_red"] = die(3)
    pair(t, "reset", reset)
    pair(t, "active", active)
    pair(t, "infinity", infinity)
    pair(t, "disintegration", disintegration)
    pair(t, "dice_mode_normal", glyph("N"))
    pair(t, "dice_mode_remix", glyph("R"))
    pair(t, "momentary", momentary)
    pair(t, "pitch_scale", pitch_scale)
    pair(t, "magnet", magnet)
    pair(t, "erase", erase)
    pair(t, "lock", None, off=padlock(False), on=padlock(True))
    t["lock_white"] = padlock(True)
    t["performance_cue"] = layers
    t["performance_solo"] = step_grid
    t["performance_snapshot"] = camera
    t["sample"] = waveform
    pair(t, "close", close)
    t["export_audio"] = waveform
    t["export_midi"] = piano_roll
    for stem, draw in (("support", question), ("forum", bubbles), ("email", envelope), ("manual", book),
                       ("website", globe), ("youtube", video)):
        t["info_" + stem] = draw
        t["info_" + stem + "_hover"] = draw
    pair(t, "dice", die(5))
    pair(t, "love", None, off=heart(False), on=heart(True))
    pair(t, "export", export)
    pair(t, "library_presets", presets)
    pair(t, "library_samples", waveform)
    t["library_folder_closed"] = folder(False)
    t["library_folder_open"] = folder(True)
    t["library_pack"] = package
    pair(t, "library_play", play)
    pair(t, "library_locate", crosshair)
    pair(t, "library_clear", clear)
    pair(t, "library_edit", pencil)
    pair(t, "library_sample", speaker)
    pair(t, "library_plus", plus)
    return t


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    for old in OUT.glob("*.svg"):
        old.unlink()
    table = build()
    for key, draw in table.items():
        (OUT / f"{key}.svg").write_text(svg(draw(colour_of(key))))
    (OUT / "logo.svg").write_text(tavorin_logo())
    (OUT / "info_zentrova_logo.svg").write_text(zentrova_logo())
    (OUT.parent / "resources" / "Icon.svg").write_text(app_icon())
    print(f"{len(table) + 2} images written to {OUT}")


if __name__ == "__main__":
    main()
