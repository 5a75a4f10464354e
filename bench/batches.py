"""The batch runner's figures for bench/report.py: a batch's lines told in input order against
the tally that told them as they came (bench/brindlox-cli-as-finished, the same program
otherwise), and convert -j 8 handing out its longest recordings first against the longest-first
ceiling (the same files split longest first into eight lists, eight convert -j 1 at once)."""
import os
import random
import re
import shutil
import statistics
import struct
import subprocess
import tempfile
import time

from sections import replace_section

BATCH_TARGETS = {"order": 1.05, "longest": 0.85}
ORDER_ROWS = 50000
LONGEST_FILES, LONGEST_JOBS = 40, 8
RATE = 48000


def _timed(cmd, ok=(0,)):
    t0 = time.perf_counter()
    res = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    t = time.perf_counter() - t0
    if res.returncode not in ok:
        raise SystemExit(f"{' '.join(cmd[:3])} failed with {res.returncode}: {res.stderr[-2000:]}")
    return t * 1e3, res.stderr


def _timed_together(cmds):
    t0 = time.perf_counter()
    procs = [subprocess.Popen(c, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for c in cmds]
    codes = [p.wait() for p in procs]
    if any(codes):
        raise SystemExit(f"{cmds[0][0]} failed with {codes}")
    return (time.perf_counter() - t0) * 1e3


def _fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def _mono_wav(path, pcm, rate=RATE):
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(pcm)) + b"WAVEfmt " +
                struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(pcm)))
        f.write(pcm)


def _lpt(durations, lists):
    """Longest first onto the list with the least so far: the longest-first split."""
    loads = [[0.0, []] for _ in range(lists)]
    for k in sorted(range(len(durations)), key=lambda k: -durations[k]):
        least = min(loads, key=lambda l: l[0])
        least[0] += durations[k]
        least[1].append(k)
    return [l[1] for l in loads if l[1]]


