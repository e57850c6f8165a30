#!/usr/bin/env python3
"""Draws Quorin's pictures into res/: the button pictures and the application icon as SVG files
(wxWidgets renders them crisp at any size) and the viewer's six cursors as 32 x 32 .cur files with
their hot spots. Plain Python, no extra packages. Run from anywhere:

    python3 scripts/make_art.py            # writes into <repository>/res/

All button pictures share one style: a 32-unit grid, 2-unit round strokes in ink, one accent
colour per picture, light fills.
"""
import math
import os
import re
import struct
import sys

INK = "#2b3a4a"
BLUE = "#2f7fd1"
ORANGE = "#e8892c"
GREEN = "#3a9d5d"
RED = "#d64541"
LIGHT = "#e3ebf4"
PAPER = "#ffffff"

S = f'fill="none" stroke="{INK}" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"'


def one_fill(body):
    """An element given its own fill keeps it: the fill="none" of the stroke helpers is dropped."""
    def fix(m):
        tag = m.group(0)
        if tag.count('fill="') > 1:
            tag = tag.replace('fill="none" ', "", 1)
        return tag
    return re.sub(r"<[^<>]*>", fix, body)


def svg(body, w=32, h=32):
    body = one_fill(body)
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">\n'
            f'{body}\n</svg>\n')


def stroke(color=INK, width=2):
    return f'fill="none" stroke="{color}" stroke-width="{width}" stroke-linecap="round" stroke-linejoin="round"'


def landscape(x, y, w, h):
    """A small picture: sky, sun and two hills inside the box."""
    return (f'<rect x="{x}" y="{y}" width="{w}" height="{h}" fill="#bfe0f7"/>'
            f'<circle cx="{x + w * 0.72}" cy="{y + h * 0.3}" r="{h * 0.14}" fill="#f6c343"/>'
            f'<path d="M{x} {y + h} L{x + w * 0.35} {y + h * 0.45} L{x + w * 0.6} {y + h * 0.8} '
            f'L{x + w * 0.75} {y + h * 0.6} L{x + w} {y + h} Z" fill="{GREEN}"/>')


def film_strip(tint, frame_fill):
    holes = "".join(f'<rect x="{4 + i * 5}" y="6.5" width="2.6" height="2" rx="0.5" fill="{PAPER}"/>'
                    f'<rect x="{4 + i * 5}" y="23.5" width="2.6" height="2" rx="0.5" fill="{PAPER}"/>'
                    for i in range(5))
    return svg(f'<rect x="2" y="5" width="28" height="22" rx="2" fill="{tint}"/>{holes}'
               f'<rect x="5" y="10.5" width="10" height="11" rx="1" fill="{frame_fill}"/>'
               f'<rect x="17" y="10.5" width="10" height="11" rx="1" fill="{frame_fill}"/>'
               f'<rect x="2" y="5" width="28" height="22" rx="2" {stroke(INK, 1.5)}/>')


def gear(cx, cy, r_out, r_in, teeth):
    pts = []
    for i in range(teeth * 4):
        a = 2 * math.pi * i / (teeth * 4)
        r = r_out if (i % 4) in (1, 2) else r_in
        pts.append(f"{cx + r * math.cos(a):.2f},{cy + r * math.sin(a):.2f}")
    return " ".join(pts)


