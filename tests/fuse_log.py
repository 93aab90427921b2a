#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# An empty FUSE file system that writes the name of every request it gets to
# a log, with the paths it names: what the window asks of a mount, which must
# be nothing at all while a mount that stopped answering would hang it. Once
# a file named as the log plus ".hang" exists, it stops answering: every
# request waits a minute, as a share whose server went away does.
#   fuse_log.py MOUNT LOG [DIRECTORY]
# Given a directory, it serves that directory's files instead of nothing, so
# that the log shows in which order a program writes, flushes and renames.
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
                f.write(" ".join([op] + [a for a in args if isinstance(a, str)]) + "\n")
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


class Served(Logged):
    """The files of a directory, each request passed on as it came: a flush
    is no sync, and nothing is synced but what is asked to be."""

    def __init__(self, log, root):
        super().__init__(log)
        self.root = root

    def _at(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def access(self, path, amode):
        if not os.access(self._at(path), amode):
            raise FuseOSError(errno.EACCES)

    def getattr(self, path, fh=None):
        st = os.lstat(self._at(path))
        return {key: getattr(st, key) for key in (
            "st_mode", "st_nlink", "st_uid", "st_gid", "st_size",
            "st_atime", "st_mtime", "st_ctime")}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._at(path))

    def statfs(self, path):
        sv = os.statvfs(self._at(path))
        return {key: getattr(sv, key) for key in (
            "f_bsize", "f_frsize", "f_blocks", "f_bfree", "f_bavail",
            "f_files", "f_ffree", "f_favail", "f_namemax")}

    def create(self, path, mode, fi=None):
        return os.open(self._at(path), os.O_RDWR | os.O_CREAT | os.O_EXCL, mode)

    def open(self, path, flags):
        return os.open(self._at(path), flags)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        return os.pwrite(fh, data, offset)

    def truncate(self, path, length, fh=None):
        os.truncate(self._at(path), length)

    def flush(self, path, fh):
        return 0

    def release(self, path, fh):
        os.close(fh)

    def fsync(self, path, datasync, fh):
        (os.fdatasync if datasync else os.fsync)(fh)

    def fsyncdir(self, path, datasync, fh):
        fd = os.open(self._at(path), os.O_RDONLY | os.O_DIRECTORY)
        try:
            os.fsync(fd)
        finally:
            os.close(fd)

    def chmod(self, path, mode):
        os.chmod(self._at(path), mode)

    def chown(self, path, uid, gid):
        os.lchown(self._at(path), uid, gid)

    def utimens(self, path, times=None):
        os.utime(self._at(path), times)

    def rename(self, old, new):
        os.rename(self._at(old), self._at(new))

    def link(self, target, source):
        os.link(self._at(source), self._at(target))

    def unlink(self, path):
        os.unlink(self._at(path))

    def mkdir(self, path, mode):
        os.mkdir(self._at(path), mode)

    def rmdir(self, path):
        os.rmdir(self._at(path))


if __name__ == "__main__":
    mount_point, log = sys.argv[1], sys.argv[2]
    served = Served(log, sys.argv[3]) if len(sys.argv) > 3 else Logged(log)
    FUSE(served, mount_point, foreground=True, nothreads=True, fsname="sorane-test")
