#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times sorane-convert against the converters a user would otherwise pick
(glibc iconv, ICU uconv, nkf, Python's codecs), a plain copy of the input and
a plain copy of sorane-convert's own output (dd, the copy floor: the same
bytes written, in blocks of 256 and of 512 KiB, the faster counting) and
sorane-convert's reads and writes with nothing converted (sorane-io-bound),
on deterministic 100 MB corpora;
checks that sorane-convert's output equals iconv's where it must, and the
targets below, including the kernel bench's speed on the mark-dense corpus;
and many small files converted in one call, beside dos2unix and cp -r;
and Japanese CP932 text read by --from=cp932 beside iconv -f CP932.

Usage: bench/compare.py [--build build] [--size BYTES] [--runs N] [--work DIR]
                        [--small-files N] [--small-files-only] [--baseline PROGRAM]
                        [--threads-only] [--cp932-only]
(--baseline: another sorane-convert, timed beside on the small files and
the large ones of --threads-only;
--threads-only: one thread against two on the large files, with the machine
as found and with a CPU hog beside;
--cp932-only: the CP932 row alone)
"""
import argparse
import filecmp
import glob
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

PY_DECODE = ("import sys; d = open(sys.argv[1], 'rb').read(); "
             "sys.stdout.buffer.write(d.decode('utf-16', 'surrogatepass')"
             ".encode('utf-8', 'surrogatepass'))")

# name, command ({src} and {out} stand for the files), writes to standard output
TOOLS = [
    ("sorane-convert", ["{build}/sorane-convert", "-o", "{out}", "{src}"], False),
    ("sorane-convert -u", ["{build}/sorane-convert", "-u", "-o", "{out}", "{src}"], False),
    ("iconv", ["iconv", "-f", "UTF-16", "-t", "UTF-8", "{src}"], True),
    ("uconv", ["uconv", "-f", "UTF-16", "-t", "UTF-8", "{src}"], True),
    ("nkf", ["nkf", "-x", "-W16", "-w", "{src}"], True),
    ("python3", ["python3", "-c", PY_DECODE, "{src}"], True),
    ("dd (copy)", ["dd", "if={src}", "of={out}", "bs=256K", "status=none"], False),
    ("dd (copy of output)", ["dd", "if={utf8}", "of={out}", "bs=256K", "status=none"], False),
    ("dd (copy of output, 512K)", ["dd", "if={utf8}", "of={out}", "bs=512K", "status=none"], False),
    ("I/O alone", ["{build}/sorane-io-bound", "{src}", "{out}", "{utf8_size}"], False),
]
# the copy floor: the faster of the two, 256 KiB as when the targets were
# set, 512 KiB as sorane-convert's blocks now are
COPY_FLOORS = ("dd (copy of output)", "dd (copy of output, 512K)")
# sorane-convert's reads and writes with nothing converted: the bound of its
# way of reading and writing (mmap and io_uring measured slower here)
IO_BOUND = "I/O alone"
# corpora whose output must equal iconv's, per program: without -u, those
# with no surrogates and no byte-order marks but the first; with -u, UTF-16
# with one leading mark too
COMPARED = {"sorane-convert": {"japanese", "english"},
            "sorane-convert -u": {"japanese", "english", "emoji"}}
# how many times faster than iconv each must be
TARGETS = {("sorane-convert", "japanese"): 3.0, ("sorane-convert", "english"): 3.0,
           ("sorane-convert -u", "emoji"): 2.0}
# at most how many times the copy floor's time
COPY_FLOOR_TARGETS = {"japanese": 1.25, "english": 1.25}
# the AVX2 kernel on the mark-dense corpus, in the kernel bench, at least
# (GiB/s, the bench's G/s)
AVX2_MARKS_GBPS = 1.5
# -u may take at most this much longer than the default where there are no
# pairs to join (what the medians of a shared machine still differ by)
UTF16_SLOWDOWN = 1.10
MEMORY_LIMIT_MIB = 16
# a small file, where starting the program is most of the time
SMALL_SIZE = 3000
SMALL_TOOLS = ("sorane-convert", "iconv", "uconv", "dd (copy)")
# Many small files in one directory, converted in one call into new files
# beside them: at most these times dos2unix's (which turns UTF-16 with a
# mark into UTF-8 too) and cp -r's time
MANY_FILES = 10_000
MANY_FILE_SIZE = 1600
MANY_TARGETS = {"dos2unix -q -n": 1.0, "cp -r": 2.0}
# --from=cp932 at least this many times as fast as iconv -f CP932
CP932_TARGET = 1.0


def output_name(corpus, tool):
    """A file of each program's own, so that each output compared is its own."""
    return f"{corpus}.{re.sub(r'[^A-Za-z0-9]+', '-', tool).strip('-')}.out"


