#!/usr/bin/python3
"""Draw the product's icons and write them as multi-image Windows .ico files.

Usage: make_icons.py OUTDIR

Writes app.ico, download.ico, ready.ico and setup.ico into OUTDIR.  Only the
standard library is used so the build can run this on a bare Linux host.
The output is byte-for-byte deterministic.
"""

import math
import os
import struct
import sys

# Standard 16-colour VGA palette, in the order Windows uses for 4-bit DIBs.
VGA16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]

# Pixels below this alpha are transparent in the AND mask of palettized images.
OPAQUE_ALPHA = 128


class Canvas:
    """An RGBA drawing surface sampled `ss` x `ss` times per pixel.

    Shapes are opaque and paint every sub-sample whose centre they contain;
    averaging the sub-samples in `pixels()` gives anti-aliased edges.  With
    ss=1 each pixel is sampled at its centre, giving hard, palette-exact edges.
    Coordinates are in output pixels: pixel (x, y) spans [x, x+1) x [y, y+1).
    """

    def __init__(self, size, ss=4):
        self.size, self.ss = size, ss
        n = size * ss
        self.buf = [[None] * n for _ in range(n)]

    def fill(self, inside, bbox, paint):
        """Paint every sub-sample centre (x, y) within bbox where inside(x, y).

        `paint` is an (r, g, b) tuple or a function (x, y) -> (r, g, b).
        """
        ss, n = self.ss, self.size * self.ss
        x0, y0, x1, y1 = bbox
        for sy in range(max(0, int(y0 * ss)), min(n, int(math.ceil(y1 * ss)))):
            y = (sy + 0.5) / ss
            row = self.buf[sy]
            for sx in range(max(0, int(x0 * ss)), min(n, int(math.ceil(x1 * ss)))):
                x = (sx + 0.5) / ss
                if inside(x, y):
                    row[sx] = paint(x, y) if callable(paint) else paint

    def fill_rect(self, x0, y0, x1, y1, paint):
        self.fill(lambda x, y: x0 <= x < x1 and y0 <= y < y1, (x0, y0, x1, y1), paint)

    def fill_round_rect(self, x0, y0, x1, y1, r, paint):
        def inside(x, y):
            dx = max(x0 + r - x, 0, x - (x1 - r))
            dy = max(y0 + r - y, 0, y - (y1 - r))
            return x0 <= x < x1 and y0 <= y < y1 and dx * dx + dy * dy <= r * r
        self.fill(inside, (x0, y0, x1, y1), paint)

    def fill_circle(self, cx, cy, r, paint):
        def inside(x, y):
            return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
        self.fill(inside, (cx - r, cy - r, cx + r, cy + r), paint)

    def fill_arc(self, cx, cy, r, r_inner, start, sweep, paint):
        """A slice of a ring: `sweep` degrees clockwise (y points down) from `start`."""
        def inside(x, y):
            d2 = (x - cx) ** 2 + (y - cy) ** 2
            a = (math.degrees(math.atan2(y - cy, x - cx)) - start) % 360
            return r_inner * r_inner <= d2 <= r * r and a <= sweep
        self.fill(inside, (cx - r, cy - r, cx + r, cy + r), paint)

    def fill_polygon(self, pts, paint):
        """Even-odd fill, so self-touching outlines still behave."""
        def inside(x, y):
            hit = False
            for (ax, ay), (bx, by) in zip(pts, pts[1:] + pts[:1]):
                if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                    hit = not hit
            return hit
        xs, ys = [p[0] for p in pts], [p[1] for p in pts]
        self.fill(inside, (min(xs), min(ys), max(xs), max(ys)), paint)

    def fill_line(self, x0, y0, x1, y1, width, paint):
        """A straight stroke of the given width, drawn as a quad."""
        dx, dy = x1 - x0, y1 - y0
        k = width / 2 / math.hypot(dx, dy)
        nx, ny = -dy * k, dx * k
        self.fill_polygon([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny),
                           (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)], paint)

    def pixels(self):
        """Rows of (r, g, b, a), averaging sub-samples with premultiplied alpha."""
        ss, out = self.ss, []
        for y in range(self.size):
            row = []
            for x in range(self.size):
                r = g = b = a = 0
                for sy in range(y * ss, (y + 1) * ss):
                    for c in self.buf[sy][x * ss:(x + 1) * ss]:
                        if c is not None:
                            r, g, b, a = r + c[0], g + c[1], b + c[2], a + 1
                if a == 0:
                    row.append((0, 0, 0, 0))
                else:
                    row.append((round(r / a), round(g / a), round(b / a),
                                round(255 * a / (ss * ss))))
            out.append(row)
        return out


