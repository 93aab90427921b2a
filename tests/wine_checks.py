# SPDX-License-Identifier: MIT
"""What the Windows tests' scripts share: failures noted and carried on
past, and programs run under wine within a time, a hung one ended with
everything the prefix's session started."""
import subprocess

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAILED: " + message, flush=True)
    return condition


def end_session():
    """Ends every process in the prefix: what a child that hung started too."""
    subprocess.run(["wineserver", "-k"], capture_output=True, timeout=60)
    subprocess.run(["wineserver", "-w"], capture_output=True, timeout=60)


def run(command, timeout, **kwargs):
    """subprocess.run with its output kept; a command that does not end in
    its time is a failure, and the prefix's whole session is ended with it."""
    try:
        return subprocess.run(command, capture_output=True, timeout=timeout, **kwargs)
    except subprocess.TimeoutExpired:
        check(False, f"{' '.join(command)}: still running after {timeout} s")
        end_session()
        return subprocess.CompletedProcess(command, -9, b"", b"")


def wine(*args, timeout=120, **kwargs):
    return run(["wine", *args], timeout, **kwargs)


def wait_for_session():
    """Until every process in the prefix has ended (the uninstaller runs on
    from a copy of itself in %TEMP% after the one started returns)."""
    run(["wineserver", "-w"], 300)