def pictures():
    p = {}
    # --- the three film types
    p["film_positive"] = svg(f'<rect x="3" y="3" width="26" height="26" rx="3" fill="{LIGHT}" {stroke(INK, 1.5)}/>'
                             + landscape(8, 8, 16, 16)
                             + f'<rect x="8" y="8" width="16" height="16" {stroke(INK, 1)}/>')
    p["film_negative"] = film_strip("#9a5a2c", "#3d6e8a")
    p["film_bw"] = film_strip("#3b3f45", "#b9bec5")
    # --- scanning
    p["prescan"] = svg(f'<rect x="4" y="5" width="24" height="18" rx="2" fill="{LIGHT}" {S}/>'
                       + landscape(7, 8, 18, 12)
                       + f'<circle cx="21" cy="22" r="5" fill="{PAPER}" {stroke(BLUE, 2)}/>'
                       f'<path d="M24.5 25.5 L28.5 29.5" {stroke(BLUE, 2.5)}/>')
    p["scan"] = svg(f'<path d="M5 13 L27 13 L27 24 Q27 26 25 26 L7 26 Q5 26 5 24 Z" fill="{LIGHT}" {S}/>'
                    f'<path d="M5 13 L8 6 L27 6 L27 13" fill="{PAPER}" {S}/>'
                    f'<path d="M8 19 L24 19" {stroke(ORANGE, 3)}/>'
                    f'<circle cx="24" cy="23" r="1.2" fill="{GREEN}"/>')
    p["adjust"] = svg(f'<path d="M7 6 L7 26 M16 6 L16 26 M25 6 L25 26" {S}/>'
                      f'<rect x="4" y="17" width="6" height="4" rx="1.5" fill="{RED}"/>'
                      f'<rect x="13" y="9" width="6" height="4" rx="1.5" fill="{GREEN}"/>'
                      f'<rect x="22" y="14" width="6" height="4" rx="1.5" fill="{BLUE}"/>')
    p["dropdown"] = svg(f'<path d="M3 19 L11 19 L7 24 Z" fill="{INK}"/>', 14, 42)
    p["calibrate"] = svg(f'<circle cx="16" cy="16" r="10" {S}/><circle cx="16" cy="16" r="4.5" fill="{ORANGE}"/>'
                         f'<path d="M16 2 L16 8 M16 24 L16 30 M2 16 L8 16 M24 16 L30 16" {S}/>')
    # --- holder movement
    p["eject_left"] = svg(f'<path d="M20 7 L8 16 L20 25 Z" fill="{BLUE}" {stroke(INK, 1.5)}/>'
                          f'<path d="M25 7 L25 25" {stroke(INK, 3)}/>')
    p["eject_right"] = svg(f'<path d="M12 7 L24 16 L12 25 Z" fill="{BLUE}" {stroke(INK, 1.5)}/>'
                           f'<path d="M7 7 L7 25" {stroke(INK, 3)}/>')
    frame = f'<rect x="9" y="7" width="14" height="18" rx="1.5" fill="{LIGHT}" {stroke(INK, 1.5)}/>'
    p["frame_back"] = svg(frame + f'<path d="M7 11 L2 16 L7 21" {stroke(BLUE, 2.5)}/>'
                          f'<path d="M19 12 L14 16 L19 20" {stroke(INK, 2)}/>')
    p["frame_forward"] = svg(frame + f'<path d="M25 11 L30 16 L25 21" {stroke(BLUE, 2.5)}/>'
                             f'<path d="M13 12 L18 16 L13 20" {stroke(INK, 2)}/>')
    p["reload_magazine"] = svg(f'<rect x="11" y="11" width="10" height="10" rx="1" fill="{LIGHT}" {stroke(INK, 1.5)}/>'
                               f'<path d="M26 12 A11 11 0 1 0 27 18" {stroke(BLUE, 2.5)}/>'
                               f'<path d="M27 5.5 L26.5 12 L20 11.5" {stroke(BLUE, 2.5)}/>')
    p["set_position"] = svg(f'<rect x="4" y="9" width="24" height="17" rx="2" fill="{LIGHT}" {S}/>'
                            f'<path d="M10 13 L10 22 M15 13 L15 22 M20 13 L20 22" {stroke(INK, 1.5)}/>'
                            f'<path d="M16 2 L16 9" {stroke(RED, 2)}/><path d="M16 2 L22 4.5 L16 7 Z" fill="{RED}"/>')
    p["goto_frame"] = svg(f'<rect x="17" y="7" width="12" height="18" rx="1.5" fill="{LIGHT}" {stroke(INK, 1.5)}/>'
                          f'<path d="M3 16 L14 16 M10 11 L15 16 L10 21" {stroke(BLUE, 2.5)}/>')
    # --- sharing and settings
    p["sharing"] = svg(f'<path d="M9 16 L22 8 M9 16 L22 24" {S}/>'
                       f'<circle cx="8" cy="16" r="4" fill="{BLUE}"/><circle cx="23" cy="8" r="4" fill="{GREEN}"/>'
                       f'<circle cx="23" cy="24" r="4" fill="{ORANGE}"/>')
    p["cloud_storage"] = svg(f'<path d="M9 24 A6 6 0 0 1 9 12 A8 8 0 0 1 24 11 A6.5 6.5 0 0 1 24 24 Z" fill="{LIGHT}" {S}/>'
                             f'<path d="M16 27 L16 15 M11.5 19 L16 14.5 L20.5 19" {stroke(BLUE, 2.5)}/>')
    p["preferences"] = svg(f'<polygon points="{gear(16, 16, 13, 10, 8)}" fill="{LIGHT}" {S}/>'
                           f'<circle cx="16" cy="16" r="4" fill="{PAPER}" {S}/>')
    # --- the viewer's tools
    sel = lambda color, dash_fill: svg(
        f'<rect x="4" y="4" width="20" height="18" fill="{dash_fill}" stroke="{color}" stroke-width="2" stroke-dasharray="4 3"/>'
        f'<path d="M16 14 L16 29 L19.5 25.5 L22.5 31 L25 29.8 L22 24.3 L27 24 Z" fill="{PAPER}" {stroke(INK, 1.5)}/>')
    p["select_on"] = sel(BLUE, "#d6e7f8")
    p["select_off"] = sel("#8a949e", "none")
    lens = f'<circle cx="13" cy="13" r="9" fill="{PAPER}" {S}/><path d="M19.5 19.5 L28 28" {stroke(INK, 3.5)}/>'
    p["zoom_in"] = svg(lens + f'<path d="M9 13 L17 13 M13 9 L13 17" {stroke(BLUE, 2.5)}/>')
    p["zoom_out"] = svg(lens + f'<path d="M9 13 L17 13" {stroke(BLUE, 2.5)}/>')
    small = f'<rect x="11" y="12" width="10" height="12" rx="1" fill="{LIGHT}" {stroke(INK, 1.5)}/>'
    p["rotate_left"] = svg(small + f'<path d="M8 10 A10 10 0 0 1 25 8" {stroke(BLUE, 2.5)}/>'
                           f'<path d="M5 5 L8 10.5 L13.5 8" {stroke(BLUE, 2.5)}/>')
    p["rotate_right"] = svg(small + f'<path d="M24 10 A10 10 0 0 0 7 8" {stroke(BLUE, 2.5)}/>'
                            f'<path d="M27 5 L24 10.5 L18.5 8" {stroke(BLUE, 2.5)}/>')
    axis = 'stroke-dasharray="2.5 2.5"'
    p["flip_horizontal"] = svg(f'<path d="M16 3 L16 29" {stroke(INK, 1.5)} {axis}/>'
                               f'<path d="M13 8 L3 24 L13 24 Z" fill="{BLUE}" {stroke(INK, 1.5)}/>'
                               f'<path d="M19 8 L29 24 L19 24 Z" fill="{PAPER}" {stroke(INK, 1.5)}/>')
    p["flip_vertical"] = svg(f'<path d="M3 16 L29 16" {stroke(INK, 1.5)} {axis}/>'
                             f'<path d="M8 13 L24 3 L24 13 Z" fill="{BLUE}" {stroke(INK, 1.5)}/>'
                             f'<path d="M8 19 L24 29 L24 19 Z" fill="{PAPER}" {stroke(INK, 1.5)}/>')
    p["revert"] = svg(f'<path d="M7 13 L21 13 A7 7 0 0 1 21 27 L12 27" {stroke(ORANGE, 2.5)}/>'
                      f'<path d="M12 7 L6 13 L12 19" {stroke(ORANGE, 2.5)}/>')
    # --- thumbnail pages
    p["page_prev"] = svg(f'<path d="M17 8 L9 16 L17 24 M25 8 L17 16 L25 24" {stroke(INK, 2.5)}/>')
    p["page_next"] = svg(f'<path d="M7 8 L15 16 L7 24 M15 8 L23 16 L15 24" {stroke(INK, 2.5)}/>')
    # --- application icon: a slide mount with a picture and the scan beam
    p["quorin"] = svg(
        '<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1">'
        '<stop offset="0" stop-color="#3f8fe0"/><stop offset="1" stop-color="#1f5ea8"/></linearGradient></defs>'
        '<rect x="1" y="1" width="30" height="30" rx="7" fill="url(#g)"/>'
        f'<rect x="6" y="6" width="20" height="20" rx="2.5" fill="{PAPER}"/>'
        + landscape(9.5, 9.5, 13, 13)
        + f'<path d="M4 20 L28 20" stroke="{ORANGE}" stroke-width="2.2" stroke-linecap="round"/>')
    return p