def copy_floor(results):
    """The faster copy of the output, or None."""
    copies = [results[tool] for tool in COPY_FLOORS if results.get(tool)]
    return min(copies, key=lambda r: r[0]) if copies else None


def run_once(build, cmd, out_path, to_stdout):
    """Runs cmd on a fresh output file; returns (seconds, peak resident KiB, exit status)."""
    if os.path.exists(out_path):
        os.remove(out_path)  # no tool pays for emptying an old output
    sink = out_path if to_stdout else os.devnull
    done = subprocess.run([f"{build}/sorane-run-measured", sink] + cmd,
                          stderr=subprocess.PIPE, check=True, text=True)
    seconds, peak, status = done.stderr.split()[-3:]
    return float(seconds), int(peak), int(status)


def check_avx2_marks(build):
    """The AVX2 kernel's speed on the mark-dense corpus, where the CPU has AVX2."""
    done = subprocess.run([f"{build}/sorane-kernel-bench", "--benchmark_filter=^avx2/marks$",
                           "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true",
                           "--benchmark_format=json"], stdout=subprocess.PIPE, check=True, text=True)
    rows = [b for b in json.loads(done.stdout)["benchmarks"] if b.get("aggregate_name") == "median"]
    if not rows:
        print("skip marks: this CPU has no AVX2")
        return True
    gbps = rows[0]["bytes_per_second"] / 2**30  # as the kernel bench shows it
    met = gbps >= AVX2_MARKS_GBPS
    print(f"{'ok  ' if met else 'FAIL'} marks: the AVX2 kernel converts {gbps:.2f} GiB/s "
          f"(at least {AVX2_MARKS_GBPS})")
    return met


def small_file(build, work, runs):
    """Median time of converting one small Japanese file, per program."""
    src = os.path.join(work, "small.txt")
    subprocess.run([f"{build}/sorane-make-corpus", "japanese", str(SMALL_SIZE), src], check=True)
    commands = {}
    for tool, template, to_stdout in TOOLS:
        if tool in SMALL_TOOLS and shutil.which(template[0].format(build=build)):
            out = os.path.join(work, output_name("small", tool))
            commands[tool] = ([a.format(build=build, src=src, out=out, utf8="") for a in template],
                              out, to_stdout)
    samples = {tool: [] for tool in commands}
    for _ in range(runs):
        for tool, (cmd, out, to_stdout) in commands.items():
            samples[tool].append(run_once(build, cmd, out, to_stdout)[0])
    print()
    print(f"One {SMALL_SIZE}-byte Japanese file, median of {runs} runs:")
    print()
    print("| program | median ms |")
    print("|---|---:|")
    for tool, times in samples.items():
        print(f"| {tool} | {statistics.median(times) * 1e3:.2f} |")


def make_many_files(build, work, count):
    """count UCS-2 files of MANY_FILE_SIZE bytes (Japanese with ASCII words,
    CRLF, each with a mark), cut from one corpus; made once."""
    src = os.path.join(work, f"many-{count}")
    names = [f"f{i:05d}.txt" for i in range(count)]
    if os.path.isdir(src) and len(os.listdir(src)) == count:
        return src, names
    shutil.rmtree(src, ignore_errors=True)
    os.makedirs(src)
    body = MANY_FILE_SIZE - 2
    corpus = os.path.join(work, "many.corpus")
    subprocess.run([f"{build}/sorane-make-corpus", "japanese", str(body * count + 2), corpus],
                   check=True)
    with open(corpus, "rb") as f:
        data = f.read()[2:]  # its own mark; each file gets one
    os.remove(corpus)
    for i, name in enumerate(names):
        with open(os.path.join(src, name), "wb") as f:
            f.write(b"\xff\xfe" + data[i * body:(i + 1) * body])
    return src, names


