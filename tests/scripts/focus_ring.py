#!/usr/bin/env python3
"""Measures a focus ring from two pictures of the same window, one with the
focus on a control and one without it there (ImageMagick reads the PNGs).

  focus_ring.py top PICTURE
      prints the first row of the client area: the first that is white at x=2.
  focus_ring.py ring FOCUSED UNFOCUSED X Y W H WIDTH
      the ring is the outermost part of what changed within 12 pixels of the
      rectangle X,Y,W,H (the whole picture when W is 0); each pixel of its
      outer WIDTH rows and columns must stand out by 3:1 from the same pixel
      without the focus, from what lies just outside the ring and from what
      lies just inside it.  Prints the lowest of each; exit status 1 if short.
"""
import subprocess
import sys


def load(path):
    w, h = map(int, subprocess.check_output(["identify", "-format", "%w %h", path]).split())
    raw = subprocess.check_output(["convert", path, "-depth", "8", "rgb:-"])
    return w, h, [tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)]


def luminance(c):
    def ch(v):
        s = v / 255
        return s / 12.92 if s <= 0.03928 else ((s + 0.055) / 1.055) ** 2.4
    r, g, b = c
    return 0.2126 * ch(r) + 0.7152 * ch(g) + 0.0722 * ch(b)


def contrast(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def top(path):
    w, h, px = load(path)
    for y in range(h):
        if px[y * w + 2] == (255, 255, 255):
            print(y)
            return 0
    return 1


def ring(focused, unfocused, x, y, rw, rh, width):
    w, h, a = load(focused)
    w2, h2, b = load(unfocused)
    if (w, h) != (w2, h2):
        print(f"the pictures differ in size: {w}x{h}, {w2}x{h2}")
        return 1
    if rw == 0:
        x0, y0, x1, y1 = 0, 0, w - 1, h - 1
    else:
        x0, y0, x1, y1 = max(0, x - 12), max(0, y - 12), min(w - 1, x + rw + 11), min(h - 1, y + rh + 11)
    changed = [(i, j) for j in range(y0, y1 + 1) for i in range(x0, x1 + 1) if a[j * w + i] != b[j * w + i]]
    if not changed:
        print("nothing changed with the focus")
        return 1
    left, right = min(i for i, _ in changed), max(i for i, _ in changed)
    upper, lower = min(j for _, j in changed), max(j for _, j in changed)
    if left < 1 or upper < 1 or right > w - 2 or lower > h - 2:
        print("the ring touches the edge of the picture")
        return 1
    lows = {"unfocused": 99.0, "outside": 99.0, "inside": 99.0}

    def check(i, j, out, inward):
        c = a[j * w + i]
        lows["unfocused"] = min(lows["unfocused"], contrast(c, b[j * w + i]))
        lows["outside"] = min(lows["outside"], contrast(c, a[out[1] * w + out[0]]))
        lows["inside"] = min(lows["inside"], contrast(c, a[inward[1] * w + inward[0]]))

    # Each band pixel against the pixel beyond the ring on its side and the one
    # just inside the band; corners are checked from both sides.
    for k in range(width):
        for i in range(left + width, right - width + 1):
            check(i, upper + k, (i, upper - 1), (i, upper + width))
            check(i, lower - k, (i, lower + 1), (i, lower - width))
        for j in range(upper + width, lower - width + 1):
            check(left + k, j, (left - 1, j), (left + width, j))
            check(right - k, j, (right + 1, j), (right - width, j))
    print(f"ring {right - left + 1}x{lower - upper + 1} at {left},{upper}: lowest contrast "
          + ", ".join(f"{v:.2f} against {k}" for k, v in lows.items()))
    return 0 if min(lows.values()) >= 3 else 1


if __name__ == "__main__":
    if sys.argv[1] == "top":
        sys.exit(top(sys.argv[2]))
    sys.exit(ring(sys.argv[2], sys.argv[3], *map(int, sys.argv[4:9])))