def mix(c0, c1, t):
    return tuple(round(a + (b - a) * t) for a, b in zip(c0, c1))


def vgradient(top, bottom, y0, y1):
    """Paint function fading from `top` at y0 to `bottom` at y1."""
    return lambda x, y: mix(top, bottom, min(1.0, max(0.0, (y - y0) / (y1 - y0))))


# --- Pictures ---------------------------------------------------------------

def draw_app(size, ss=4):
    """Blue rounded tile with a white clockwise 'refresh' arrow."""
    c = Canvas(size, ss)
    s = size / 16.0
    edge = 1 if size < 32 else 2          # outline width that stays crisp
    m = round(0.5 * s)                    # margin around the tile
    r = 3.2 * s
    c.fill_round_rect(m, m, size - m, size - m, r, (18, 62, 140))
    c.fill_round_rect(m + edge, m + edge, size - m - edge, size - m - edge, r - edge,
                      vgradient((100, 176, 248), (28, 98, 200), m, size - m))

    # Whole-pixel radii and centre keep the ring's straight runs and the
    # head's base on pixel boundaries, so 16 px stays sharp.  The ring plus
    # head is as tall as the tile allows, centred vertically.
    w = max(2, round(1.6 * s))            # ring thickness
    half = length = 1.5 * w               # arrowhead: 45-degree sides anti-alias evenly
    inset = m + edge + max(1, round(0.5 * s))
    room = size - 2 * inset
    ro = math.floor((room - half + w / 2) / 2)
    ri = ro - w
    top = inset + (room - (2 * ro + half - w / 2)) / 2
    cx, cy = size / 2, round(top + half + ro - w / 2)
    end = -90                             # the arrow ends at the top, heading right
    white = (255, 255, 255)
    c.fill_arc(cx, cy, ro, ri, end + 60, 300, white)

    ux, uy = math.cos(math.radians(end)), math.sin(math.radians(end))
    tx, ty = -uy, ux                      # clockwise tangent at the end of the ring
    bx, by = cx + ux * (ro + ri) / 2, cy + uy * (ro + ri) / 2
    c.fill_polygon([(bx + ux * half, by + uy * half),
                    (bx + tx * length, by + ty * length),
                    (bx - ux * half, by - uy * half)], white)
    return c.pixels()


def draw_package(c):
    """16x16 cardboard box in three-quarter view.

    Drawn row by row with the receding edges stepping one pixel per row, so
    every edge is a hard pixel step rather than a blurred diagonal.
    """
    outline = (92, 56, 20)
    for y in range(3, 16):
        c.fill_rect(max(0, 6 - y), y, min(16, 28 - y), y + 1, outline)
    for y in (4, 5):
        c.fill_rect(7 - y, y, 18 - y, y + 1, (238, 204, 146))              # top
        c.fill_rect(11 - y, y, 13 - y, y + 1, (250, 234, 200))             # tape
    for y in range(5, 15):
        c.fill_rect(max(12, 19 - y), y, min(15, 27 - y), y + 1, (172, 118, 56))  # side
    c.fill_rect(1, 7, 11, 15, (214, 160, 90))                               # front
    c.fill_rect(5, 7, 7, 10, (250, 234, 200))                               # tape


def draw_download():
    c = Canvas(16)
    draw_package(c)
    # Green arrow dropping into the box, outlined so it stays distinct from
    # it; the head steps one pixel per row like the box edges.
    dark, green = (16, 84, 16), (64, 196, 64)
    c.fill_rect(4, 0, 8, 4, dark)
    for y in range(4, 10):
        c.fill_rect(max(1, y - 4), y, min(11, 16 - y), y + 1, dark)
    c.fill_rect(5, 0, 7, 5, green)
    for y in range(5, 9):
        c.fill_rect(y - 3, y, 15 - y, y + 1, green)
    return c.pixels()


