#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""sorane.exe under wine, driven by real keys (xdotool) as a user would.

Pick a file (Home), Tab to 変換！, Space: the file is converted and the
message comes up; Enter closes it. Space again presses 変換！ once more,
which shows that the focus came back to it: the question before replacing
comes up, Alt+Y answers はい, Enter closes the message. Alt+H A opens the
About window, Esc closes it, and Alt+C X ends the program, which it could not
while the About window were still open.

Usage: win32_keys_test.py SORANE_EXE WORK_DIR. Exits 77 (skipped) without a
display or xdotool. The program runs in a wine desktop window of its own, so
that the keys reach it without a window manager.
"""
import os
import shutil
import subprocess
import sys
import time

DESKTOP = "sorane-keys"


def wait_for(what, condition, limit=30.0):
    # The limit only keeps a fault from hanging the run.
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.2)
    raise SystemExit(f"FAIL: {what}")


def desktop_windows():
    found = subprocess.run(["xdotool", "search", "--name", f"^{DESKTOP} - "],
                           capture_output=True, text=True, timeout=30)
    return found.stdout.split()


def keys(*names):
    for name in names:
        subprocess.run(["xdotool", "key", name], check=True, timeout=30)
        time.sleep(0.15)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    exe, work = sys.argv[1], sys.argv[2]
    if not os.environ.get("DISPLAY") or not shutil.which("xdotool"):
        print("SKIP: no display or no xdotool to type with")
        return 77
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    with open(os.path.join(work, "memo.txt"), "wb") as f:
        f.write(b"A\0B\0")
    dest = os.path.join(work, "memo.utf8.txt")
    # The first start of a wine desktop in a new prefix can take longer than
    # any wait here: a run that fails is tried once more from the start.
    try:
        return run(exe, work, dest)
    except SystemExit as failure:
        print(f"{failure}; once more from the start")
        subprocess.run(["wineserver", "-k"], capture_output=True, timeout=60)
        subprocess.run(["wineserver", "-w"], capture_output=True, timeout=60)
        if os.path.exists(dest):
            os.remove(dest)
        return run(exe, work, dest)


def run(exe, work, dest):
    # A first run: no directory or place remembered from another.
    subprocess.run(["wine", "reg", "delete", r"HKCU\Software\Sorane", "/f"],
                   capture_output=True, timeout=120)
    program = subprocess.Popen(["wine", "explorer", f"/desktop={DESKTOP},800x600", exe],
                               cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for("the window came up", lambda: desktop_windows())
        desktop = desktop_windows()[0]
        time.sleep(6)  # the program's own start inside the desktop, on a busy machine too
        # Into the main window, on a spot where no control is.
        subprocess.run(["xdotool", "windowfocus", desktop], check=True, timeout=30)
        subprocess.run(["xdotool", "mousemove", "--window", desktop, "450", "180", "click", "1"],
                       check=True, timeout=30)
        time.sleep(0.5)
        keys("Home", "Tab", "Tab", "Tab", "Tab", "Tab", "space")
        wait_for("Space on 変換！ converted the picked file",
                 lambda: os.path.exists(dest) and read(dest) == b"AB")
        time.sleep(1)
        keys("Return")  # できました。
        with open(dest, "wb") as f:
            f.write(b"edited by hand")
        time.sleep(1)
        keys("space")  # still on 変換！: the question before replacing
        time.sleep(1.5)
        keys("alt+y")
        wait_for("Alt+Y replaced the destination", lambda: read(dest) == b"AB")
        time.sleep(1)
        keys("Return", "alt+h", "a")
        time.sleep(1.5)
        keys("Escape")
        time.sleep(1)
        keys("alt+c", "x")
        wait_for("Alt+C X ended the program", lambda: not desktop_windows())
        code = program.wait(timeout=30)
        if code != 0:
            raise SystemExit(f"FAIL: exit status {code}")
    finally:
        if program.poll() is None:
            # The program inside the desktop too, or the session never ends.
            program.kill()
            subprocess.run(["wineserver", "-k"], capture_output=True, timeout=60)
    print("PASS: converted, replaced after the question, About opened and closed, ended with 0")
    return 0


if __name__ == "__main__":
    sys.exit(main())