def many_files(build, work, runs, count, baseline=None):
    """Median wall time of converting count small files in one call, each
    round into fresh destinations, beside dos2unix -n and cp -r; True when
    the targets are met."""
    src, names = make_many_files(build, work, count)
    dos2unix_args = []
    for name in names:
        dos2unix_args += [name, name[:-4] + ".utf8.txt"]
    tools = {"sorane-convert": [f"{os.path.abspath(build)}/sorane-convert", "--"] + names}
    if baseline:
        tools["baseline"] = [os.path.abspath(baseline), "--"] + names
    if shutil.which("dos2unix"):
        tools["dos2unix -q -n"] = ["dos2unix", "-q", "-n"] + dos2unix_args
    tools["cp -r"] = None  # copies src to the round's directory

    def once(tool, argv):
        dest = os.path.join(work, f"many-round-{re.sub(r'[^a-z0-9]+', '-', tool)}")
        shutil.rmtree(dest, ignore_errors=True)
        if argv is None:
            cmd, cwd = ["cp", "-r", src, dest], None
        else:
            shutil.copytree(src, dest)  # the sources, not timed; the outputs are new
            cmd, cwd = argv, dest
        subprocess.run(["sync"], check=True)
        start = time.perf_counter()
        done = subprocess.run(cmd, cwd=cwd, stdout=subprocess.DEVNULL)
        seconds = time.perf_counter() - start
        made = len(glob.glob(os.path.join(dest, "*.utf8.txt"))) if argv else count
        shutil.rmtree(dest)
        return seconds, done.returncode == 0 and made == count

    for tool, argv in tools.items():
        once(tool, argv)  # warm-up
    samples = {tool: [] for tool in tools}
    clean = True
    for _ in range(runs):
        for tool, argv in tools.items():
            seconds, ok = once(tool, argv)
            samples[tool].append(seconds)
            clean &= ok
    medians = {tool: statistics.median(times) for tool, times in samples.items()}
    print()
    print(f"{count} UCS-2 files of {MANY_FILE_SIZE} bytes in one call, into new files, "
          f"median of {runs} interleaved rounds (load average {os.getloadavg()[0]:.2f}):")
    print()
    print("| program | median s | sorane-convert time / time |")
    print("|---|---:|---:|")
    for tool, seconds in medians.items():
        print(f"| {tool} | {seconds:.3f} | {medians['sorane-convert'] / seconds:.2f} |")
    print()
    ok = clean
    if not clean:
        print("FAIL many files: a program failed or did not write every output")
    for tool, limit in MANY_TARGETS.items():
        if tool not in medians:
            print(f"skip many files: {tool} is not installed")
            continue
        ratio = medians["sorane-convert"] / medians[tool]
        met = ratio <= limit
        ok &= met
        print(f"{'ok  ' if met else 'FAIL'} many files: sorane-convert takes {ratio:.2f}x "
              f"{tool}'s time (at most {limit}x)")
    return ok


# One thread, two, and sorane-convert's own choice, on a large file; the
# choice may lose at most this much to one thread on a busy machine
THREAD_POLICIES = ("one", "two", "auto")
BUSY_LOSS = 1.05


def hogs(kind):
    """Processes that keep a processor busy while the rounds of `kind` run."""
    if kind == "yes beside":  # as a build or another program would
        return [subprocess.Popen(["yes"], stdout=subprocess.DEVNULL)]
    return []


