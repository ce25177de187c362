#!/usr/bin/env python3
"""Chord to typing in the palette, on the real program under openbox on Xvfb, timed from outside as a user sees it:
the palette chord is pressed (XTest), then the time until the palette has the keyboard (the X input focus is in its
window) and until the first character typed is on screen (its window's pixels change), over 50 summons.

Run by hand:  bench/palette_summon.sh build/default        Aim: p95 chord-to-character at most 120 ms.
"""
import ctypes
import hashlib
import statistics
import sys
import time

from xkeys import dpy, focus, key, wait, x11

x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                          ctypes.c_ulong, ctypes.c_int]
x11.XFree.argtypes = [ctypes.c_void_p]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int)]


def pixels(window, width, height):
    # Read from the root window at the palette's place: its own ARGB window cannot be read directly.
    image = x11.XGetImage(dpy, root_window, origin[0], origin[1], width, height, 0xFFFFFFFF, 2)
    if not image:
        return b""
    img = ctypes.cast(image, ctypes.POINTER(XImage)).contents
    digest = hashlib.blake2b(ctypes.string_at(img.data, img.bytes_per_line * img.height), digest_size=16).digest()
    x11.XFree(img.data)
    x11.XFree(image)
    return digest


x11.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong)] + \
    [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4

summons = int(sys.argv[1]) if len(sys.argv) > 1 else 50
other = focus()
# A first summon finds the palette's window: the one that takes the keyboard.
key("Control_L", "space")
palette = wait(lambda: focus() if focus() != other else None, timeout=30)
if not palette:
    sys.exit("the palette did not take the keyboard")
root, x, y = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
w, h, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
x11.XGetGeometry(dpy, palette, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y), ctypes.byref(w), ctypes.byref(h),
                 ctypes.byref(border), ctypes.byref(depth))
width, height = w.value, h.value
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                      ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                      ctypes.POINTER(ctypes.c_ulong)]
root_window = x11.XDefaultRootWindow(dpy)
rx, ry, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
x11.XTranslateCoordinates(dpy, palette, root_window, 0, 0, ctypes.byref(rx), ctypes.byref(ry), ctypes.byref(child))
origin = (max(rx.value, 0), max(ry.value, 0))
key("Control_L", "space")
wait(lambda: focus() != palette)
time.sleep(0.3)
to_focus, to_char = [], []
for _ in range(summons):
    start = time.monotonic()
    key("Control_L", "space")
    if not wait(lambda: focus() == palette):
        sys.exit("the palette did not take the keyboard")
    focused = time.monotonic()
    time.sleep(0.05)  # the page settles: what counts is the character's own drawing
    before = pixels(palette, width, height)
    typed = time.monotonic()
    key("7")
    if not wait(lambda: pixels(palette, width, height) != before):
        sys.exit("the typed character never showed")
    shown = time.monotonic()
    to_focus.append((focused - start) * 1000)
    to_char.append((focused - start + shown - typed) * 1000)
    key("BackSpace")
    time.sleep(0.05)
    key("Control_L", "space")
    wait(lambda: focus() != palette)
    time.sleep(0.1)


def pct(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


for name, values in (("chord to keyboard", to_focus), ("chord to first character", to_char)):
    print(f"{name:26s} p50 {pct(values, 50):6.1f} ms  p95 {pct(values, 95):6.1f} ms  max {max(values):6.1f} ms"
          f"  ({len(values)} summons)")