def draw_ready():
    c = Canvas(16)
    draw_package(c)
    c.fill_rect(0, 10, 16, 13, (120, 0, 0))
    c.fill_rect(1, 11, 15, 12, (232, 40, 40))
    return c.pixels()


def fill_gear(c, cx, cy, r_tip, teeth, line, body):
    """A gear outlined one pixel wide in `line`, with a hub hole in `line`.

    Teeth stay at least 2 px long and 2 px wide so they survive at 16 px.
    """
    r_body = r_tip - max(2.0, 0.25 * r_tip)
    width = max(2.0, 0.4 * r_tip)
    for grow, colour in ((1, line), (0, body)):
        for i in range(teeth):
            a = math.radians(i * 360 / teeth)
            c.fill_line(cx, cy, cx + math.cos(a) * (r_tip + grow), cy + math.sin(a) * (r_tip + grow),
                        width + 2 * grow, colour)
        c.fill_circle(cx, cy, r_body + grow, colour)
    c.fill_circle(cx, cy, 0.22 * r_tip, line)


def draw_setup(size, ss):
    """A white installer carton with a blue band and a yellow gear in front.

    Colours come from the VGA palette so the 16-colour images stay clean.
    """
    c = Canvas(size, ss)
    k = size // 16
    black, grey, silver, white = (0, 0, 0), (128, 128, 128), (192, 192, 192), (255, 255, 255)
    navy, blue, yellow, olive = (0, 0, 128), (0, 0, 255), (255, 255, 0), (128, 128, 0)

    def P(*pts):
        """Map the 16x16 design grid onto pixel centres, so 1 px outlines
        along its lines cover whole pixels."""
        return [(x * k + 0.5, y * k + 0.5) for x, y in pts]

    top = P((0, 4), (4, 0), (15, 0), (11, 4))
    front = P((0, 4), (11, 4), (11, 15), (0, 15))
    side = P((11, 4), (15, 0), (15, 11), (11, 15))
    for face, colour in ((top, white), (front, silver), (side, grey)):
        c.fill_polygon(face, colour)
    # A band round the carton makes it read as a product box, not a crate.
    # Its edges sit on pixel boundaries (not centres) so they stay sharp.
    c.fill_rect(0, 7 * k, 11 * k, 10 * k, blue)
    c.fill_polygon([(11 * k, 7 * k), (15 * k, 3 * k), (15 * k, 6 * k), (11 * k, 10 * k)], navy)
    for face in (top, front, side):
        for (x0, y0), (x1, y1) in zip(face, face[1:] + face[:1]):
            c.fill_line(x0, y0, x1, y1, 1, black)

    # Centred on a pixel corner, with 4 of its 8 teeth axis-aligned, so the
    # gear lands symmetrically on whole pixels.
    fill_gear(c, 10 * k, 10 * k, 5 * k + 0.4, 8, olive, yellow)
    return c.pixels()


# --- Quantisation -----------------------------------------------------------

def nearest(palette, c):
    """Index of the palette colour closest to c (green weighted most, as the eye does)."""
    return min(range(len(palette)),
               key=lambda i: 2 * (palette[i][0] - c[0]) ** 2 + 4 * (palette[i][1] - c[1]) ** 2
               + 3 * (palette[i][2] - c[2]) ** 2)


def _channel_range(box, ch):
    return max(c[ch] for c, _ in box) - min(c[ch] for c, _ in box)


def median_cut(colors, k):
    """Reduce {rgb: count} to at most k colours.

    Repeatedly splits the box of colours with the widest channel range at the
    pixel-weighted median of that channel; each box becomes its mean colour.
    """
    boxes = [sorted(colors.items())]
    while len(boxes) < k:
        splittable = [b for b in boxes if len(b) > 1]
        if not splittable:
            break
        box = max(splittable, key=lambda b: max(_channel_range(b, ch) for ch in range(3)))
        ch = max(range(3), key=lambda i: _channel_range(box, i))
        box.sort(key=lambda c: (c[0][ch], c[0]))
        half, acc = sum(n for _, n in box) / 2, 0
        for cut in range(1, len(box)):
            acc += box[cut - 1][1]
            if acc >= half:
                break
        boxes.remove(box)
        boxes += [box[:cut], box[cut:]]
    return [tuple(round(sum(c[ch] * n for c, n in b) / sum(n for _, n in b)) for ch in range(3))
            for b in boxes]


