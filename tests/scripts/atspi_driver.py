#!/usr/bin/python3
"""Plays the user of a program through its accessibility tree (AT-SPI over
D-Bus), where no input can be sent, as under a headless Wayland compositor.

  atspi_driver.py wayland_scenario SCREENSHOTS_DIR
      runs the Wayland smoke test's steps on the one application registered
      on the accessibility bus; prints each step; exit status 1 on a failure.
  atspi_driver.py convert_scenario SCREENSHOTS_DIR convert|refused
      on a program started with a recording: the Convert Recording box, its
      controls by their names; then Convert, or Match loudness and Convert of a
      silent recording, whose reason the box shows, and Cancel.
  atspi_driver.py start
      starts the accessibility bus and its registry, for programs started after.
"""
import glob
import os
import subprocess
import sys
import time

import dbus

ACC = "org.a11y.atspi.Accessible"
ROOT = "/org/a11y/atspi/accessible/root"


def a11y_bus():
    address = dbus.SessionBus().get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(
        dbus_interface="org.a11y.Bus")
    return dbus.bus.BusConnection(address)


class Tree:
    def __init__(self, bus):
        self.bus = bus

    def children(self, node):
        obj = self.bus.get_object(*node)
        return [(str(n), str(p)) for n, p in obj.GetChildren(dbus_interface=ACC)]

    def describe(self, node):
        obj = self.bus.get_object(*node)
        name = dbus.Interface(obj, "org.freedesktop.DBus.Properties").Get(ACC, "Name")
        return str(name), str(obj.GetRoleName(dbus_interface=ACC))

    def find(self, node, name, role, depth=0):
        """The first node named name in role, or in one of the roles of a tuple."""
        roles = role if isinstance(role, tuple) else (role,)
        try:
            found_name, found_role = self.describe(node)
            if found_name == name and found_role in roles:
                return node
            if depth < 12:
                for child in self.children(node):
                    found = self.find(child, name, role, depth + 1)
                    if found:
                        return found
        except dbus.DBusException:
            pass  # a node that went away while we looked
        return None

    def wait(self, root, name, role, present=True, seconds=60):
        for _ in range(int(seconds * 10)):
            node = self.find(root, name, role)
            if bool(node) == present:
                return node or True
            time.sleep(0.1)
        return None

    def press(self, node):
        # Action 0 of a button or a menu item is Press.  A press that opens a modal
        # dialog may answer only once it has closed: no answer in time is no fault.
        try:
            self.bus.get_object(*node).DoAction(0, dbus_interface="org.a11y.atspi.Action", timeout=3)
        except dbus.exceptions.DBusException as e:
            if e.get_dbus_name() != "org.freedesktop.DBus.Error.NoReply":
                raise


def screenshot(folder, name):
    before = set(glob.glob(os.path.join(folder, "wayland-screenshot-*.png")))
    subprocess.run(["weston-screenshooter"], cwd=folder, check=True, timeout=20)
    made = sorted(set(glob.glob(os.path.join(folder, "wayland-screenshot-*.png"))) - before)
    if not made:
        raise RuntimeError("weston-screenshooter made no picture")
    target = os.path.join(folder, name + ".png")
    os.replace(made[-1], target)
    return target


def pixels(path):
    return subprocess.check_output(["convert", path, "-depth", "8", "rgb:-"])


def settled_screenshot(folder, name, seconds=60):
    """A screenshot once two in a row show the same: what was asked for has
    been painted."""
    end = time.monotonic() + seconds
    last = None
    while True:
        shot = screenshot(folder, name)
        now = pixels(shot)
        if now == last or time.monotonic() > end:
            return shot
        last = now


def white_area(path):
    """The rows holding a run of white nearly as wide as the main window's
    client area (392 pixels: 400 less its frame), and the widest run."""
    w, h = map(int, subprocess.check_output(["identify", "-format", "%w %h", path]).split())
    raw = pixels(path)
    rows, widest = 0, 0
    for y in range(h):
        row = raw[y * w * 3:(y + 1) * w * 3]
        run = best = 0
        for x in range(w):
            run = run + 1 if row[3 * x:3 * x + 3] == b"\xff\xff\xff" else 0
            best = max(best, run)
        widest = max(widest, best)
        rows += best >= 380
    return rows, widest