def threads(build, work, size, runs, baseline=None):
    """One thread against two (and the choice sorane-convert makes) on the
    Japanese and English corpora, with the machine as found and with a CPU
    hog (yes) beside; every program in every round, the conditions interleaved;
    `baseline`, another sorane-convert, beside. True when the choice loses
    at most BUSY_LOSS to one thread with the hog."""
    corpora = {}
    for name in ("japanese", "english"):
        path = os.path.join(work, f"{name}.txt")
        if not os.path.exists(path) or os.path.getsize(path) != size:
            subprocess.run([f"{build}/sorane-make-corpus", name, str(size), path], check=True)
        corpora[name] = path
    out = os.path.join(work, "threads.out")

    policies = THREAD_POLICIES + (("baseline",) if baseline else ())

    def once(policy, src):
        cmd = ([os.path.abspath(baseline), "-o", out, src] if policy == "baseline"
               else [f"{build}/sorane-convert-with", policy, src, out])
        seconds, _, status = run_once(build, cmd, out, False)
        if status != 0:
            raise RuntimeError(f"sorane-convert-with {policy} {src}: exit status {status}")
        return seconds

    conditions = ("as found", "yes beside")
    samples = {}
    loads = []
    for corpus, src in corpora.items():  # warm the page cache
        once("one", src)
    for _ in range(runs):
        for kind in conditions:
            started = hogs(kind)
            try:
                time.sleep(0.05 if started else 0)
                for corpus, src in corpora.items():
                    for policy in policies:
                        samples.setdefault((kind, corpus, policy), []).append(once(policy, src))
            finally:
                for p in started:
                    p.kill()
                    p.wait()
        loads.append(os.getloadavg()[0])
    if os.path.exists(out):
        os.remove(out)
    print()
    print(f"{size / 1e6:.0f} MB, one thread against two, median of {runs} interleaved rounds "
          f"(load average {min(loads):.2f} to {max(loads):.2f}):")
    print()
    extra = " baseline s | baseline / one |" if baseline else ""
    print("| corpus | machine | one thread s | two threads s | chosen s | two / one | chosen / one |"
          + extra)
    print("|---|---|---:|---:|---:|---:|---:|" + ("---:|---:|" if baseline else ""))
    ok = True
    for kind in conditions:
        for corpus in corpora:
            m = {p: statistics.median(samples[(kind, corpus, p)]) for p in policies}
            row = (f"| {corpus} | {kind} | {m['one']:.4f} | {m['two']:.4f} | {m['auto']:.4f} | "
                   f"{m['two'] / m['one']:.2f} | {m['auto'] / m['one']:.2f} |")
            if baseline:
                row += f" {m['baseline']:.4f} | {m['baseline'] / m['one']:.2f} |"
            print(row)
    print()
    for corpus in corpora:
        m = {p: statistics.median(samples[("yes beside", corpus, p)]) for p in THREAD_POLICIES}
        loss = m["auto"] / m["one"]
        met = loss <= BUSY_LOSS
        ok &= met
        print(f"{'ok  ' if met else 'FAIL'} {corpus}, yes beside: sorane-convert takes {loss:.2f}x "
              f"one thread's time (at most {BUSY_LOSS}x)")
    return ok