def palettize(pixels, palette):
    """Map opaque pixels to palette indices; transparent ones become None."""
    cache = {}
    out = []
    for row in pixels:
        out_row = []
        for r, g, b, a in row:
            if a < OPAQUE_ALPHA:
                out_row.append(None)
            else:
                if (r, g, b) not in cache:
                    cache[(r, g, b)] = nearest(palette, (r, g, b))
                out_row.append(cache[(r, g, b)])
        out.append(out_row)
    return out


def palette_256(pixels):
    """Black at index 0 (the XOR value under transparent pixels), then the picture's colours."""
    colors = {}
    for row in pixels:
        for r, g, b, a in row:
            if a >= OPAQUE_ALPHA:
                colors[(r, g, b)] = colors.get((r, g, b), 0) + 1
    return [(0, 0, 0)] + median_cut(colors, 255)


# --- ICO writing ------------------------------------------------------------

def _row_pad(data):
    return data + b"\0" * (-len(data) % 4)


def _and_mask(transparent):
    """1-bit rows, bottom-up, a set bit meaning 'show the screen through'."""
    out = b""
    for row in reversed(transparent):
        bits = bytearray((len(row) + 7) // 8)
        for x, t in enumerate(row):
            if t:
                bits[x // 8] |= 0x80 >> (x % 8)
        out += _row_pad(bytes(bits))
    return out


def dib_32(pixels):
    """BGRA with real alpha; the AND mask marks exactly the fully transparent pixels."""
    xor = b"".join(bytes(v for r, g, b, a in row for v in ((b, g, r, a) if a else (0, 0, 0, 0)))
                   for row in reversed(pixels))
    mask = _and_mask([[a == 0 for *_, a in row] for row in pixels])
    return _dib(len(pixels), 32, [], xor, mask)


def dib_indexed(pixels, palette, bpp):
    """4- or 8-bit palettized image; transparency lives only in the AND mask."""
    idx = palettize(pixels, palette)
    xor = b""
    for row in reversed(idx):
        vals = [0 if i is None else i for i in row]
        if bpp == 4:
            vals = [(vals[i] << 4) | vals[i + 1] for i in range(0, len(vals), 2)]
        xor += _row_pad(bytes(vals))
    mask = _and_mask([[i is None for i in row] for row in idx])
    return _dib(len(pixels), bpp, palette, xor, mask)


def _dib(size, bpp, palette, xor, mask):
    colors = 1 << bpp if bpp <= 8 else 0
    pal = b"".join(struct.pack("<4B", b, g, r, 0) for r, g, b in palette)
    pal += b"\0" * (4 * colors - len(pal))
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, bpp, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    return size, bpp, header + pal + xor + mask


def write_ico(path, images):
    """images: (size, bpp, dib bytes) tuples, written in the given order."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, bpp, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 16 if bpp == 4 else 0, 0,
                           1, bpp, len(data), offset)
        offset += len(data)
    out += b"".join(data for *_, data in images)
    with open(path, "wb") as f:
        f.write(out)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: make_icons.py OUTDIR\n")
        return 2
    outdir = argv[1]
    os.makedirs(outdir, exist_ok=True)

    app_sizes = (48, 32, 24, 16)
    app = {n: draw_app(n) for n in app_sizes}
    write_ico(os.path.join(outdir, "app.ico"),
              [dib_indexed(app[n], palette_256(app[n]), 8) for n in app_sizes]
              + [dib_32(app[n]) for n in app_sizes])

    write_ico(os.path.join(outdir, "download.ico"), [dib_32(draw_download())])
    write_ico(os.path.join(outdir, "ready.ico"), [dib_32(draw_ready())])

    # Blended edge colours would only snap to unrelated VGA colours, so the
    # 16-colour images are drawn without anti-aliasing; so is the 256-colour
    # 16 px one, where the gear's 1 px outline blurs away when smoothed.
    setup = [dib_indexed(draw_setup(n, 1), VGA16, 4) for n in (32, 16)]
    for n in (32, 16):
        pic = draw_setup(n, 4 if n >= 32 else 1)
        setup.append(dib_indexed(pic, palette_256(pic), 8))
    write_ico(os.path.join(outdir, "setup.ico"), setup)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
