"""What an X display shows, for the window benchmarks: an Xvfb of our own,
and a sampler that reads a window's map state and a few rows of its pixels
from the screen, as a user would see them.

Used by bench/window_start; plain ctypes over libX11, so nothing beyond
Debian's X libraries is needed.
"""

import ctypes
import os
import random
import subprocess

XLIB = ctypes.CDLL("libX11.so.6")

Display = ctypes.c_void_p
Window = ctypes.c_ulong
ALL_PLANES = ctypes.c_ulong(0xFFFFFFFF)
Z_PIXMAP = 2
IS_VIEWABLE = 2


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", Window), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XImageFuncs(ctypes.Structure):
    _fields_ = [("create_image", ctypes.c_void_p), ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)),
                ("get_pixel", ctypes.c_void_p), ("put_pixel", ctypes.c_void_p), ("sub_image", ctypes.c_void_p),
                ("add_pixel", ctypes.c_void_p)]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong), ("obdata", ctypes.c_void_p),
                ("f", XImageFuncs)]


XLIB.XOpenDisplay.restype = Display
XLIB.XOpenDisplay.argtypes = [ctypes.c_char_p]
XLIB.XCloseDisplay.argtypes = [Display]
XLIB.XDefaultRootWindow.restype = Window
XLIB.XDefaultRootWindow.argtypes = [Display]
XLIB.XQueryTree.argtypes = [Display, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                            ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
XLIB.XFetchName.argtypes = [Display, Window, ctypes.POINTER(ctypes.c_char_p)]
XLIB.XFree.argtypes = [ctypes.c_void_p]
XLIB.XGetWindowAttributes.argtypes = [Display, Window, ctypes.POINTER(XWindowAttributes)]
XLIB.XTranslateCoordinates.argtypes = [Display, Window, Window, ctypes.c_int, ctypes.c_int,
                                       ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(Window)]
XLIB.XGetImage.restype = ctypes.POINTER(XImage)
XLIB.XGetImage.argtypes = [Display, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                           ctypes.c_int]
XLIB.XSync.argtypes = [Display, ctypes.c_int]
# NOTE: a window that goes away between two calls raises an X error, whose
# default handler ends the process; the sampler only ever asks again.
_IGNORE_X_ERRORS = ctypes.CFUNCTYPE(ctypes.c_int, Display, ctypes.c_void_p)(lambda display, event: 0)
XLIB.XSetErrorHandler(_IGNORE_X_ERRORS)


def start_x():
    """An Xvfb at 1920 x 1080 with a black root window; returns (process, ":N").

    The X server, like the programs the benchmarks measure, runs in a session
    of its own: Linux shares the processor between sessions (autogroups)
    first, so other work started beside the benchmark takes less from it.
    """
    # NOTE: an explicit, random display number: other programs on this machine
    # start X servers too, and the lowest free number is where they collide.
    # A black root (-br): the default stipple would read as a painted window.
    for _ in range(20):
        number = random.randrange(200, 900)
        if os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        read_end, write_end = os.pipe()
        server = subprocess.Popen(["Xvfb", f":{number}", "-displayfd", str(write_end), "-screen", "0",
                                   "1920x1080x24", "-nolisten", "tcp", "-noreset", "-br"], pass_fds=(write_end,),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_end)
        ready = b""
        while not ready.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            ready += chunk
        os.close(read_end)
        if ready.strip() and server.poll() is None:
            return server, f":{number}"
        server.wait()
    raise RuntimeError("no X server could be started")


class Screen:
    """A connection to DISPLAY that finds a top-level window by its title and
    reads rows of what the screen shows inside it."""

    def __init__(self, display):
        self.display = XLIB.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError(f"cannot open display {display}")
        self.root = XLIB.XDefaultRootWindow(self.display)

    def close(self):
        XLIB.XCloseDisplay(self.display)

    def find(self, title):
        """The top-level window named TITLE, or None."""
        root, parent = Window(), Window()
        children = ctypes.POINTER(Window)()
        count = ctypes.c_uint()
        if not XLIB.XQueryTree(self.display, self.root, ctypes.byref(root), ctypes.byref(parent),
                               ctypes.byref(children), ctypes.byref(count)):
            return None
        found = None
        for index in range(count.value):
            name = ctypes.c_char_p()
            if XLIB.XFetchName(self.display, children[index], ctypes.byref(name)) and name.value is not None:
                if name.value.decode(errors="replace") == title:
                    found = children[index]
                XLIB.XFree(name)
        if children:
            XLIB.XFree(children)
        return found

    def viewable(self, window):
        attributes = XWindowAttributes()
        if not XLIB.XGetWindowAttributes(self.display, window, ctypes.byref(attributes)):
            return False
        return attributes.map_state == IS_VIEWABLE

    def geometry(self, window):
        """(x, y, width, height) of WINDOW on the screen."""
        attributes = XWindowAttributes()
        XLIB.XGetWindowAttributes(self.display, window, ctypes.byref(attributes))
        x, y, child = ctypes.c_int(), ctypes.c_int(), Window()
        XLIB.XTranslateCoordinates(self.display, window, self.root, 0, 0, ctypes.byref(x), ctypes.byref(y),
                                   ctypes.byref(child))
        return x.value, y.value, attributes.width, attributes.height

    def row(self, x, y, width):
        """The colours (0xRRGGBB) of WIDTH screen pixels from (x, y) rightwards."""
        image = XLIB.XGetImage(self.display, self.root, x, y, width, 1, ALL_PLANES, Z_PIXMAP)
        if not image:
            return []
        contents = image.contents
        step = contents.bits_per_pixel // 8
        data = ctypes.string_at(contents.data, width * step)
        contents.f.destroy_image(image)
        # 24-bit TrueColor, little-endian: B, G, R, pad.
        return [data[i + 2] << 16 | data[i + 1] << 8 | data[i] for i in range(0, width * step, step)]
