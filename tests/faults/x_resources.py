#!/usr/bin/env python3
"""Counts the X resources held by the client that owns a window, as the X server keeps them.

Usage: x_resources.py WINDOW_ID   (DISPLAY set)
Prints one line, the counts by resource type, e.g. "COLORMAP=3 GC=12 WINDOW=9". Asks the
server's X-Resource extension through libXRes with ctypes, so that nothing but the runtime
libraries is needed. Exit status 2 when the extension or the window's client is not there.
"""
import ctypes
import ctypes.util
import sys


class ClientRecord(ctypes.Structure):
    _fields_ = [("resource_base", ctypes.c_ulong), ("resource_mask", ctypes.c_ulong)]


class TypeRecord(ctypes.Structure):
    _fields_ = [("resource_type", ctypes.c_ulong), ("count", ctypes.c_uint)]


def load(name, soname):
    path = ctypes.util.find_library(name) or soname
    return ctypes.CDLL(path)


def main():
    window = int(sys.argv[1], 0)
    x11 = load("X11", "libX11.so.6")
    xres = load("XRes", "libXRes.so.1")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XGetAtomName.restype = ctypes.c_char_p
    x11.XGetAtomName.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    display = x11.XOpenDisplay(None)
    if not display:
        print("cannot open the display", file=sys.stderr)
        return 2
    event, error = ctypes.c_int(), ctypes.c_int()
    if not xres.XResQueryExtension(ctypes.c_void_p(display), ctypes.byref(event), ctypes.byref(error)):
        print("the X server has no X-Resource extension", file=sys.stderr)
        return 2
    count = ctypes.c_int()
    clients = ctypes.POINTER(ClientRecord)()
    xres.XResQueryClients(ctypes.c_void_p(display), ctypes.byref(count), ctypes.byref(clients))
    base = None
    for i in range(count.value):
        if window & ~clients[i].resource_mask == clients[i].resource_base:
            base = clients[i].resource_base
    if base is None:
        print("no client owns window 0x%x" % window, file=sys.stderr)
        return 2
    types = ctypes.POINTER(TypeRecord)()
    xres.XResQueryClientResources(ctypes.c_void_p(display), ctypes.c_ulong(base), ctypes.byref(count),
                                  ctypes.byref(types))
    held = {}
    for i in range(count.value):
        name = x11.XGetAtomName(ctypes.c_void_p(display), types[i].resource_type).decode()
        held[name] = types[i].count
    print(" ".join("%s=%d" % (name, held[name]) for name in sorted(held)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