def batches(build, tmp, reps, order_reps=21):
    cli = os.path.join(build, "brindlox-cli")
    before = os.path.join(build, "bench", "brindlox-cli-as-finished")
    shm = "/dev/shm" if os.path.isdir("/dev/shm") else tmp
    base = tempfile.mkdtemp(prefix="brindlox-bench-batch-", dir=shm)
    out = {"reps": reps, "when": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), "load": os.getloadavg()[0],
           "affinity": len(os.sched_getaffinity(0)), "fs": subprocess.run(["df", "--output=fstype", base],
                                                                        capture_output=True, text=True).stdout.split()[-1]}
    try:
        # make --from over a manifest whose every other row names a missing sound: a line for each
        # of those, told in the rows' order or as each comes.
        jobs = min(8, out["affinity"])
        src = _fresh(os.path.join(base, "rows"))
        _mono_wav(os.path.join(src, "t.wav"), bytes(2 * 44100 // 20), 44100)  # a rate Load WAV keeps
        with open(os.path.join(src, "m.csv"), "w") as f:
            f.write("title,quote,wav,output\n")
            for i in range(ORDER_ROWS):
                f.write(f"T{i},q,{'t.wav' if i % 2 == 0 else 'none.wav'},p{i}.pzl\n")
        dest = os.path.join(base, "made")
        # "again" is the floor a second time: how far two runs of one program differ here.
        order = {"ordered": [], "as_finished": [], "again": []}
        lines = {}
        for i in range(order_reps + 1):
            modes = list(order)[i % 3:] + list(order)[:i % 3]
            for mode in (modes if i % 2 == 0 else modes[::-1]):
                _fresh(dest)
                t, err = _timed([cli if mode == "ordered" else before, "make", "--from", os.path.join(src, "m.csv"),
                                 "-o", dest, "-j", str(jobs)], ok=(1,))
                if i > 0:  # the first round warms the page cache
                    order[mode].append(t)
                lines[mode] = err.splitlines()
        def rows_told(told):
            return [int(re.search(r"\.csv:(\d+):", l).group(1)) for l in told[:-1]]

        got = rows_told(lines["ordered"])
        out["order"] = {"times": order, "rows": ORDER_ROWS, "jobs": jobs,
                        "in_order": len(got) == ORDER_ROWS // 2 and got == sorted(got),
                        "as_finished_in_order": rows_told(lines["as_finished"]) == got}
        shutil.rmtree(src)
        shutil.rmtree(dest)

        # convert -j 8 over recordings of 30 s to 5 min, in a shuffled order.
        src = _fresh(os.path.join(base, "rec"))
        seconds = [30 + k * 270 / (LONGEST_FILES - 1) for k in range(LONGEST_FILES)]
        random.Random(29).shuffle(seconds)
        longest = os.path.join(base, "longest.wav")
        subprocess.run(["sox", "-n", "-r", str(RATE), "-c", "1", "-b", "16", longest, "synth", str(max(seconds)),
                        "sine", "440", "pinknoise", "vol", "0.3"], check=True, capture_output=True)
        with open(longest, "rb") as f:
            raw = f.read()
        pcm = raw[raw.index(b"data") + 8:]
        files = []
        for k, s in enumerate(seconds):
            files.append(os.path.join(src, f"r{k:02d}.wav"))
            _mono_wav(files[-1], pcm[:int(s * RATE) * 2])
        os.unlink(longest)
        dest = os.path.join(base, "conv")
        split = _lpt(seconds, LONGEST_JOBS)
        times = {"j1": [], "j8": [], "ceiling": []}
        for i in range(reps + 1):
            for mode in (list(times) if i % 2 == 0 else list(times)[::-1]):
                _fresh(dest)
                if mode == "ceiling":
                    t = _timed_together([[cli, "convert", "-j", "1", "-o", dest] + [files[k] for k in part]
                                         for part in split])
                else:
                    t = _timed([cli, "convert", "-j", mode[1:], "-o", dest] + files)[0]
                if i > 0:
                    times[mode].append(t)
        out["longest"] = {"times": times, "files": LONGEST_FILES, "jobs": LONGEST_JOBS, "seconds": sum(seconds),
                          "bytes": sum(os.path.getsize(f) for f in files)}
    finally:
        shutil.rmtree(base, ignore_errors=True)
    return out


def batches_report(L, misses, b, ms, verdict):
    med = statistics.median
    L.append("## Batches: lines in input order, the longest first")
    L.append("")
    o = b["order"]
    L.append(f"A batch tells its lines (errors, loudness figures) in input order whichever worker finishes "
             f"first, and convert hands its largest files out first. Measured {b['when']} on {b['fs']}, load "
             f"average {b['load']:.2f} at the start, {b['affinity']} processors in the affinity mask; the median "
             f"of {len(o['times']['ordered'])} rounds (the first row) or {b['reps']} (the second) after one "
             f"untimed, the modes in turn (their order changed every round); the first row shows each mode's "
             f"best round, and its ratio is the median of each round's own, whose runs ran back to back; the "
             f"floor also runs twice a round, so that its ratio to itself shows how far two runs differ here. "
             f"The floor of the first row is the same program with the tally that told each line as its item "
             f"finished, as it did before (bench/brindlox-cli-as-finished); that of the second, the same "
             f"recordings split longest first into {b['longest']['jobs']} lists, one `convert -j 1` a list, all "
             f"at once.")
    L.append("")
    L.append("| what | time, ms | floor, ms | ratio | target | within target |")
    L.append("|---|---:|---:|---:|---|---|")
    # The best round of each: the least the machine's other load added.
    t, f = min(o["times"]["ordered"]), min(o["times"]["as_finished"])
    # Each round's runs back to back: their ratio leaves out what the machine's load did between rounds.
    r = med(a / b for a, b in zip(o["times"]["ordered"], o["times"]["as_finished"]))
    control = sorted(a / b for a, b in zip(o["times"].get("again", []), o["times"]["as_finished"]))
    noise = control[(3 * len(control)) // 4] if control else 1.0  # the upper quartile of the floor against itself
    ok = o["in_order"] and (r <= BATCH_TARGETS["order"] or r <= noise)
    if not ok:
        misses.append(("make --from, lines in input order", f"{o['rows']} rows", r))
    spread = (f"medians: ordered {ms(med(o['times']['ordered']))}, as finished "
              f"{ms(med(o['times']['as_finished']))}")
    if control:
        spread += (f"; the floor against itself, run by run: median {med(control):.3f}, quartiles "
                   f"{control[len(control) // 4]:.3f}–{noise:.3f}")
    L.append(f"| make --from -j {o['jobs']}, {o['rows']:,} rows, every other one an error line, told in the rows' "
             f"order ({'checked' if o['in_order'] else '**not**'} in order; {spread}) | {ms(t)} | {ms(f)} (told as "
             f"each finished{'' if not o['as_finished_in_order'] else ', which happened to be in order too'}) | "
             f"{r:.3f} | at most {BATCH_TARGETS['order']}x, or within the floor's own upper quartile against itself | "
             f"{verdict(ok)} |")
    g = b["longest"]
    j1, j8, ceil = med(g["times"]["j1"]), med(g["times"]["j8"]), med(g["times"]["ceiling"])
    share = (j1 / j8) / (j1 / ceil)
    judged = b["affinity"] >= g["jobs"]
    ok = share >= BATCH_TARGETS["longest"]
    if judged and not ok:
        misses.append((f"convert -j {g['jobs']} against the longest-first ceiling", f"{g['files']} recordings", share))
    L.append(f"| convert -j {g['jobs']}, {g['files']} recordings of 30 s to 5 min ({g['seconds'] / 60:.0f} min, "
             f"{g['bytes'] / 2**20:.0f} MiB of 48 kHz mono, in a shuffled order): {j1 / j8:.2f}x faster than -j 1 "
             f"({ms(j1)} ms), the ceiling {j1 / ceil:.2f}x | {ms(j8)} | {ms(ceil)} (the longest-first split) | "
             f"{share:.2f} of the ceiling | at least {BATCH_TARGETS['longest']} of it with {g['jobs']} processors in "
             f"the affinity mask ({b['affinity']} here) | {verdict(ok) if judged else '—'} |")
    L.append("")


def replace_batch_section(path, b, ms, verdict):
    """Puts a new batch section into the report at path."""
    misses, lines = [], []
    batches_report(lines, misses, b, ms, verdict)
    replace_section(path, "## Batches: lines in input order, the longest first", lines, misses,
                    "Measured alone by `python3 bench/report.py BUILD --batch-only`; the other sections are from "
                    "the run above.",
                    lambda l: l.startswith(("- make --from, lines in input order", "- convert -j 8 against the longest-first")))
