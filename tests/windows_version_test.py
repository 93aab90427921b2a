#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The oldest Windows the programs run on, as each place says it: the PE
headers' versions, the imports (nothing that Windows lacks there), the
manifests' supportedOS, and the installer refusing an older Windows.

  windows_version_test.py --objdump OBJDUMP PROGRAM.exe... [--setup SETUP.exe]

The installer part runs it under wine (WINEPREFIX from the environment)
with wine told to be Windows Vista for that file name alone."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

from wine_checks import check, failures, wait_for_session, wine

OLDEST = (6, 1)  # Windows 7
# The manifests' supportedOS: Windows 7, 8, 8.1, 10 and 11.
SUPPORTED_OS = {
    "35138b9a-5d96-4fbd-8e2d-a2440225f93a",
    "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",
    "1f676c76-80e1-4239-95bb-83d0f6d0da78",
    "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a",
}
# Functions that came after Windows 7, with the Windows that brought them:
# imported directly, they stop the program from starting there.
LATER_FUNCTIONS = {
    "SetProcessDpiAwarenessContext": "Windows 10 1703",
    "GetDpiForWindow": "Windows 10 1607",
    "GetDpiForSystem": "Windows 10 1607",
    "AdjustWindowRectExForDpi": "Windows 10 1607",
    "GetSystemMetricsForDpi": "Windows 10 1607",
    "SystemParametersInfoForDpi": "Windows 10 1607",
    "EnableNonClientDpiScaling": "Windows 10 1607",
    "GetThreadDpiAwarenessContext": "Windows 10 1607",
    "SetThreadDpiAwarenessContext": "Windows 10 1607",
    "GetDpiForMonitor": "Windows 8.1",
    "SetProcessDpiAwareness": "Windows 8.1",
    "SetThreadDescription": "Windows 10 1607",
    "CreatePseudoConsole": "Windows 10 1809",
    "GetSystemTimePreciseAsFileTime": "Windows 8",
    "CreateFile2": "Windows 8",
    "CopyFile2": "Windows 8",
    "WaitOnAddress": "Windows 8",
    "WakeByAddressSingle": "Windows 8",
    "GetOverlappedResultEx": "Windows 8",
    "PrefetchVirtualMemory": "Windows 8",
    "SetFileInformationByHandleEx": "Windows 10",
    "GetFileInformationByName": "Windows 11",
    "PathCchCombineEx": "Windows 8",
    "PathAllocCombine": "Windows 8",
}
# DLLs that Windows 7 does not have (or not without an update).
LATER_DLLS = ("shcore.dll", "ucrtbase.dll", "vcruntime140.dll", "api-ms-win-")

def header_version(dump, field):
    major = re.search(rf"Major{field}Version\s+(\d+)", dump)
    minor = re.search(rf"Minor{field}Version\s+(\d+)", dump)
    return (int(major.group(1)), int(minor.group(1))) if major and minor else None


def imports(dump):
    """{dll: [function, ...]} from objdump -p's import tables."""
    table, dll = {}, None
    for line in dump.splitlines():
        m = re.match(r"\s*DLL Name: (\S+)", line)
        if m:
            dll = m.group(1).lower()
            table[dll] = []
            continue
        m = re.match(r"\s+[0-9a-f]+\s+\d+\s+(\w+)\s*$", line)
        if dll and m:
            table[dll].append(m.group(1))
    return table


def check_program(path, objdump):
    name = os.path.basename(path)
    dump = subprocess.run([objdump, "-p", path], capture_output=True, text=True,
                          check=True).stdout
    for field, what in (("OSystem", "operating system"), ("Subsystem", "subsystem")):
        version = header_version(dump, field)
        check(version == OLDEST,
              f"{name}: the header's {what} version is {version}, not {OLDEST} (Windows 7)")
    table = imports(dump)
    check(table, f"{name}: no imports found in objdump's output")
    for dll, functions in table.items():
        check(not dll.startswith(LATER_DLLS), f"{name} imports {dll}, which Windows 7 lacks")
        for function in functions:
            if function in LATER_FUNCTIONS:
                check(False, f"{name} imports {function} from {dll} directly "
                             f"({LATER_FUNCTIONS[function]}; Windows 7 lacks it)")
    with open(path, "rb") as f:
        data = f.read()
    manifest = re.search(rb"<assembly.*?</assembly>", data, re.S)
    if check(manifest, f"{name}: no application manifest"):
        ids = {m.lower() for m in re.findall(
            r'supportedOS\s+Id="\{([0-9a-fA-F-]+)\}"', manifest.group(0).decode("utf-8"))}
        check(ids == SUPPORTED_OS,
              f"{name}: the manifest's supportedOS are {sorted(ids)}, not {sorted(SUPPORTED_OS)}")


def check_installer_refuses(setup):
    """Under wine made Windows Vista for the setup's file name alone: a
    silent run refuses with ERROR_OLD_WIN_VERSION and installs nothing."""
    prefix = os.environ.get("WINEPREFIX")
    if not check(prefix and os.path.isdir(prefix), "no WINEPREFIX for the installer's check"):
        return
    scratch = tempfile.mkdtemp(prefix="sorane-oldwin-")
    exe = "sorane-oldwin-setup.exe"
    key = rf"HKCU\Software\Wine\AppDefaults\{exe}"
    try:
        shutil.copy(setup, os.path.join(scratch, exe))
        wine("reg", "add", key, "/v", "Version", "/d", "vista", "/f", check=True)
        target = os.path.join(scratch, "target")
        windows_target = "Z:" + target.replace("/", "\\")
        result = wine(os.path.join(scratch, exe), "/S", "/D=" + windows_target)
        wait_for_session()
        # wine's own exit status keeps the low byte of the Windows one.
        check(result.returncode == 1150 & 0xFF,
              f"the installer under Windows Vista exits with {result.returncode}, "
              f"not {1150 & 0xFF} (1150, ERROR_OLD_WIN_VERSION)")
        if not check(not os.path.exists(target),
                     f"the installer under Windows Vista made {target}"):
            # Its uninstall entry would send the other tests' installs here.
            uninstaller = os.path.join(target, "uninstall.exe")
            if os.path.exists(uninstaller):
                wine(uninstaller, "/S")
                wait_for_session()
    finally:
        wine("reg", "delete", key, "/f")
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--setup")
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    for program in args.programs:
        check_program(program, args.objdump)
    if args.setup:
        check_installer_refuses(args.setup)
    if failures:
        print("FAILED", flush=True)
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