# ---------------------------------------------------------------- cursors

def rotate(points, degrees, cx=16, cy=16):
    a = math.radians(degrees)
    c, s = math.cos(a), math.sin(a)
    return [(cx + (x - cx) * c - (y - cy) * s, cy + (x - cx) * s + (y - cy) * c) for x, y in points]


def double_arrow(length=11, shaft=1.5, head=5, head_len=5):
    """Horizontal double arrow centred on (16, 16)."""
    cx, cy = 16, 16
    return [(cx - length, cy), (cx - length + head_len, cy - head), (cx - length + head_len, cy - shaft),
            (cx + length - head_len, cy - shaft), (cx + length - head_len, cy - head), (cx + length, cy),
            (cx + length - head_len, cy + head), (cx + length - head_len, cy + shaft),
            (cx - length + head_len, cy + shaft), (cx - length + head_len, cy + head)]


def inside(poly, x, y):
    hit = False
    j = len(poly) - 1
    for i in range(len(poly)):
        xi, yi = poly[i]
        xj, yj = poly[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def coverage(polys, size=32, sub=4):
    """Antialiased coverage 0..1 of the union of polygons, per pixel."""
    cov = [[0.0] * size for _ in range(size)]
    for py in range(size):
        for px in range(size):
            n = 0
            for sy in range(sub):
                for sx in range(sub):
                    x, y = px + (sx + 0.5) / sub, py + (sy + 0.5) / sub
                    if any(inside(p, x, y) for p in polys):
                        n += 1
            cov[py][px] = n / (sub * sub)
    return cov


def dilate(cov, size=32):
    out = [[0.0] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            m = 0.0
            for dy in (-1, 0, 1):
                for dx in (-1, 0, 1):
                    if 0 <= x + dx < size and 0 <= y + dy < size:
                        m = max(m, cov[y + dy][x + dx])
            out[y][x] = m
    return out


def cursor_pixels(polys):
    """Black shape with a white outline, RGBA rows top to bottom."""
    fill = coverage(polys)
    outline = dilate(fill)
    rows = []
    for y in range(32):
        row = []
        for x in range(32):
            a_out, a_in = outline[y][x], fill[y][x]
            alpha = max(a_out, a_in)
            v = int(round(255 * (1 - a_in / alpha))) if alpha > 0 else 0
            row.append((v, v, v, int(round(255 * alpha))))
        rows.append(row)
    return rows


def write_cur(path, rows, hot_x, hot_y):
    size = 32
    xor = bytearray()
    for row in reversed(rows):  # bottom-up
        for r, g, b, a in row:
            xor += bytes((b, g, r, a))
    mask = bytearray()
    for row in reversed(rows):
        bits = 0
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits |= 1 << (31 - x)
        mask += struct.pack(">I", bits)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    data = header + bytes(xor) + bytes(mask)
    icondir = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, hot_x, hot_y, len(data), 6 + 16)
    with open(path, "wb") as f:
        f.write(icondir + entry + data)


def cursors():
    arrow = [(2, 2), (2, 24), (7.5, 18.5), (11.5, 27.5), (15, 26), (11, 17.2), (18.5, 17.2)]
    move_h = double_arrow(12, 1.5, 4.5, 5)
    return {
        "3dwarro": ([arrow], 2, 2),
        "3dwnwse": ([rotate(double_arrow(), 45)], 16, 16),
        "3dwnesw": ([rotate(double_arrow(), -45)], 16, 16),
        "3dwmove": ([move_h, rotate(move_h, 90)], 16, 16),
        "3dwns": ([rotate(double_arrow(), 90)], 16, 16),
        "3dwwe": ([double_arrow()], 16, 16),
    }


# ---------------------------------------------------------------- the .ico application icon

def rounded_rect(x0, y0, x1, y1, r):
    def inside_rr(x, y):
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and x0 <= x <= x1 and y0 <= y <= y1
    return inside_rr


def hexrgb(h):
    return tuple(int(h[i:i + 2], 16) for i in (1, 3, 5))


def icon_layers():
    """The layers of quorin.svg in the same 32-unit grid: (inside test, colour of (x, y))."""
    top, bottom = hexrgb("#3f8fe0"), hexrgb("#1f5ea8")
    gradient = lambda x, y: tuple(int(t + (b - t) * min(max((y - 1) / 30, 0), 1)) for t, b in zip(top, bottom))
    flat = lambda h: (lambda x, y: hexrgb(h))
    lx, ly, lw = 9.5, 9.5, 13.0
    hills = [(lx, ly + lw), (lx + lw * 0.35, ly + lw * 0.45), (lx + lw * 0.6, ly + lw * 0.8),
             (lx + lw * 0.75, ly + lw * 0.6), (lx + lw, ly + lw)]
    sun = (lx + lw * 0.72, ly + lw * 0.3, lw * 0.14)
    return [
        (rounded_rect(1, 1, 31, 31, 7), gradient),
        (rounded_rect(6, 6, 26, 26, 2.5), flat(PAPER)),
        (lambda x, y: lx <= x <= lx + lw and ly <= y <= ly + lw, flat("#bfe0f7")),
        (lambda x, y: (x - sun[0]) ** 2 + (y - sun[1]) ** 2 <= sun[2] ** 2, flat("#f6c343")),
        (lambda x, y: inside(hills, x, y), flat(GREEN)),
        (rounded_rect(2.9, 18.9, 29.1, 21.1, 1.1), flat(ORANGE)),
    ]


def render_icon(size, sub=4):
    layers = icon_layers()
    rows = []
    k = 32.0 / size
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied
            for sy in range(sub):
                for sx in range(sub):
                    x, y = (px + (sx + 0.5) / sub) * k, (py + (sy + 0.5) / sub) * k
                    colour, alpha = None, 0.0
                    for test, paint in layers:
                        if test(x, y):
                            colour, alpha = paint(x, y), 1.0
                    if colour:
                        for i in range(3):
                            acc[i] += colour[i]
                        acc[3] += alpha
            n = sub * sub
            a = acc[3] / n
            if a > 0:
                row.append(tuple(int(round(acc[i] / acc[3])) for i in range(3)) + (int(round(255 * a)),))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def dib(rows):
    size = len(rows)
    xor = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            xor += bytes((b, g, r, a))
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return header + bytes(xor) + bytes(mask)


def write_ico(path, sizes):
    images = [dib(render_icon(s)) for s in sizes]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    with open(path, "wb") as f:
        f.write(bytes(out))


USES = {
    "film_positive": "main tool panel, film type button (positive)",
    "film_negative": "main tool panel, film type button (negative)",
    "film_bw": "main tool panel, film type button (black and white)",
    "prescan": "main tool panel, prescan",
    "scan": "main tool panel, scan",
    "adjust": "main tool panel, image adjustment",
    "dropdown": "main tool panel, drop-down arrow buttons (14 x 42)",
    "calibrate": "main tool panel, auto calibrate",
    "eject_left": "main tool panel, eject left",
    "frame_back": "main tool panel, backward one frame",
    "frame_forward": "main tool panel, forward one frame",
    "eject_right": "main tool panel, eject right",
    "reload_magazine": "main tool panel, reload magazine",
    "set_position": "main tool panel, set current position",
    "goto_frame": "main tool panel, go to",
    "sharing": "main tool panel, sharing",
    "cloud_storage": "main tool panel, cloud storage",
    "preferences": "main tool panel, preferences",
    "select_on": "function tool panel, select (crop editing on)",
    "select_off": "function tool panel, select (crop editing off)",
    "zoom_in": "function tool panel, zoom in",
    "zoom_out": "function tool panel, zoom out",
    "rotate_left": "function tool panel, rotate left",
    "rotate_right": "function tool panel, rotate right",
    "flip_horizontal": "function tool panel, flip horizontal",
    "flip_vertical": "function tool panel, flip vertical",
    "revert": "function tool panel, revert",
    "page_prev": "thumbnail panel, previous page",
    "page_next": "thumbnail panel, next page",
    "quorin": "application icon (main window)",
}


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "res")
    os.makedirs(out, exist_ok=True)
    pics = pictures()
    assert set(pics) == set(USES), set(pics) ^ set(USES)
    for name, text in pics.items():
        with open(os.path.join(out, name + ".svg"), "w", encoding="ascii") as f:
            f.write(text)
    for name, (polys, hx, hy) in cursors().items():
        write_cur(os.path.join(out, name + ".cur"), cursor_pixels(polys), hx, hy)
    write_ico(os.path.join(out, "Quorin.ico"), [16, 32, 48])
    with open(os.path.join(out, "ART.txt"), "w", encoding="ascii") as f:
        f.write("Quorin's pictures, drawn by scripts/make_art.py (edit the script, not the files).\n")
        f.write("Load them with OrvikArt(name, size) from ui/art.h.\n\n")
        for name in sorted(USES):
            f.write(f"{name}.svg\t{USES[name]}\n")
        f.write("\nQuorin.ico\tapplication icon file of the main window (16, 32 and 48 pixels)\n")
        f.write("\nViewer cursors (32 x 32, hot spot in the file):\n")
        for name in cursors():
            f.write(f"{name}.cur\n")


if __name__ == "__main__":
    main()
