#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The Windows packages as a user gets them, under wine.

The zip: its files, the texts as Notepad wants them, programs that need no
DLL but Windows' own. The installer, once per row of ROWS: installed
silently, its files, Start-menu shortcut and uninstall entry checked, the
installed sorane-convert.exe run (and the window started and closed, when
it is built), then uninstalled the way "Apps" does it, and the prefix
compared with what it was before: files and registry alike.

Usage: windows_package_test.py --zip Z [--setup S] --bits 32|64 --version V --objdump O
[--window] with WINEPREFIX set; --bits says which programs the zip holds (and
the setup installs: the prefix's Windows is of that kind), --window when the
packages hold sorane.exe (an X display is needed then). Changes the prefix
only for the time of each row.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

from wine_checks import check, end_session, failures, run, wait_for_session, wine

PREFIX = os.environ["WINEPREFIX"]
DRIVE_C = os.path.join(PREFIX, "drive_c")
UNINSTALL_KEY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall\Sorane"
SETTINGS_KEY = r"HKEY_CURRENT_USER\Software\Sorane"
SHORTCUT = "ソラネ.lnk"
# Explorer's "送る" entry and "プログラムから開く", per user.
SENDTO = "ソラネで UTF-8 に変換.lnk"
CLASSES = r"HKEY_CURRENT_USER\Software\Classes"
APP_KEY = CLASSES + r"\Applications\sorane.exe"
PROGID = "Sorane.Text"
PROGID_KEY = CLASSES + "\\" + PROGID
OPEN_WITH_TYPES = (".txt", ".csv", ".tsv", ".reg", ".log")
# The zip's own: the portable copy's settings file, which the installer leaves out.
PORTABLE_INI = "sorane.ini"
# The manual and its pictures, beside sorane.exe where F1 looks for it.
MANUAL = {"manual.html", "main-window.png", "about-window.png", "progress-window.png"}
# objdump's name for each kind of program.
PE_FORMAT = {32: "pei-i386", 64: "pei-x86-64"}

# Windows' own DLLs, on every installation: anything else (the compiler's
# libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll) would have to be
# linked in or shipped beside the program.
SYSTEM_DLLS = {
    "advapi32.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll",
    "dwmapi.dll", "gdi32.dll", "imm32.dll", "kernel32.dll", "msimg32.dll",
    "msvcrt.dll", "ntdll.dll", "ole32.dll", "oleaut32.dll", "propsys.dll",
    "rpcrt4.dll", "setupapi.dll", "shcore.dll", "shell32.dll", "shlwapi.dll",
    "user32.dll", "userenv.dll", "usp10.dll", "uxtheme.dll", "version.dll",
    "winmm.dll", "ws2_32.dll",
}

# Each row installs, checks and uninstalls once.
#   args: the setup's options; machine: per machine (HKLM, Program Files);
#   folder: a /D= folder; uninstall: the uninstaller's options besides /S;
#   own_file: a file of the user's put in the folder before uninstalling;
#   settings_kept: whether HKCU\Software\Sorane outlives the uninstall.
ROWS = [
    dict(name="per user", args=[], machine=False, folder=None, uninstall=[],
         own_file=None, settings_kept=True),
    dict(name="per machine", args=["/ALLUSERS"], machine=True, folder=None, uninstall=[],
         own_file=None, settings_kept=True),
    dict(name="per user, a folder of one's own, settings removed",
         args=[r"/D=C:\ツール\ソラネ"], machine=False, folder=r"C:\ツール\ソラネ",
         uninstall=["/REMOVESETTINGS"], own_file="メモ.txt", settings_kept=False),
]

# Where wine keeps its own account of the hardware (the display and its
# adapter, the network cards), which it brings up to date as sessions start:
# no installer's business.
WINE_DEVICES = tuple(r"HKEY_LOCAL_MACHINE" + "\\" + k for k in (
    r"System\CurrentControlSet\Control\Class", r"System\CurrentControlSet\Control\Video",
    r"System\CurrentControlSet\Enum", r"Software\Microsoft\Windows NT\CurrentVersion\NetworkCards"))
# A user's console defaults, which every Windows has and wine writes the first
# time a console program runs.
WINE_DEVICES += (r"HKEY_CURRENT_USER\Console",)
PENDING_KEY = r"HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Session Manager"

STARTED = time.monotonic()
TEMP = None  # %TEMP%, relative to drive_c
def unix_path(windows_path):
    drive, rest = windows_path[0].lower(), windows_path[3:]
    root = DRIVE_C if drive == "c" else os.path.join(PREFIX, "dosdevices", drive + ":")
    return os.path.join(root, *[p for p in rest.split("\\") if p])


def windows_environment():
    out = wine("cmd", "/c", "set").stdout.decode("cp932", "replace")
    env = {}
    for line in out.splitlines():
        name, sep, value = line.partition("=")
        if sep:
            env[name.upper()] = value
    return env


def program_files(env):
    """Where a 64-bit program installed for every user belongs: Program Files
    as a 64-bit process sees it (%ProgramW6432%; the cmd that reported the
    environment may be a 32-bit one, which sees Program Files (x86)), and
    where Windows runs no 32-bit programs, the only Program Files."""
    return env.get("PROGRAMW6432") or env["PROGRAMFILES"]


def tree(root):
    """Every path below root, relative to it; %TEMP% apart (see leftovers)."""
    paths = set()
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        for name in dirnames + filenames:
            paths.add(os.path.normpath(os.path.join(rel, name)))
    return paths


def unescape(text):
    """A name or string as wine writes them in its registry files."""
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        n = text[i + 1]
        if n == "x":
            digits = re.match(r"[0-9a-fA-F]{1,4}", text[i + 2:]).group()
            out.append(chr(int(digits, 16)))
            i += 2 + len(digits)
            continue
        out.append({"n": "\n", "r": "\r", "t": "\t", "0": "\0"}.get(n, n))
        i += 2
    return "".join(out)


def parse_wine_registry(text, root):
    """One of wine's registry files as {key: {value name: data as written}}."""
    keys, key, pending = {}, None, ""
    for raw in text.splitlines():
        line = pending + raw.strip() if pending else raw
        if line.endswith("\\") and not line.startswith("["):
            pending = line[:-1]
            continue
        pending = ""
        if line.startswith("["):
            key = root + "\\" + unescape(line[1:line.rindex("]")])
            keys[key] = {}
        elif key is None or line.startswith("#"):
            continue
        elif line.startswith("@="):
            keys[key][""] = line[2:]
        elif line.startswith('"'):
            i = 1
            while line[i] != '"':
                i += 2 if line[i] == "\\" else 1
            keys[key][unescape(line[1:i])] = line[i + 2:]
    return keys


def reg_string(data):
    assert data.startswith('"') and data.endswith('"'), data
    return unescape(data[1:-1])


def registry():
    """The whole registry, as wine writes it into the prefix when its session
    ends, without the values that wine itself changes from one session to the
    next; and the files marked to be deleted at the next restart."""
    wait_for_session()
    keys = {}
    for name, root in (("system.reg", "HKEY_LOCAL_MACHINE"), ("user.reg", "HKEY_CURRENT_USER")):
        with open(os.path.join(PREFIX, name), encoding="utf-8", errors="replace") as f:
            keys.update(parse_wine_registry(f.read(), root))
    for key in [k for k in keys if k.startswith(WINE_DEVICES)]:
        del keys[key]
    # What is to be deleted at the next restart: wine restarts at its next
    # session, so an earlier run's entries may still stand.
    pending = keys.get(PENDING_KEY, {}).pop("PendingFileRenameOperations", None)
    deletions = set()
    if pending:  # REG_MULTI_SZ pairs: what to move, where to (empty: delete)
        items = reg_string(pending.partition(":")[2]).split("\0")
        deletions = {source.removeprefix("\\??\\")
                     for source, target in zip(items[0::2], items[1::2]) if source and not target}
    # Wine writes a key without values only where it has no subkeys either.
    for key in list(keys):
        while "\\" in key:
            key = key.rpartition("\\")[0]
            keys.setdefault(key, {})
    return keys, deletions


def settings(keys):
    """The programs' own settings: HKCU\\Software\\Sorane and below."""
    return {k: v for k, v in keys.items() if k == SETTINGS_KEY or k.startswith(SETTINGS_KEY + "\\")}


def without_settings(keys):
    mine = settings(keys)
    return {k: v for k, v in keys.items() if k not in mine}


def registry_difference(before, after):
    """Keys and values added, changed or gone, as readable lines."""
    lines = []
    for key in sorted(set(before) | set(after)):
        if key not in after:
            lines.append(f"- [{key}]")
        elif key not in before:
            lines.append(f"+ [{key}] {after[key]}")
        elif before[key] != after[key]:
            lines.append(f"~ [{key}] {before[key]} -> {after[key]}")
    return lines


def shell_link(path):
    """Target, working folder and description of a .lnk (MS-SHLLINK)."""
    data = open(path, "rb").read()
    flags = int.from_bytes(data[20:24], "little")
    pos = 76
    if flags & 0x1:  # HasLinkTargetIDList
        pos += 2 + int.from_bytes(data[pos:pos + 2], "little")
    target = None
    if flags & 0x2:  # HasLinkInfo
        info = data[pos:]
        size = int.from_bytes(info[0:4], "little")
        header = int.from_bytes(info[4:8], "little")
        base = int.from_bytes(info[16:20], "little")
        if header >= 0x24 and int.from_bytes(info[28:32], "little"):
            start = int.from_bytes(info[28:32], "little")
            end = start
            while info[end:end + 2] != b"\0\0":
                end += 2
            target = info[start:end].decode("utf-16-le")
        elif base:
            target = info[base:info.index(b"\0", base)].decode("cp932")
        pos += size
    strings = {}
    unicode = flags & 0x80
    for bit, name in ((0x4, "description"), (0x8, "relative"), (0x10, "workdir"),
                      (0x20, "arguments"), (0x40, "icon")):
        if flags & bit:
            count = int.from_bytes(data[pos:pos + 2], "little")
            pos += 2
            width = 2 if unicode else 1
            raw = data[pos:pos + count * width]
            # wine counts the terminating NUL too
            strings[name] = raw.decode("utf-16-le" if unicode else "cp932").rstrip("\0")
            pos += count * width
    return target, strings.get("workdir"), strings.get("description")


# The main window's title, by which it is known once it is up.
WINDOW_TITLE = "Unicode(UCS-2) → ソラネ"


def wait_for_window(program, title, limit=180):
    """The visible window of that title, polled for until it shows (a busy
    machine can take long to start wine); None if it never did or the
    program ended first."""
    pattern = "^" + re.escape(title) + "$"
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline and (program is None or program.poll() is None):
        found = run(["xdotool", "search", "--onlyvisible", "--name", pattern], 30)
        ids = found.stdout.split()
        if ids:
            return ids[0].decode()
        time.sleep(0.5)
    return None


def start_and_close_window(exe, workdir):
    """Starts the installed window, waits for it, closes it as Alt+F4 does."""
    program = subprocess.Popen(["wine", exe], cwd=workdir,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = wait_for_window(program, WINDOW_TITLE)
        if not check(window is not None,
                     f"{exe}: no window \"{WINDOW_TITLE}\" appeared"
                     + (f" (it ended with {program.returncode})" if program.poll() is not None
                        else "")):
            return
        run(["xdotool", "windowfocus", "--sync", window], 30)
        run(["xdotool", "key", "alt+F4"], 30)
        try:
            code = program.wait(timeout=60)
            check(code == 0, f"{exe}: exit status {code} after Alt+F4")
        except subprocess.TimeoutExpired:
            check(False, f"{exe}: still running 60 s after Alt+F4")
    finally:
        if program.poll() is None:
            program.kill()
            program.wait(timeout=30)
            end_session()


def start_sendto_with_files(name, env):
    """The 送る entry started with two files, as Explorer hands them to the
    program it points to: sorane.exe converts them. Then its message and
    window are closed (or, failing that, the session ended)."""
    work = r"C:\送る"
    root = unix_path(work)
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    sources = ["メモ.txt", "表 1.csv"]
    for source in sources:
        with open(os.path.join(root, source), "wb") as f:
            f.write(b"\xff\xfeA\x00\x42\x30")  # "Aあ" in UTF-16LE with its mark
    outputs = [os.path.join(root, os.path.splitext(s)[0] + ".utf8" + os.path.splitext(s)[1])
               for s in sources]
    link = env["APPDATA"] + r"\Microsoft\Windows\SendTo" + "\\" + SENDTO
    program = subprocess.Popen(["wine", "start", "/unix", unix_path(link)]
                               + [work + "\\" + s for s in sources],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline and not all(os.path.exists(o) for o in outputs):
            time.sleep(0.5)
        for source, output in zip(sources, outputs):
            check(os.path.exists(output) and open(output, "rb").read() == "Aあ".encode(),
                  f"{name}: 送る with {source}: no {os.path.basename(output)} converted")
        # できました。 then the window, as a user closes them.
        window = wait_for_window(program if program.poll() is None else None, WINDOW_TITLE, 30)
        if window:
            run(["xdotool", "key", "Return"], 30)
            time.sleep(1)
            run(["xdotool", "windowfocus", "--sync", window], 30)
            run(["xdotool", "key", "alt+F4"], 30)
    finally:
        try:
            program.wait(timeout=30)
        except subprocess.TimeoutExpired:
            program.kill()
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and run(["xdotool", "search", "--name",
                                                   "^" + re.escape(WINDOW_TITLE) + "$"], 30).stdout:
            time.sleep(0.5)
        if run(["xdotool", "search", "--name", "^" + re.escape(WINDOW_TITLE) + "$"], 30).stdout:
            end_session()
        shutil.rmtree(root, ignore_errors=True)


def check_zip(zip_path, version, objdump, with_window, bits):
    expected = {"sorane-convert.exe", "LICENSE.txt", "README-ja.txt"}
    if with_window:
        expected |= {"sorane.exe", PORTABLE_INI} | MANUAL
    with zipfile.ZipFile(zip_path) as z:
        names = set(z.namelist())
        check(names == expected, f"zip holds {sorted(names)}, not {sorted(expected)}")
        members = {name: z.read(name) for name in names}
    for name in ("README-ja.txt", "LICENSE.txt"):
        text = members.get(name, b"")
        check(text.count(b"\n") > 0 and text.count(b"\n") == text.count(b"\r\n"),
              f"{name}: not every line ends in CR LF")
    readme = members.get("README-ja.txt", b"")
    check(readme.startswith(b"\xef\xbb\xbf"), "README-ja.txt: no UTF-8 byte-order mark")
    try:
        text = readme[3:].decode("utf-8")
        check(version in text and "@" not in text.replace("sorane.example", ""),
              "README-ja.txt: the version is not filled in")
    except UnicodeDecodeError:
        check(False, "README-ja.txt: not UTF-8")
    with tempfile.TemporaryDirectory() as scratch:
        for name in sorted(n for n in members if n.endswith(".exe")):
            path = os.path.join(scratch, name)
            with open(path, "wb") as f:
                f.write(members[name])
            dump = subprocess.run([objdump, "-p", path], capture_output=True, text=True,
                                  check=True, timeout=60).stdout
            check(PE_FORMAT[bits] in dump,
                  f"{name}: not a {bits}-bit Windows program")
            dlls = {m.lower() for m in re.findall(r"DLL Name: (\S+)", dump)}
            check(dlls and dlls <= SYSTEM_DLLS,
                  f"{name} needs DLLs that Windows does not have: {sorted(dlls - SYSTEM_DLLS)}")
    return members


def check_manual(members):
    """What the manual shows beside it: every picture and page it names
    (and not on the web) is in the package too."""
    html = members.get("manual.html", b"").decode("utf-8", "replace")
    check("<html" in html.lower(), "manual.html: not in the package, or no HTML")
    named = {m for m in re.findall(r'(?:src|href)="([^"#:]+)"', html)}
    check(named - MANUAL == set() and named, f"manual.html names {sorted(named - MANUAL)}, not shipped")


def log(message):
    print(f"[{time.monotonic() - STARTED:5.1f} s] {message}", flush=True)


def files():
    """Every path in drive_c but %TEMP% (see run_row), relative to it."""
    return {p for p in tree(DRIVE_C) if not p.startswith(TEMP + os.sep)}


def clear_leftovers(env, keys):
    """Takes away what an earlier run that failed halfway left in the prefix."""
    for key in (APP_KEY, PROGID_KEY):
        if key in keys:
            wine("reg", "delete", key, "/f")
    for t in OPEN_WITH_TYPES:
        for key in (f"{CLASSES}\\{t}\\OpenWithList", f"{CLASSES}\\{t}\\OpenWithProgids"):
            if key in keys:
                wine("reg", "delete", key, "/f")
    # What Windows always has, which a run that failed may have taken; and
    # the empty key above the program's own that such a run may have left.
    machine_uninstall = "HKEY_LOCAL_MACHINE\\" + UNINSTALL_KEY.rpartition("\\")[0]
    if machine_uninstall not in keys:
        wine("reg", "add", machine_uninstall, "/f")
    applications = CLASSES + r"\Applications"
    if applications in keys and not keys[applications] and not any(
            k.startswith(applications + "\\") for k in keys):
        wine("reg", "delete", applications, "/f")
    sendto = unix_path(env["APPDATA"] + r"\Microsoft\Windows\SendTo" + "\\" + SENDTO)
    if os.path.exists(sendto):
        os.remove(sendto)
    for hive in ("HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"):
        if f"{hive}\\{UNINSTALL_KEY}" in keys:
            wine("reg", "delete", f"{hive}\\{UNINSTALL_KEY}", "/f")
    for folder in (env["LOCALAPPDATA"] + r"\Programs\Sorane",
                   program_files(env) + r"\Sorane", r"C:\ツール"):
        shutil.rmtree(unix_path(folder), ignore_errors=True)
    for programs in (env["APPDATA"], env["PROGRAMDATA"]):
        lnk = unix_path(programs + r"\Microsoft\Windows\Start Menu\Programs" + "\\" + SHORTCUT)
        if os.path.exists(lnk):
            os.remove(lnk)


def explorer_keys():
    """The keys "プログラムから開く" needs, per user: the program's own,
    its ProgID, and each type's lists of programs (never its default)."""
    keys = {APP_KEY, APP_KEY + r"\SupportedTypes", APP_KEY + r"\DefaultIcon", PROGID_KEY,
            PROGID_KEY + r"\DefaultIcon"}
    for base in (APP_KEY, PROGID_KEY):
        keys |= {base + r"\shell", base + r"\shell\open", base + r"\shell\open\command"}
    for t in OPEN_WITH_TYPES:
        keys |= {f"{CLASSES}\\{t}", f"{CLASSES}\\{t}\\OpenWithList",
                 f"{CLASSES}\\{t}\\OpenWithList\\sorane.exe", f"{CLASSES}\\{t}\\OpenWithProgids"}
    keys.add(CLASSES + r"\Applications")
    return keys


def check_explorer(name, folder, before, after):
    """sorane.exe offered for its types, starting with the file; no type's
    default changed."""
    command = f'"{folder}\\sorane.exe" "%1"'
    for key in (APP_KEY, PROGID_KEY):
        value = after.get(key + r"\shell\open\command", {}).get("")
        check(value is not None and reg_string(value) == command,
              f"{name}: {key}'s command is {value}, not {command}")
    supported = {n.lower() for n in after.get(APP_KEY + r"\SupportedTypes", {})}
    check(supported == set(OPEN_WITH_TYPES), f"{name}: SupportedTypes {sorted(supported)}")
    for t in OPEN_WITH_TYPES:
        key = f"{CLASSES}\\{t}"
        check(f"{key}\\OpenWithList\\sorane.exe" in after, f"{name}: {t}: not in OpenWithList")
        check("sorane.text" in {n.lower() for n in after.get(key + r"\OpenWithProgids", {})},
              f"{name}: {t}: OpenWithProgids lacks {PROGID}")
        check(after.get(key, {}).get("") == before.get(key, {}).get(""),
              f"{name}: {t}: its default program changed to {after.get(key, {}).get('')}")


def ini_values(path):
    """A profile file's [section] name=value lines, as {"section/name": value}."""
    if not os.path.exists(path):
        return {}, False
    data = open(path, "rb").read()
    text = data[2:].decode("utf-16-le") if data.startswith(b"\xff\xfe") else data.decode("cp932")
    values, section = {}, ""
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            section = line[1:-1]
        elif "=" in line and not line.startswith(";"):
            name, _, value = line.partition("=")
            values[f"{section}/{name.strip()}".lower()] = value.strip()
    return values, data.startswith(b"\xff\xfe")


def check_portable(zip_path, env):
    """The zip unpacked into a folder of its own: the window keeps its
    settings in sorane.ini beside it, not in the registry; without that
    file, in the registry as an installed copy does. (A sorane.ini that
    cannot be written cannot be shown here: wine runs as the Unix user, who
    may be root.)"""
    folder = r"C:\ポータブル\ソラネ"
    root = unix_path(folder)
    shutil.rmtree(unix_path(r"C:\ポータブル"), ignore_errors=True)
    os.makedirs(root)
    with zipfile.ZipFile(zip_path) as z:
        z.extractall(root)
    ini = os.path.join(root, PORTABLE_INI)
    window_key = SETTINGS_KEY + r"\window"
    try:
        wine("reg", "delete", window_key, "/f")
        before, _ = registry()
        start_and_close_window(os.path.join(root, "sorane.exe"), unix_path(env["USERPROFILE"]))
        after, _ = registry()
        values, unicode = ini_values(ini)
        check({"window/left", "window/top", "browse/directory"} <= set(values),
              f"portable: sorane.ini holds {sorted(values)}, not the window's place and folder")
        check(unicode, "portable: sorane.ini is no longer UTF-16 (names outside CP932 would be lost)")
        check(settings(after) == settings(before),
              f"portable: the registry's settings changed: "
              f"{registry_difference(settings(before), settings(after))}")
        # Without it, the registry.
        os.remove(ini)
        start_and_close_window(os.path.join(root, "sorane.exe"), unix_path(env["USERPROFILE"]))
        after, _ = registry()
        check(window_key in after and "left" in {k.lower() for k in after[window_key]},
              "without sorane.ini: the window's place is not in the registry")
        check(not os.path.exists(ini), "without sorane.ini: the window made one")
    finally:
        shutil.rmtree(unix_path(r"C:\ポータブル"), ignore_errors=True)
    log("portable copy checked")


def ancestors(rel):
    parts = rel.split(os.sep)
    return {os.sep.join(parts[:i]) for i in range(1, len(parts))}


def run_row(row, setup, version, members, with_window, env):
    name = row["name"]
    log(f"--- {name}")
    if row["machine"]:
        hive = "HKEY_LOCAL_MACHINE"
        folder = row["folder"] or program_files(env) + r"\Sorane"
        programs = env["PROGRAMDATA"] + r"\Microsoft\Windows\Start Menu\Programs"
    else:
        hive = "HKEY_CURRENT_USER"
        folder = row["folder"] or env["LOCALAPPDATA"] + r"\Programs\Sorane"
        programs = env["APPDATA"] + r"\Microsoft\Windows\Start Menu\Programs"
    entry_key = f"{hive}\\{UNINSTALL_KEY}"
    shortcut = programs + "\\" + SHORTCUT
    folder_rel = os.path.relpath(unix_path(folder), DRIVE_C)
    shortcut_rel = os.path.relpath(unix_path(shortcut), DRIVE_C)
    # Windows' own places, which a first install makes (%LOCALAPPDATA%\Programs,
    # the Uninstall key): the uninstall takes them away again when they are
    # left empty.
    shared_keys = {f"{h}\\{UNINSTALL_KEY.rpartition(chr(92))[0]}"
                   for h in ("HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE")}

    files_before = files()
    temp_before = tree(unix_path(env["TEMP"]))
    registry_before, _ = registry()
    check(SETTINGS_KEY in registry_before, f"{name}: no settings to begin with")

    r = wine(setup, "/S", *row["args"])
    log(f"setup /S {' '.join(row['args'])}: exit status {r.returncode}")
    if not check(r.returncode == 0, f"{name}: setup /S exit status {r.returncode}"):
        return

    # Files: the programs as the zip has them, the texts, the uninstaller;
    # nothing else but the folders above them and the shortcut.
    installed = set(os.listdir(unix_path(folder))) if os.path.isdir(unix_path(folder)) else set()
    members = {n: c for n, c in members.items() if n != PORTABLE_INI}
    check(installed == set(members) | {"uninstall.exe"},
          f"{name}: {folder} holds {sorted(installed)}")
    if with_window:
        check(os.path.isfile(unix_path(folder + r"\manual.html")),
              f"{name}: no manual.html beside sorane.exe: F1 says マニュアルが見つかりません。")
    for member, content in members.items():
        path = os.path.join(unix_path(folder), member)
        check(os.path.isfile(path) and open(path, "rb").read() == content,
              f"{name}: the installed {member} is not the one in the zip")
    new_files = files() - files_before
    sendto_rel = os.path.relpath(unix_path(env["APPDATA"] + r"\Microsoft\Windows\SendTo" + "\\"
                                           + SENDTO), DRIVE_C)
    stray = {p for p in new_files - {shortcut_rel, folder_rel, sendto_rel} - ancestors(folder_rel)
             if not p.startswith(folder_rel + os.sep)}
    check(not stray, f"{name}: setup made {sorted(stray)} besides the program's folder")
    check((shortcut_rel in new_files) == with_window,
          f"{name}: Start-menu shortcut {'missing' if with_window else 'made'} ({shortcut})")
    if with_window and shortcut_rel in new_files:
        target, workdir, description = shell_link(unix_path(shortcut))
        check(target is not None and target.lower() == (folder + r"\sorane.exe").lower(),
              f"{name}: the shortcut starts {target!r}")
        expected_workdir = "%USERPROFILE%" if row["machine"] else env["USERPROFILE"] + r"\Documents"
        check(workdir == expected_workdir, f"{name}: the shortcut starts in {workdir!r}")
        check(bool(description), f"{name}: the shortcut has no description")
    check((sendto_rel in new_files) == with_window,
          f"{name}: 送る entry {'missing' if with_window else 'made'} ({SENDTO})")
    if with_window and sendto_rel in new_files:
        target, _, _ = shell_link(unix_path(env["APPDATA"] + r"\Microsoft\Windows\SendTo"
                                            + "\\" + SENDTO))
        check(target is not None and target.lower() == (folder + r"\sorane.exe").lower(),
              f"{name}: the 送る entry starts {target!r}")

    # The installed programs start (before the registry is looked at, which
    # ends wine's session: starting one costs seconds).
    r = wine(unix_path(folder + r"\sorane-convert.exe"), "--version")
    first = r.stdout.decode("utf-8", "replace").splitlines()[:1]
    check(r.returncode == 0 and first == [f"sorane-convert (Sorane) {version}"],
          f"{name}: installed sorane-convert.exe --version: {r.returncode}, {first}")
    if with_window:
        start_and_close_window(unix_path(folder + r"\sorane.exe"), unix_path(env["USERPROFILE"]))
        start_sendto_with_files(name, env)
    log("installed programs run")

    # The uninstall entry, in the mode's hive only, and nothing else written
    # (the window writes its own settings when it runs).
    registry_installed, _ = registry()
    explorer = explorer_keys() if with_window else set()
    difference = [line for line in registry_difference(without_settings(registry_before),
                                                       without_settings(registry_installed))
                  if line not in {f"+ [{k}] {{}}" for k in shared_keys}
                  and not any(line.startswith(f"+ [{k}] ") for k in explorer)]
    check(difference == [f"+ [{entry_key}] {registry_installed.get(entry_key)}"],
          f"{name}: setup changed the registry so: {difference}")
    if with_window:
        check_explorer(name, folder, registry_before, registry_installed)
    entry = registry_installed.get(entry_key, {})
    expected_entry = {
        "DisplayName": "ソラネ", "DisplayVersion": version, "Publisher": "Sorane Project",
        "InstallLocation": folder,
        "UninstallString": f'"{folder}\\uninstall.exe"',
        "QuietUninstallString": f'"{folder}\\uninstall.exe" /S',
    }
    for value, expected in expected_entry.items():
        actual = reg_string(entry[value]) if value in entry else None
        check(actual == expected, f"{name}: uninstall entry's {value} is {actual!r}, not {expected!r}")

    # What the user leaves: a file in the folder (and the window's settings,
    # there since the rows before).
    own = set()
    if row["own_file"]:
        with open(os.path.join(unix_path(folder), row["own_file"]), "w") as f:
            f.write("mine\n")
        own = {os.path.join(folder_rel, row["own_file"])}
        own |= ancestors(os.path.join(folder_rel, row["own_file"])) - files_before

    # Uninstalled as Apps does it, through the entry's QuietUninstallString;
    # the uninstaller started returns at once, and a copy of it in %TEMP%
    # does the work, so the whole wine session is waited out.
    quiet = reg_string(entry.get("QuietUninstallString", '""'))
    uninstaller = quiet.split('"')[1] if quiet.startswith('"') else ""
    r = wine(uninstaller, "/S", *row["uninstall"])
    check(r.returncode == 0, f"{name}: uninstall.exe /S exit status {r.returncode}")
    wait_for_session()
    log(f"uninstall.exe /S {' '.join(row['uninstall'])}: exit status {r.returncode}")

    # The prefix as before, but for what was the user's and Windows' own.
    files_after = files()
    left = files_after - files_before - own
    check(not left, f"{name}: uninstalling left {sorted(left)}")
    check(own <= files_after, f"{name}: uninstalling took the user's {sorted(own - files_after)}")
    check(not files_before - files_after,
          f"{name}: uninstalling took {sorted(files_before - files_after)}")
    # Nothing in %TEMP% either: not NSIS's copy of the uninstaller that ran
    # (which NSIS itself would only mark to be deleted at the next restart).
    temp_left = tree(unix_path(env["TEMP"])) - temp_before
    check(not temp_left, f"{name}: left in %TEMP%: {sorted(temp_left)}")
    registry_after, _ = registry()
    for p in temp_left:
        shutil.rmtree(os.path.join(unix_path(env["TEMP"]), p), ignore_errors=True)

    difference = registry_difference(without_settings(registry_before),
                                     without_settings(registry_after))
    check(not difference, f"{name}: after uninstalling, the registry differs so: {difference}")
    expected_settings = settings(registry_installed) if row["settings_kept"] else {}
    check(settings(registry_after) == expected_settings,
          f"{name}: settings {'changed' if row['settings_kept'] else 'kept'} by uninstalling: "
          f"{registry_difference(settings(registry_installed), settings(registry_after))}")

    # Back to the prefix as it was, for the next row: the user's file, and the
    # folders made for it.
    for p in sorted(own):
        shutil.rmtree(os.path.join(DRIVE_C, p), ignore_errors=True)
        if os.path.exists(os.path.join(DRIVE_C, p)):
            os.remove(os.path.join(DRIVE_C, p))


def main():
    global TEMP
    parser = argparse.ArgumentParser()
    parser.add_argument("--zip", required=True)
    parser.add_argument("--setup")
    parser.add_argument("--bits", type=int, choices=(32, 64), required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--window", action="store_true")
    a = parser.parse_args()

    members = check_zip(a.zip, a.version, a.objdump, a.window, a.bits)
    if a.window:
        check_manual(members)
    env = windows_environment()
    TEMP = os.path.relpath(unix_path(env["TEMP"]), DRIVE_C)
    # Settings as an earlier install of the window would have left them.
    wine("reg", "add", SETTINGS_KEY, "/v", "Utf16", "/t", "REG_DWORD", "/d", "1", "/f")
    # A default program of the user's own for .txt, which must stay so.
    wine("reg", "add", CLASSES + r"\.txt", "/ve", "/d", "txtfile", "/f")
    clear_leftovers(env, registry()[0])
    log("zip checked, prefix ready")
    if a.window:
        check_portable(a.zip, env)
    if not a.setup:
        print(f"no setup to install, {len(failures)} failures")
        return 1 if failures else 0
    if a.bits == 64 and not os.path.exists(os.path.join(DRIVE_C, "windows", "syswow64",
                                                        "kernel32.dll")):
        # Wine without its 32-bit half (wine32); Windows itself always has it.
        print("a 64-bit Windows without WoW64: the setup, a 32-bit program, cannot run here;"
              f" no installs checked, {len(failures)} failures")
        return 1 if failures else 0
    for row in ROWS:
        run_row(row, a.setup, a.version, members, a.window, env)
    print(f"{len(ROWS)} installs checked, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
