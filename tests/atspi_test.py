#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The main window as a screen reader sees it over AT-SPI: each control named
after its label, the combo boxes with their items and their current one
selected, windows as frames, the progress bar named after its file.

Usage: atspi_test.py SORANE WORKDIR. Run inside a D-Bus session and an X
server (dbus-run-session -- xvfb-run -a ...); exits 77 (CTest's skip) with a
message where AT-SPI cannot start.
"""
import os
import subprocess
import sys
import time

SKIP = 77

try:
    import pyatspi
except ImportError:
    print("SKIP: python3-pyatspi is not installed")
    sys.exit(SKIP)


def find_app(name, seconds=10):
    deadline = time.time() + seconds
    while time.time() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == name:
                return app
        time.sleep(0.1)
    return None


def descendants(node):
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def combo_text(combo):
    try:
        text = combo.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, text.characterCount)


def selected_name(combo):
    selected = [i.name for i in descendants(combo)
                if i.getRole() == pyatspi.ROLE_LIST_ITEM
                and i.getState().contains(pyatspi.STATE_SELECTED)]
    return selected[0] if len(selected) == 1 else None


def check_choosing_a_drive(drives, check):
    """An arrow key in the drive box: the new drive is told as the box's new
    text, which a screen reader speaks, and nothing else says it took the
    focus (the directory list refills beside it)."""
    from gi.repository import GLib
    told, focused = [], []

    def heard(event):
        if event.type.startswith("object:text-changed:insert") and event.source == drives:
            told.append(event.any_data)
        elif event.type.startswith("object:state-changed:focused") and event.detail1:
            focused.append((event.source.getRole(), event.source.name))

    pyatspi.Registry.registerEventListener(heard, "object:text-changed:insert",
                                           "object:state-changed:focused")
    try:
        # Without a window manager the keyboard goes where the pointer is.
        box = drives.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2),
                        str(box.y + box.height // 2)], check=True, timeout=10)
        drives.queryComponent().grabFocus()
        pump(GLib, 1.0)
        focused.clear()
        was = combo_text(drives)
        items = [i.name for i in descendants(drives) if i.getRole() == pyatspi.ROLE_LIST_ITEM]
        last = bool(items) and items[-1] == was
        subprocess.run(["xdotool", "key", "Up" if last else "Down"], check=True, timeout=10)
        deadline = time.time() + 5
        while time.time() < deadline and not told:
            pump(GLib, 0.1)
        pump(GLib, 0.5)
        now = combo_text(drives)
        check(f"ドライブ(D): an arrow key chose another drive ({was!r} -> {now!r})", now != was)
        check(f"ドライブ(D): the new drive is told as its new text ({told})", now in told)
        check(f"ドライブ(D): nothing else said it had the focus ({focused})",
              all(role == pyatspi.ROLE_COMBO_BOX for role, _ in focused))
    finally:
        pyatspi.Registry.deregisterEventListener(heard, "object:text-changed:insert",
                                                 "object:state-changed:focused")


def pump(GLib, seconds):
    deadline = time.time() + seconds
    context = GLib.MainContext.default()
    while time.time() < deadline:
        while context.iteration(False):
            pass
        time.sleep(0.02)


def main():
    sorane, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    with open(os.path.join(work, "memo.txt"), "wb") as f:
        f.write(b"\xff\xfeA\x00")
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", HOME=work,
               XDG_CONFIG_HOME=os.path.join(work, "config"))
    env.pop("QT_QPA_PLATFORM", None)
    program = subprocess.Popen([sorane], cwd=work, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        app = find_app("sorane")
        if app is None:
            print("SKIP: the program did not appear on the AT-SPI bus")
            return SKIP
        failures = []

        def check(what, ok):
            print(("ok   " if ok else "FAIL ") + what)
            if not ok:
                failures.append(what)

        frames = [c for c in app if c is not None]
        check("the main window is a frame",
              any(w.getRole() == pyatspi.ROLE_FRAME and "ソラネ" in w.name for w in frames))
        nodes = list(descendants(app))
        by_role = lambda role: [n for n in nodes if n.getRole() == role]
        names = {n.name for n in nodes}
        for label in ("変換元ファイル(F)", "ディレクトリ(D)", "変換元のファイル名(Source)"):
            check(f"a control is named {label}", label in names)
        combos = by_role(pyatspi.ROLE_COMBO_BOX)
        check("two combo boxes, named after their labels",
              sorted(c.name for c in combos) == ["ドライブ(D)", "ファイルの種類(T)"])
        for combo in combos:
            items = [n for n in descendants(combo) if n.getRole() == pyatspi.ROLE_LIST_ITEM]
            selected = [i.name for i in items if i.getState().contains(pyatspi.STATE_SELECTED)]
            check(f"{combo.name}: its items are there ({len(items)})", len(items) >= 1)
            check(f"{combo.name}: its current item is selected ({selected})", len(selected) == 1)
        filters = [c for c in combos if c.name == "ファイルの種類(T)"]
        if filters:
            selected = [i.name for i in descendants(filters[0])
                        if i.getRole() == pyatspi.ROLE_LIST_ITEM
                        and i.getState().contains(pyatspi.STATE_SELECTED)]
            check("the file type's value is the text filter",
                  selected == ["テキストファイル (*.txt)"])
        check("no window is a mere filler at the top",
              all(w.getRole() != pyatspi.ROLE_FILLER for w in frames))
        for combo in combos:
            check(f"{combo.name}: its text is its value ({combo_text(combo)!r})",
                  combo_text(combo) == selected_name(combo))
        drives = [c for c in combos if c.name == "ドライブ(D)"]
        if drives:
            check_choosing_a_drive(drives[0], check)
        return 1 if failures else 0
    finally:
        program.terminate()
        program.wait(timeout=10)


if __name__ == "__main__":
    sys.exit(main())
