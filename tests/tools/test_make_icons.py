"""Checks the icons written by tools/make_icons.py with an independent ICO reader."""

import struct
import subprocess
import sys
from pathlib import Path

import pytest

SCRIPT = Path(__file__).resolve().parents[2] / "tools" / "make_icons.py"

# (size, bits per pixel) of every image each file must hold.
EXPECTED = {
    "app.ico": sorted([(n, bpp) for n in (48, 32, 24, 16) for bpp in (8, 32)]),
    "download.ico": [(16, 32)],
    "ready.ico": [(16, 32)],
    "setup.ico": sorted([(n, bpp) for n in (32, 16) for bpp in (4, 8)]),
}

VGA16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def run_script(outdir):
    subprocess.run([sys.executable, str(SCRIPT), str(outdir)], check=True)


def read_ico(data):
    """Parse an ICO file; every image is returned decoded, rows top-down."""
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    assert (reserved, kind) == (0, 1) and count > 0
    images, end = [], 6 + 16 * count
    for i in range(count):
        w, h, ncol, res, planes, bpp, nbytes, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        w, h = w or 256, h or 256
        assert res == 0 and planes == 1
        assert offset == end, "images must follow each other without gaps or overlap"
        end = offset + nbytes
        images.append(read_dib(data[offset:end], w, h, ncol, bpp, nbytes))
    assert end == len(data), "trailing bytes after the last image"
    return images


def read_dib(dib, w, h, ncol, bpp, nbytes):
    (hsize, bw, bh, planes, bits, compression, _, _, _, used, _) = struct.unpack_from("<IiiHHIIiiII", dib)
    assert (hsize, bw, bh, planes, bits, compression) == (40, w, 2 * h, 1, bpp, 0)
    assert ncol == (16 if bpp == 4 else 0)
    ncolors = (used or 1 << bpp) if bpp <= 8 else 0
    xor_stride, and_stride = (w * bpp + 31) // 32 * 4, (w + 31) // 32 * 4
    assert nbytes == len(dib) == 40 + 4 * ncolors + (xor_stride + and_stride) * h

    palette = [tuple(dib[40 + 4 * i + 2 - c] for c in range(3)) for i in range(ncolors)]
    xor_at = 40 + 4 * ncolors
    and_at = xor_at + xor_stride * h
    pixels, mask = [], []
    for y in range(h):
        row = dib[xor_at + (h - 1 - y) * xor_stride:][:xor_stride]
        bits = dib[and_at + (h - 1 - y) * and_stride:][:and_stride]
        mask.append([bool(bits[x // 8] & (0x80 >> x % 8)) for x in range(w)])
        if bpp == 32:
            pixels.append([(row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]) for x in range(w)])
        else:
            idx = [row[x // 2] >> 4 * (1 - x % 2) & 15 if bpp == 4 else row[x] for x in range(w)]
            pixels.append([(0, 0, 0, 0) if m else palette[i] + (255,) for i, m in zip(idx, mask[-1])])
            assert all(palette[i] == (0, 0, 0) for i, m in zip(idx, mask[-1]) if m), \
                "masked pixels must be black in the XOR bitmap"
    return {"size": w, "bpp": bpp, "palette": palette, "pixels": pixels, "mask": mask}


@pytest.fixture(scope="module")
def icons(tmp_path_factory):
    outdir = tmp_path_factory.mktemp("icons") / "not" / "yet" / "there"
    run_script(outdir)
    return {name: read_ico((outdir / name).read_bytes()) for name in EXPECTED}


def test_directory_lists_the_expected_images(icons):
    for name, expected in EXPECTED.items():
        assert sorted((im["size"], im["bpp"]) for im in icons[name]) == expected, name
    for im in icons["setup.ico"]:
        if im["bpp"] == 4:
            assert im["palette"] == VGA16


def test_images_have_a_picture_and_consistent_transparency(icons):
    for name, images in icons.items():
        for im in images:
            n, px, mask = im["size"], im["pixels"], im["mask"]
            label = f"{name} {n}px {im['bpp']}-bit"
            opaque = {p[:3] for row in px for p in row if p[3] == 255}
            assert len(opaque) >= 5, label
            assert px[0][0][3] == 0 and mask[0][0], label + ": corner should be transparent"
            mid = n // 2
            assert px[mid][mid][3] == 255 and not mask[mid][mid], label + ": centre should be opaque"
            for y in range(n):
                for x in range(n):
                    assert mask[y][x] == (px[y][x][3] == 0), f"{label}: mask disagrees at {x},{y}"


def test_palettized_app_images_match_the_truecolour_ones(icons):
    by_format = {(im["size"], im["bpp"]): im["pixels"] for im in icons["app.ico"]}
    for n in (48, 32, 24, 16):
        true, pal = by_format[(n, 32)], by_format[(n, 8)]
        errors = []
        for trow, prow in zip(true, pal):
            for t, p in zip(trow, prow):
                if t[3] == 255:
                    assert p[3] == 255
                    errors.append(max(abs(a - b) for a, b in zip(t[:3], p[:3])))
                elif t[3] == 0:
                    assert p[3] == 0
        assert max(errors) <= 24 and sum(errors) / len(errors) <= 3, f"{n}px quantised too coarsely"


def test_tray_icons_show_the_same_box_with_different_marks(icons):
    download, ready = icons["download.ico"][0]["pixels"], icons["ready.ico"][0]["pixels"]
    pairs = [(d, r) for drow, rrow in zip(download, ready) for d, r in zip(drow, rrow)]
    assert sum(d == r for d, r in pairs) >= len(pairs) // 2

    def count(pixels, dominant):
        return sum(1 for row in pixels for p in row
                   if p[3] == 255 and all(p[dominant] > p[c] + 80 for c in range(3) if c != dominant))
    assert count(download, 1) >= 10 and count(download, 0) == 0     # green arrow, no red
    assert count(ready, 0) >= 10 and count(ready, 1) == 0           # red bar, no green


def test_output_is_deterministic(tmp_path):
    run_script(tmp_path / "a")
    run_script(tmp_path / "b")
    for name in EXPECTED:
        assert (tmp_path / "a" / name).read_bytes() == (tmp_path / "b" / name).read_bytes(), name