def wayland_scenario(folder):
    tree = Tree(a11y_bus())
    failures = []

    def check(ok, what):
        print(("ok: " if ok else "FAIL: ") + what, flush=True)
        if not ok:
            failures.append(what)
        return ok

    app = None
    for _ in range(600):
        apps = [a for a in tree.children(("org.a11y.atspi.Registry", ROOT)) if tree.describe(a)[0] == "brindlox"]
        if apps:
            app = apps[0]
            break
        time.sleep(0.1)
    if not check(app is not None, "the program is on the accessibility bus"):
        return 1
    title = "Brindlox / WAV Extractor"
    if not check(bool(tree.wait(app, title, "filler")), "the main window came up"):
        return 1

    # Started with a text file: its message box over the window.
    box = tree.wait(app, "Error", "alert message")
    if check(bool(box), "the message box came up"):
        check(bool(tree.find(box, "This is not a valid Brindlox Puzzle!", "label")), "the box says why")
        settled_screenshot(folder, "box")
        tree.press(tree.find(box, "OK", "push button"))
        check(bool(tree.wait(app, "Error", "alert message", present=False)), "OK closed the box")
    # Rows that no control crosses: the labels' and the gaps between the rows of
    # controls; the box's going may take a while to be painted over.
    end = time.monotonic() + 60
    while True:
        rows, widest = white_area(screenshot(folder, "window"))
        if (rows >= 100 and 385 <= widest <= 400) or time.monotonic() > end:
            break
        time.sleep(0.2)
    check(rows >= 100 and 385 <= widest <= 400,
          f"the screenshot shows the window's white client area ({rows} rows, widest run {widest} px)")

    # The file dialog shows as a dialog, the About box (a message box) as a filler.
    for what, opener, opener_role, dialog, closer in (
            ("a file dialog", "Load WAV", "push button", "Open", "Cancel"),
            ("the About box", "About", "menu item", "About " + title, "OK")):
        node = tree.find(app, opener, opener_role)
        if not check(bool(node), f"{opener} is there"):
            continue
        tree.press(node)
        shown = tree.wait(app, dialog, ("dialog", "filler"))
        if not check(bool(shown), f"{what} came up"):
            continue
        settled_screenshot(folder, what.replace(" ", "-"))
        button = tree.find(shown, closer, "push button")
        if check(bool(button), f"{what} has {closer}"):
            tree.press(button)
            check(bool(tree.wait(app, dialog, ("dialog", "filler"), present=False)), f"{closer} closed {what}")
    return 1 if failures else 0


def find_app(tree):
    for _ in range(600):
        apps = [a for a in tree.children(("org.a11y.atspi.Registry", ROOT)) if tree.describe(a)[0] == "brindlox"]
        if apps:
            return apps[0]
        time.sleep(0.1)
    return None


def convert_scenario(folder, mode):
    tree = Tree(a11y_bus())
    failures = []

    def check(ok, what):
        print(("ok: " if ok else "FAIL: ") + what, flush=True)
        if not ok:
            failures.append(what)
        return ok

    app = find_app(tree)
    if not check(app is not None, "the program is on the accessibility bus"):
        return 1
    title = "Convert Recording"
    box = tree.wait(app, title, ("dialog", "filler"))
    if not check(bool(box), "the Convert Recording box came up"):
        return 1
    for name, roles in (("Mono (one channel)", "check box"), ("Match loudness at", "check box"),
                        ("Match loudness at", ("text", "entry")), ("Conversion progress", "progress bar"),
                        ("Convert", "push button"), ("Cancel", "push button")):
        check(bool(tree.find(box, name, roles)), f"the box has {name} ({roles})")
    settled_screenshot(folder, "convert-box-" + mode)
    if mode == "convert":
        tree.press(tree.find(box, "Convert", "push button"))
        check(bool(tree.wait(app, title, ("dialog", "filler"), present=False)), "Convert closed the box")
    else:
        tree.press(tree.find(box, "Match loudness at", "check box"))
        time.sleep(0.3)
        tree.press(tree.find(box, "Convert", "push button"))
        why = "This recording has no loudness to bring to a level (it is silent, or shorter than 0.4 s)."
        check(bool(tree.wait(box, why, "label")), "the box says why it cannot convert")
        settled_screenshot(folder, "convert-refused")
        tree.press(tree.find(box, "Cancel", "push button"))
        check(bool(tree.wait(app, title, ("dialog", "filler"), present=False)), "Cancel closed the box")
        play = tree.find(app, "Play", "push button")
        if check(bool(play), "Play is there"):
            tree.press(play)
    return 1 if failures else 0


if __name__ == "__main__":
    if sys.argv[1] == "start":
        # The session bus starts the accessibility bus with its own environment, and
        # the bus puts its socket under XDG_RUNTIME_DIR, else in the home folder's
        # cache, where every other session at the same time puts its own.
        dbus.SessionBus().get_object("org.freedesktop.DBus", "/org/freedesktop/DBus").UpdateActivationEnvironment(
            {"XDG_RUNTIME_DIR": os.environ["XDG_RUNTIME_DIR"]}, dbus_interface="org.freedesktop.DBus")
        bus = a11y_bus()
        bus.get_object("org.a11y.atspi.Registry", ROOT).GetChildren(dbus_interface=ACC)
        sys.exit(0)
    if sys.argv[1] == "convert_scenario":
        sys.exit(convert_scenario(sys.argv[2], sys.argv[3]))
    sys.exit(wayland_scenario(sys.argv[2]))
