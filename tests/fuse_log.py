#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# An empty FUSE file system that writes the name of every request it gets to
# a log: what the window asks of a mount, which must be nothing at all while
# a mount that stopped answering would hang it. Once a file named as the log
# plus ".hang" exists, it stops answering: every request waits a minute, as a
# share whose server went away does.
import errno
import os
import stat
import sys
import time

from fusepy import FUSE, FuseOSError, Operations


class Logged(Operations):
    def __init__(self, log):
        self.log = log

    def __call__(self, op, *args):
        if op not in ("init", "destroy"):
            with open(self.log, "a") as f:
                f.write(op + "\n")
            if os.path.exists(self.log + ".hang"):
                time.sleep(60)
        return super().__call__(op, *args)

    def getattr(self, path, fh=None):
        if path == "/":
            return {"st_mode": stat.S_IFDIR | 0o755, "st_nlink": 2}
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return [".", ".."]

    def statfs(self, path):
        return {"f_bsize": 4096, "f_blocks": 1, "f_bfree": 1, "f_bavail": 1}


if __name__ == "__main__":
    mount_point, log = sys.argv[1], sys.argv[2]
    FUSE(Logged(log), mount_point, foreground=True, nothreads=True, fsname="sorane-test")
