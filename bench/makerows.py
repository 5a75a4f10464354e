"""make --from's figures for bench/report.py: 100,000 rows on tmpfs against the plain loop that does a
row's work (bench/cli_floor make: read the WAV, write the magic, the texts and the XORed sound to a
temporary file, fsync, rename), -j 1 against one such loop and -j 7 against seven at once, a seventh
of the rows each; everything pinned to the same 7 processors, each figure with its floor in the same
run, the two taken in turn."""
import os
import shutil
import statistics
import struct
import subprocess
import tempfile
import time

from sections import replace_section

MAKE_TARGETS = {"j1": 1.2, "j7": 1.3}
ROWS = 100_000
JOBS = 7
STRACE_ROWS = 500


def _wav(path, data_bytes=468, rate=44100, channels=2):
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * 2, channels * 2, 16)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + data_bytes) + b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt +
                b"data" + struct.pack("<I", data_bytes) + bytes(data_bytes))


def _manifest(path, rows):
    with open(path, "w") as f:
        f.write("title,quote,wav,output\n")
        for i in range(rows):
            f.write(f"Row {i},A quote of its own,s.wav,p{i:07d}.pzl\n")


def _fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def _together(cmds):
    """Wall time in ms of the commands run at once."""
    t0 = time.perf_counter()
    procs = [subprocess.Popen(c, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE) for c in cmds]
    results = [(p.wait(), p.stderr.read()) for p in procs]
    t = (time.perf_counter() - t0) * 1e3
    for code, err in results:
        if code != 0:
            raise SystemExit(f"{' '.join(cmds[0][:4])} failed with {code}: {err[-2000:].decode(errors='replace')}")
    return t


def _calls_a_row(cmd, cwd, rows):
    """System calls a row of cmd, by strace -c -f, or None without strace."""
    if shutil.which("strace") is None:
        return None
    log = os.path.join(cwd, ".strace")
    res = subprocess.run(["strace", "-f", "-c", "-o", log] + cmd, cwd=cwd, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    if res.returncode != 0:
        return None
    total = 0
    with open(log) as f:
        for line in f:
            if line.strip().endswith("total"):
                total = int(line.split()[3])  # % time, seconds, usecs/call, calls[, errors], total
    os.unlink(log)
    return total / rows


def make_rows(build, reps):
    cli = os.path.join(build, "brindlox-cli")
    floor = os.path.join(build, "bench", "cli_floor")
    cpus = sorted(os.sched_getaffinity(0))[:JOBS]
    pin = ["taskset", "-c", ",".join(str(c) for c in cpus)]
    shm = "/dev/shm" if os.path.isdir("/dev/shm") else tempfile.gettempdir()
    base = tempfile.mkdtemp(prefix="brindlox-bench-rows-", dir=shm)
    out = {"reps": reps, "rows": ROWS, "cpus": len(cpus), "load": os.getloadavg()[0],
           "when": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
           "ms": {"j1": [], "floor1": [], "j7": [], "floor7": []}}
    try:
        src = _fresh(os.path.join(base, "rows"))
        _wav(os.path.join(src, "s.wav"))
        manifest = os.path.join(src, "m.csv")
        _manifest(manifest, ROWS)
        dest = os.path.join(base, "made")
        share = -(-ROWS // JOBS)
        runs = {
            "j1": lambda: [pin + [cli, "make", "--from", manifest, "-o", dest, "-j", "1", "--quiet"]],
            "floor1": lambda: [pin + [floor, "make", os.path.join(src, "s.wav"), dest, "0", str(ROWS)]],
            "j7": lambda: [pin + [cli, "make", "--from", manifest, "-o", dest, "-j", str(JOBS), "--quiet"]],
            "floor7": lambda: [pin + [floor, "make", os.path.join(src, "s.wav"), dest, str(k * share),
                                      str(min(share, ROWS - k * share))] for k in range(JOBS)],
        }
        for r in range(reps + 1):  # the first warms the caches and is dropped
            for pair in (("j1", "floor1"), ("j7", "floor7")):
                for name in (pair if r % 2 == 0 else pair[::-1]):
                    _fresh(dest)
                    t = _together(runs[name]())
                    if r > 0:
                        out["ms"][name].append(t)
                    if name in ("j1", "j7") and len(os.listdir(dest)) != ROWS:
                        raise SystemExit(f"make --from {name} made {len(os.listdir(dest))} of {ROWS} puzzles")
        few = os.path.join(src, "few.csv")
        _manifest(few, STRACE_ROWS)
        _fresh(dest)
        out["calls"] = _calls_a_row([cli, "make", "--from", few, "-o", dest, "-j", "1", "--quiet"], src,
                                    STRACE_ROWS)
        _fresh(dest)
        out["calls_floor"] = _calls_a_row([floor, "make", "s.wav", dest, "0", str(STRACE_ROWS)], src, STRACE_ROWS)
    finally:
        shutil.rmtree(base, ignore_errors=True)
    return out


def make_rows_report(L, misses, m, ms, verdict):
    med = statistics.median
    L.append("## make --from at its floor")
    L.append("")
    L.append(f"{m['rows']:,} rows of a 0.5 KiB sound on tmpfs, everything pinned to the same {m['cpus']} processors "
             f"(taskset); each figure with its floor in the same run, the two in turn; medians of {m['reps']} "
             f"({m['when']}, load {m['load']:.1f}). The floor is `cli_floor make`: read the WAV, write the magic, "
             f"the texts and the XORed sound to a temporary file, fsync, rename.")
    L.append("")
    L.append("| what | make --from | floor | ratio | target | |")
    L.append("|---|---|---|---|---|---|")
    for key, floor_key, what, floor_what in (
            ("j1", "floor1", "-j 1", "one loop"),
            ("j7", "floor7", f"-j {JOBS}", f"{JOBS} loops at once, a seventh of the rows each")):
        t, f = med(m["ms"][key]), med(m["ms"][floor_key])
        spread = f"{ms(min(m['ms'][key]))}–{ms(max(m['ms'][key]))}"
        floor_spread = f"{ms(min(m['ms'][floor_key]))}–{ms(max(m['ms'][floor_key]))}"
        ratio = t / f
        ok = ratio <= MAKE_TARGETS[key]
        if not ok:
            misses.append((f"make --from {what}", f"{m['rows']:,} rows on tmpfs", ratio))
        L.append(f"| make --from, {m['rows']:,} rows, {what} | {ms(t)} ms ({spread}) | {ms(f)} ms ({floor_spread}; {floor_what}) | "
                 f"{ratio:.2f} | at most {MAKE_TARGETS[key]}x | {verdict(ok)} |")
    if m.get("calls") is not None and m.get("calls_floor") is not None:
        L.append(f"| system calls a row (strace -c -f, {STRACE_ROWS} rows, -j 1) | {m['calls']:.1f} | "
                 f"{m['calls_floor']:.1f} | {m['calls'] / m['calls_floor']:.2f} | none set | — |")
    L.append("")


def replace_make_rows_section(path, m, ms, verdict):
    """Puts a new make --from section into the report at path."""
    misses, lines = [], []
    make_rows_report(lines, misses, m, ms, verdict)
    replace_section(path, "## make --from at its floor", lines, misses,
                    "Measured alone by `python3 bench/report.py BUILD --make-rows-only`.",
                    lambda l: l.startswith(("- make --from -j 1 ", f"- make --from -j {JOBS} ")))