def make_cp932(build, work, size):
    """The Japanese corpus as CP932 (what CP932 cannot hold left out, by iconv
    -c), repeated to `size` bytes and cut after a line end; made once."""
    path = os.path.join(work, "japanese.cp932")
    if os.path.exists(path) and os.path.getsize(path) == size:
        return path
    ucs2, utf8 = os.path.join(work, "cp932-source.txt"), os.path.join(work, "cp932-source.utf8")
    subprocess.run([f"{build}/sorane-make-corpus", "japanese", str(min(size, 20_000_000)), ucs2],
                   check=True)
    subprocess.run([f"{build}/sorane-convert", "-u", "-f", "-o", utf8, ucs2], check=True)
    with open(utf8, "rb") as f:
        done = subprocess.run(["iconv", "-c", "-f", "UTF-8", "-t", "CP932"], stdin=f,
                              stdout=subprocess.PIPE)
    os.remove(ucs2)
    os.remove(utf8)
    piece = done.stdout[:done.stdout.rfind(b"\n") + 1]
    data = (piece * (size // len(piece) + 1))[:size]
    with open(path, "wb") as f:
        f.write(data[:data.rfind(b"\n") + 1].ljust(size, b"."))
    return path


def cp932(build, work, size, runs):
    """sorane-convert --from=cp932 against iconv -f CP932 on the same text, the
    two interleaved round by round; their outputs must be the same bytes."""
    src = make_cp932(build, work, size)
    commands = {
        "sorane-convert --from=cp932": ([f"{build}/sorane-convert", "--from=cp932", "-o",
                                         os.path.join(work, "cp932.sorane.out"), src],
                                        os.path.join(work, "cp932.sorane.out"), False),
        "iconv -f CP932": (["iconv", "-f", "CP932", "-t", "UTF-8", src],
                           os.path.join(work, "cp932.iconv.out"), True),
    }
    for cmd, out, to_stdout in commands.values():
        run_once(build, cmd, out, to_stdout)  # warm the page cache
    samples = {tool: [] for tool in commands}
    for _ in range(runs):
        for tool, (cmd, out, to_stdout) in commands.items():
            samples[tool].append(run_once(build, cmd, out, to_stdout))
    same = filecmp.cmp(*(out for _, out, _ in commands.values()), shallow=False)
    medians = {tool: statistics.median(r[0] for r in runs_) for tool, runs_ in samples.items()}
    print()
    print(f"{size / 1e6:.0f} MB of Japanese CP932 text, median of {runs} interleaved rounds "
          f"(load average {os.getloadavg()[0]:.2f}):")
    print()
    print("| program | median s | MB/s | exit |")
    print("|---|---:|---:|---:|")
    for tool, seconds in medians.items():
        status = max(r[2] for r in samples[tool])
        print(f"| {tool} | {seconds:.3f} | {size / 1e6 / seconds:.0f} | {status} |")
    speedup = medians["iconv -f CP932"] / medians["sorane-convert --from=cp932"]
    met = speedup >= CP932_TARGET and same
    print(f"{'ok  ' if same else 'FAIL'} cp932: sorane-convert's output "
          f"{'equals' if same else 'DIFFERS FROM'} iconv's")
    print(f"{'ok  ' if speedup >= CP932_TARGET else 'FAIL'} cp932: sorane-convert --from=cp932 "
          f"{speedup:.2f}x as fast as iconv (target {CP932_TARGET}x)")
    return met


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--size", type=int, default=100_000_000)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--work", default="bench/out")
    ap.add_argument("--small-files", type=int, default=MANY_FILES)
    ap.add_argument("--small-files-only", action="store_true")
    ap.add_argument("--baseline")
    ap.add_argument("--threads-only", action="store_true")
    ap.add_argument("--cp932-only", action="store_true")
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    if args.cp932_only:
        ok = cp932(args.build, args.work, args.size, args.runs)
        print("all targets met" if ok else "some targets missed")
        return 0 if ok else 1
    if args.threads_only:
        ok = threads(args.build, args.work, args.size, args.runs, args.baseline)
        print("all targets met" if ok else "some targets missed")
        return 0 if ok else 1
    if args.small_files_only:
        ok = many_files(args.build, args.work, args.runs, args.small_files, args.baseline)
        print("all targets met" if ok else "some targets missed")
        return 0 if ok else 1

    corpora = {}
    for name in ("japanese", "english", "marks", "emoji"):
        path = os.path.join(args.work, f"{name}.txt")
        if not os.path.exists(path) or os.path.getsize(path) != args.size:
            subprocess.run([f"{args.build}/sorane-make-corpus", name, str(args.size), path], check=True)
        corpora[name] = path

    ok = True
    rows = []
    for corpus, src in corpora.items():
        commands = {}
        for tool, template, to_stdout in TOOLS:
            if shutil.which(template[0].format(build=args.build)) is None:
                continue  # not installed
            out = os.path.join(args.work, output_name(corpus, tool))
            utf8 = os.path.join(args.work, f"{corpus}.utf8")
            utf8_size = os.path.getsize(utf8) if os.path.exists(utf8) else 0
            cmd = [a.format(build=args.build, src=src, out=out, utf8=utf8, utf8_size=utf8_size)
                   for a in template]
            commands[tool] = (cmd, out, to_stdout)
            run_once(args.build, cmd, out, to_stdout)  # warm the page cache
            if tool == "sorane-convert":  # the copy floor copies this output
                shutil.copyfile(out, utf8)
        # Round by round, every program once, so that a slow spell of the
        # machine falls on all of them alike.
        samples = {tool: [] for tool in commands}
        for _ in range(args.runs):
            for tool, (cmd, out, to_stdout) in commands.items():
                samples[tool].append(run_once(args.build, cmd, out, to_stdout))
        results = {tool: None for tool, _, _ in TOOLS}
        for tool, runs in samples.items():
            results[tool] = (statistics.median(r[0] for r in runs), max(r[1] for r in runs),
                             max(r[2] for r in runs), commands[tool][1])
        for tool, compared in COMPARED.items():
            if corpus in compared and results.get("iconv") and results.get(tool):
                same = filecmp.cmp(results["iconv"][3], results[tool][3], shallow=False)
                print(f"{corpus}: {tool} output {'equals' if same else 'DIFFERS FROM'} iconv's")
                ok &= same
        rows.append((corpus, results))

    print()
    print(f"{args.size / 1e6:.0f} MB UCS-2 input per corpus, median of {args.runs} runs, wall clock")
    print()
    print("| corpus | program | median s | MB/s | iconv time / time | time / copy floor | peak RSS MiB | exit |")
    print("|---|---|---:|---:|---:|---:|---:|---:|")
    for corpus, results in rows:
        base, floor = results.get("iconv"), copy_floor(results)
        for tool, _, _ in TOOLS:
            r = results.get(tool)
            if r is None:
                print(f"| {corpus} | {tool} | not installed | | | | | |")
                continue
            seconds, peak, status, _ = r
            ratio = f"{base[0] / seconds:.2f}" if base else "-"
            to_floor = (f"{seconds / floor[0]:.2f}"
                        if floor and (tool.startswith("sorane") or tool == IO_BOUND) else "")
            print(f"| {corpus} | {tool} | {seconds:.3f} | {args.size / 1e6 / seconds:.0f} | "
                  f"{ratio} | {to_floor} | {peak / 1024:.1f} | {status} |")
    print()
    for corpus, results in rows:
        sor, base = results.get("sorane-convert"), results.get("iconv")
        if sor is None or sor[2] != 0:
            print(f"FAIL {corpus}: sorane-convert did not run cleanly")
            ok = False
            continue
        within = sor[1] / 1024 <= MEMORY_LIMIT_MIB
        ok &= within
        print(f"{'ok  ' if within else 'FAIL'} {corpus}: sorane-convert peak RSS "
              f"{sor[1] / 1024:.1f} MiB (limit {MEMORY_LIMIT_MIB} MiB)")
        for tool in ("sorane-convert", "sorane-convert -u"):
            r = results.get(tool)
            if (tool, corpus) in TARGETS and base and r:
                speedup = base[0] / r[0]
                met = speedup >= TARGETS[(tool, corpus)]
                ok &= met
                print(f"{'ok  ' if met else 'FAIL'} {corpus}: {tool} {speedup:.2f}x faster than "
                      f"iconv (target {TARGETS[(tool, corpus)]}x)")
        floor = copy_floor(results)
        if corpus in COPY_FLOOR_TARGETS and floor:
            to_floor = sor[0] / floor[0]
            met = to_floor <= COPY_FLOOR_TARGETS[corpus]
            ok &= met
            bound = results.get(IO_BOUND)
            alone = f"; the I/O alone {bound[0] / floor[0]:.2f}x" if bound else ""
            print(f"{'ok  ' if met else 'FAIL'} {corpus}: sorane-convert takes {to_floor:.2f}x the "
                  f"copy floor's time (at most {COPY_FLOOR_TARGETS[corpus]}x{alone})")
        utf16 = results.get("sorane-convert -u")
        if corpus in ("japanese", "english") and utf16:
            slowdown = utf16[0] / sor[0]
            met = slowdown <= UTF16_SLOWDOWN
            ok &= met
            print(f"{'ok  ' if met else 'FAIL'} {corpus}: -u takes {slowdown:.2f}x the default's time "
                  f"(at most {UTF16_SLOWDOWN}x)")
    small_file(args.build, args.work, 10 * args.runs)
    ok &= threads(args.build, args.work, args.size, args.runs, args.baseline)
    ok &= many_files(args.build, args.work, args.runs, args.small_files, args.baseline)
    ok &= cp932(args.build, args.work, args.size, args.runs)
    print()
    ok &= check_avx2_marks(args.build)
    print("all targets met" if ok else "some targets missed")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
