#!/usr/bin/env python3
"""Runs every benchmark of bench/ and writes docs/performance.md.

    bench/report.py BUILD_DIR [--out FILE] [--repetitions N] [--runs N]

BUILD_DIR is a build configured with -DBRINDLOX_BENCH=ON.  The sounds are made in a
fresh folder under $BENCH_TMPDIR (default /tmp) and removed at the end.
"""
import argparse
import json
import os
import platform
import re
import resource
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

from batches import batches, batches_report, replace_batch_section
from makerows import make_rows, replace_make_rows_section
from sections import replace_section

SIZES_MIB = [1, 16, 256]
WINDOW_NAME = "Brindlox / WAV Extractor"
BARE_NAME = "Bare Qt Window"
TARGETS = {"io": 1.15, "largest": 1.5, "startup": 1.5, "play_ms": 30.0, "slack_mib": 8}


def run(cmd, env=None, check=True):
    res = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if check and res.returncode != 0:
        sys.stderr.write(res.stderr)
        raise SystemExit(f"{' '.join(cmd)} failed with {res.returncode}")
    return res


def machine(tmp):
    cpu = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    fs = run(["findmnt", "-n", "-o", "FSTYPE,SOURCE,OPTIONS", "-T", tmp], check=False).stdout.strip()
    mem = 0
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                mem = int(line.split()[1]) // 1024
    return {
        "nproc": os.cpu_count(),
        "affinity": len(processors()),
        "cpu": cpu,
        "mem_mib": mem,
        "kernel": platform.release(),
        "fs": fs,
        "tmp": tmp,
    }


# ------------------------------------------------------------------ file benchmarks

def file_benchmarks(bench, tmp, reps):
    out = os.path.join(tmp, "io.json")
    run([bench, "--data", tmp, "--benchmark_format=console", f"--benchmark_out={out}",
         "--benchmark_out_format=json", f"--benchmark_repetitions={reps}",
         "--benchmark_enable_random_interleaving=true", "--benchmark_min_time=0.5",
         "--benchmark_report_aggregates_only=true"])
    with open(out) as f:
        data = json.load(f)
    medians = {}
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            raise SystemExit(f"{b['name']}: {b.get('error_message')}")
        if b.get("aggregate_name") != "median":
            continue
        name = b["run_name"].removesuffix("/real_time")
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        medians[name] = b["real_time"] * scale  # milliseconds
    return medians, data.get("context", {})


# ------------------------------------------------------------------ the largest WAV file

def largest_load(bench, tmp, runs):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", SDL_AUDIODRIVER="dummy")
    return child_json([bench, "--largest", tmp, str(runs)], env)


# ------------------------------------------------------------------ memory and playback

def child_json(cmd, env):
    res = run(cmd, env=env, check=False)
    lines = [l for l in res.stdout.splitlines() if l.startswith("{")]
    if res.returncode != 0 or not lines:
        sys.stderr.write(res.stdout + res.stderr)
        raise SystemExit(f"{' '.join(cmd)} failed with {res.returncode}")
    return json.loads(lines[-1])


def peak_memory(bench, tmp):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", SDL_AUDIODRIVER="dummy")
    return [child_json([bench, "--rss", tmp, str(n)], env) for n in SIZES_MIB]


def play_latency(bench, tmp, runs):
    """Real time (the disk driver's default delay, one buffer) and with a 1 ms delay."""
    rec = os.path.join(tmp, "played.raw")
    out = {}
    for mode, delay in (("real", None), ("fine", "1")):
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=rec)
        env.pop("SDL_DISKAUDIODELAY", None)
        if delay:
            env["SDL_DISKAUDIODELAY"] = delay
        out[mode] = {
            "program": [child_json([bench, "--play", tmp, str(n), str(runs)], env) for n in SIZES_MIB],
            "floor": child_json([bench, "--play-floor", str(runs)], env),
        }
        os.unlink(rec)
    return out


# ------------------------------------------------------------------ start-up under Xvfb

def start_xvfb():
    r, w = os.pipe()
    # -noreset: without it the server resets whenever its last client leaves, as
    # between two runs, and refuses a program that connects meanwhile.
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                             "-noreset"],
                            pass_fds=[w], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    num = b""
    while not num.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            raise SystemExit("Xvfb did not start")
        num += chunk
    os.close(r)
    return proc, ":" + num.decode().strip()


def startup(build, tmp, runs):
    waiter = os.path.join(build, "bench", "startwait")
    programs = {
        "brindlox": (WINDOW_NAME, os.path.join(build, "brindlox")),
        "bare_qt": (BARE_NAME, os.path.join(build, "bench", "bare_qt")),
        "bare_qt --text": (BARE_NAME, os.path.join(build, "bench", "bare_qt") + " --text"),
        "bare_qt --same": (BARE_NAME, os.path.join(build, "bench", "bare_qt") + " --same"),
    }
    xvfb, display = start_xvfb()
    runtime = os.path.join(tmp, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=runtime, SDL_AUDIODRIVER="dummy",
               QT_QPA_PLATFORM="xcb")
    results = {k: [] for k in programs}
    server = [xvfb]

    def one(name, path):
        # On a shared machine the X server may be ended or refuse us: then the run
        # again on a new one.
        for attempt in range(4):
            try:
                return child_json([waiter, name] + path.split(), env)
            except SystemExit:
                if attempt == 3:
                    raise
                server[0].send_signal(signal.SIGTERM)
                server[0].wait()
                server[0], env["DISPLAY"] = start_xvfb()
                print(f"no answer from the X server; the run again on {env['DISPLAY']}", flush=True)

    try:
        # One run of each first, untimed, so both start from the same warm caches.
        for name, path in programs.values():
            one(name, path)
        for i in range(runs):
            order = list(programs) if i % 2 == 0 else list(reversed(programs))
            for key in order:
                name, path = programs[key]
                results[key].append(one(name, path))
    finally:
        server[0].send_signal(signal.SIGTERM)
        server[0].wait()
    return results


# ------------------------------------------------------------------ the companion

CLI_TARGETS = {"info": 2.0, "extract": 1.3, "speedup": 4.0, "slack_mib": 16, "startup": None}
CONVERT_TARGETS = {"sox": 1.0, "speedup": 5.0, "peak_mib": 64, "loudness": 1.6}
LOUDNESS_ROUNDS = 7
XOR = bytes(i ^ 0xB3 for i in range(256))


def wav_header(data_bytes, rate=44100, channels=2):
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * 2, channels * 2, 16)
    return (b"RIFF" + struct.pack("<I", 36 + data_bytes) + b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt +
            b"data" + struct.pack("<I", data_bytes))


def make_puzzles(folder, count, sound_bytes):
    """count puzzles whose sounds are WAV images of sound_bytes bytes; their paths."""
    os.makedirs(folder, exist_ok=True)
    block = os.urandom(1 << 20)
    piece = (block * (1 + min(sound_bytes, 64 << 20) // len(block)))[:min(sound_bytes, 64 << 20)]
    head = wav_header(sound_bytes - 44)
    paths = []
    for i in range(count):
        path = os.path.join(folder, f"p{i:05d}.pzl")
        text = b"ZORV" + f"Puzzle {i}".encode() + b"\0" + b"A QUOTE FOR THE BENCH" + b"\0"
        with open(path, "wb") as f:
            f.write(text.translate(XOR))
            f.write((head + piece[:sound_bytes - 44] if sound_bytes <= len(piece) else head).translate(XOR))
            left = sound_bytes - 44 if sound_bytes > len(piece) else 0
            while left > 0:
                n = min(left, len(piece))
                f.write(piece[:n].translate(XOR))
                left -= n
        paths.append(path)
    return paths


def timed(cmd, ok=(0,)):
    t0 = time.perf_counter()
    res = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    t = time.perf_counter() - t0
    if res.returncode not in ok:
        sys.stderr.write(res.stderr[-2000:])
        raise SystemExit(f"{cmd[0]} {cmd[1] if len(cmd) > 1 else ''} failed with {res.returncode}")
    return t * 1e3


def timed_cpu(cmd):
    """Wall and processor time (user and system, all threads) of cmd, in ms."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    wall = timed(cmd)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime) * 1e3
    return wall, cpu


def speechlike_wav(path, seconds, rate=48000):
    """Stereo 24-bit speech-like sound: syllables of noise at a low level, with 2 ms bursts of 2.5 kHz
    near full scale twice a second (peaks some 25 dB over the loudness), so that --loudness -16
    needs the limiter."""
    import math
    import random
    rnd = random.Random(12345)
    second = bytearray()
    low = 0.0
    for i in range(rate):
        low += 0.2 * (rnd.random() - 0.5 - low)
        t = i / rate
        v = 0.4 * low * max(0.0, math.sin(2 * math.pi * 3 * t)) ** 2
        burst = t % 0.5
        if burst < 0.002:
            v += 0.95 * math.sin(math.pi * burst / 0.002) * math.sin(2 * math.pi * 2500 * t)
        sample = struct.pack("<i", int(v * 8388607))[:3]
        second += sample + sample
    data = bytes(second) * seconds
    fmt = struct.pack("<HHIIHH", 1, 2, rate, rate * 6, 6, 24)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVEfmt " +
                struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data)


def timed_together(cmds):
    """Wall time of the commands run at once, in ms."""
    t0 = time.perf_counter()
    procs = [subprocess.Popen(c, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for c in cmds]
    codes = [p.wait() for p in procs]
    t = time.perf_counter() - t0
    if any(codes):
        raise SystemExit(f"{cmds[0][0]} failed with {codes}")
    return t * 1e3


def peak_rss_kib(cmd):
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if proc.returncode != 0:
        raise SystemExit(f"{' '.join(cmd)} failed with {proc.returncode}: {err}")
    return usage.ru_maxrss


def own_peak_kib(build, cmd):
    """The command's own peak resident size, through bench/peak_rss: a child of this
    process would count this process's memory too, until its exec."""
    with tempfile.NamedTemporaryFile(prefix="brindlox-peak-") as f:
        res = subprocess.run([os.path.join(build, "bench", "peak_rss"), f.name] + cmd, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True)
        if res.returncode != 0:
            raise SystemExit(f"{' '.join(cmd)} failed with {res.returncode}: {res.stderr[-2000:]}")
        return int(open(f.name).read())


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def companion(build, tmp, reps, runs):
    cli = os.path.join(build, "brindlox-cli")
    floor = os.path.join(build, "bench", "cli_floor")
    hello = os.path.join(build, "bench", "hello")
    base = os.path.join(tmp, "cli")
    out = {"reps": reps, "runs": runs, "when": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
           "load": os.getloadavg()[0]}

    small = make_puzzles(os.path.join(base, "small"), 10000, 16384)
    t_info, t_head = [], []
    timed([cli, "info", "--json"] + small)  # warm the page cache for both
    for i in range(reps):
        pair = [("info", [cli, "info", "--json"] + small), ("head", [floor, "head"] + small)]
        for name, cmd in (pair if i % 2 == 0 else pair[::-1]):
            (t_info if name == "info" else t_head).append(timed(cmd))
    shutil.rmtree(os.path.join(base, "small"))
    out["info"] = {"files": len(small), "sound_bytes": 16384, "cli_ms": t_info, "floor_ms": t_head}

    mib = make_puzzles(os.path.join(base, "mib"), 1000, 1 << 20)
    dest = os.path.join(base, "out")
    times = {"floor_1k": [], "floor_1m": [], "floor_1k_x8": [], "j1": [], "j8": []}
    for i in range(reps):
        order = list(times) if i % 2 == 0 else list(times)[::-1]
        for mode in order:
            fresh(dest)
            if mode == "floor_1k_x8":
                times[mode].append(timed_together([[floor, "extract", "1024", dest] + mib[k::8] for k in range(8)]))
                continue
            cmd = ([floor, "extract", "1024" if mode == "floor_1k" else str(1 << 20), dest] + mib
                   if mode.startswith("floor") else [cli, "extract", "-j", mode[1:], "-o", dest] + mib)
            times[mode].append(timed(cmd))
    shutil.rmtree(os.path.join(base, "mib"))
    out["extract"] = {"files": len(mib), "sound_bytes": 1 << 20, "ms": times}

    giga = make_puzzles(os.path.join(base, "giga"), 1, 1 << 30)
    fresh(dest)
    out["memory"] = {"sound_bytes": 1 << 30, "peak_kib": peak_rss_kib([cli, "extract", "-j", "1", "-o", dest] + giga)}
    shutil.rmtree(os.path.join(base, "giga"))
    shutil.rmtree(dest)

    t_cli, t_hello = [], []
    timed([cli, "--version"])
    timed([hello])
    for i in range(runs):
        pair = [(t_cli, [cli, "--version"]), (t_hello, [hello])]
        for into, cmd in (pair if i % 2 == 0 else pair[::-1]):
            into.append(timed(cmd))
    out["startup"] = {"cli_ms": t_cli, "hello_ms": t_hello}
    out["cpus"] = processors()
    out["scale"] = companion_scale(build, reps)
    return out


def companion_report(L, misses, c):
    med = statistics.median
    L.append("## The command-line companion")
    L.append("")
    L.append(f"brindlox-cli against floors run on the same files in the same run, warm page cache; each time is "
             f"a whole process, from exec to exit, the median of {c['reps']} runs taken in turn (the order "
             f"reversed every other round). The floors (bench/cli_floor.cpp) are the plainest programs doing the "
             f"same work: reading the first 4 KiB of each file; reading each file whole, XORing it and saving it "
             f"as a safe save does (a temporary file beside the target, fsync, rename). As for the window's "
             f"loads and saves above, the extract floor that sets the target moves the bytes in 1024-byte calls, "
             f"the piece every transfer of the format is made in; the one with 1 MiB calls shows what that piece "
             f"costs. Measured {c.get('when', 'in this run')}, load average {c.get('load', 0):.2f} at the start.")
    L.append("")
    L.append("| what | brindlox-cli, ms | floor, ms | ratio | target | within target |")
    L.append("|---|---:|---:|---:|---|---|")
    i = c["info"]
    r_info = med(i["cli_ms"]) / med(i["floor_ms"])
    ok = r_info <= CLI_TARGETS["info"]
    if not ok:
        misses.append(("info", f"{i['files']} puzzles", r_info))
    L.append(f"| info --json, {i['files']} puzzles of {i['sound_bytes'] >> 10} KiB | {ms(med(i['cli_ms']))} | "
             f"{ms(med(i['floor_ms']))} (first 4 KiB of each) | {r_info:.2f} | at most {CLI_TARGETS['info']}x | "
             f"{verdict(ok)} |")
    e = c["extract"]
    f1k, f1m, f8, j1, j8 = (med(e["ms"][k]) for k in ("floor_1k", "floor_1m", "floor_1k_x8", "j1", "j8"))
    r1 = j1 / f1k
    ok = r1 <= CLI_TARGETS["extract"]
    if not ok:
        misses.append(("extract -j 1", f"{e['files']} puzzles", r1))
    L.append(f"| extract -j 1, {e['files']} puzzles of {e['sound_bytes'] >> 20} MiB | {ms(j1)} | {ms(f1k)} (read, "
             f"XOR, safe save, 1 KiB calls); {ms(f1m)} (1 MiB calls) | {r1:.2f}; {j1 / f1m:.2f} | at most "
             f"{CLI_TARGETS['extract']}x the 1 KiB floor | {verdict(ok)} |")
    speed = j1 / j8
    procs = len(c["cpus"]) if "cpus" in c else len(processors())  # the affinity mask, not the machine
    judged = procs >= 8
    ok = speed >= CLI_TARGETS["speedup"]
    if judged and not ok:
        misses.append(("extract -j 8 speed-up", f"{e['files']} puzzles", speed))
    L.append(f"| extract -j 8, the same | {ms(j8)} | {ms(j1)} (-j 1); {ms(f8)} (eight 1 KiB floors at once, "
             f"{f1k / f8:.2f}x faster than one) | {speed:.2f}x faster | at least {CLI_TARGETS['speedup']}x faster "
             f"with 8 processors ({procs} in this process's affinity mask) | {verdict(ok) if judged else '—'} |")
    m = c["memory"]
    peak = m["peak_kib"] / 1024
    sound = m["sound_bytes"] / 2**20
    ok = peak <= sound + CLI_TARGETS["slack_mib"]
    if not ok:
        misses.append(("extract peak memory", "1 GiB", peak - sound))
    L.append(f"| extract -j 1, one puzzle of {sound:.0f} MiB: peak resident MiB | {peak:.1f} | {sound:.0f} (the "
             f"sound) | +{peak - sound:.1f} MiB | at most +{CLI_TARGETS['slack_mib']} MiB | {verdict(ok)} |")
    s = c["startup"]
    r_start = med(s["cli_ms"]) / med(s["hello_ms"])
    L.append(f"| --version, start to exit ({len(s['cli_ms'])} runs) | {ms(med(s['cli_ms']))} | "
             f"{ms(med(s['hello_ms']))} (C++ hello-world, same build) | {r_start:.2f} | none set | — |")
    L.append("")
    L.append(f"Extract times per file: 1 KiB floor {f1k / e['files']:.2f} ms, 1 MiB floor {f1m / e['files']:.2f} ms, "
             f"-j 1 {j1 / e['files']:.2f} ms, -j 8 {j8 / e['files']:.2f} ms; the safe save's fsync of each file is "
             f"most of it. Peak memory is the process's maximum resident size (getrusage), so it includes the "
             f"program itself.")
    L.append("")
    if "scale" in c:
        scale_report(L, misses, c["scale"])


# ------------------------------------------------------------------ the companion at scale

SCALE_TARGETS = {"info": 1.3, "info_folder": 1.15, "extract_64": 1.1, "scaling": 0.8, "manifest_mib": 64}


def processors():
    """The processors this process may run on (its affinity mask), which -j's default follows."""
    return sorted(os.sched_getaffinity(0))


def make_tiny_puzzles(folder, count, sound_bytes=512):
    """count small puzzles, fast: one image written under count names."""
    os.makedirs(folder, exist_ok=True)
    body = (b"ZORV" + b"T\0" + b"Q\0" + wav_header(sound_bytes - 44) + bytes(sound_bytes - 44)).translate(XOR)
    for i in range(count):
        fd = os.open(os.path.join(folder, f"p{i:07d}.pzl"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        os.write(fd, body)
        os.close(fd)
    return folder


def vm_hwm_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def private_kib(pid):
    """What a process holds of its own now: its resident pages less those it shares with its parent."""
    total = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith(("Private_Clean:", "Private_Dirty:")):
                    total += int(line.split()[1])
    except OSError:
        pass
    return total


def run_sampled(cmd, cwd=None):
    """Runs cmd; its wall time in ms, its own peak resident KiB, and the largest peak resident KiB
    and the largest private KiB of its children, sampled from /proc every 10 ms (VmHWM only grows,
    so its last sample is the peak; a worker's resident pages include those it shares with the
    parent it was forked from, its private ones are its own)."""
    # Its errors go to a file: a pipe read only at the end would stop a run that
    # reports more than the pipe holds.
    errors = tempfile.TemporaryFile()
    t0 = time.perf_counter()
    proc = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=errors)
    parent = child = private = 0
    while proc.poll() is None:
        parent = max(parent, vm_hwm_kib(proc.pid))
        try:
            with open(f"/proc/{proc.pid}/task/{proc.pid}/children") as f:
                kids = f.read().split()
        except OSError:
            kids = []
        for k in kids:
            child = max(child, vm_hwm_kib(k))
            private = max(private, private_kib(k))
        time.sleep(0.01)
    t = (time.perf_counter() - t0) * 1e3
    errors.seek(0)
    err = errors.read().decode(errors="replace")
    errors.close()
    if proc.returncode != 0:
        raise SystemExit(f"{' '.join(cmd[:3])} failed with {proc.returncode}: {err[-2000:]}")
    return t, parent, child, private


def xargs_timed(cmd, listing, cwd):
    """Wall time in ms of cmd over the names in listing, as xargs splits them, and the largest
    peak resident KiB of the processes it ran."""
    t0 = time.perf_counter()
    proc = subprocess.Popen(["xargs", "-0", "-s", "1000000"] + cmd, cwd=cwd, stdin=subprocess.PIPE,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    proc.stdin.write(listing)
    proc.stdin.close()
    _, status, usage = os.wait4(proc.pid, 0)
    t = (time.perf_counter() - t0) * 1e3
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"xargs {cmd[0]} failed")
    return t, usage.ru_maxrss


def syscalls_per_file(cmd, files, cwd):
    """System calls of cmd per file, counted by strace -c -f, or None without strace."""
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
    return total / files


def manifest_scale(cli, base, count):
    """make --from over a manifest of count rows on tmpfs, each row a puzzle of a 0.5 KiB sound: its time
    and the peaks run_sampled reads."""
    with open("/proc/meminfo") as f:
        avail = next(int(l.split()[1]) for l in f if l.startswith("MemAvailable:")) * 1024
    # Each puzzle takes a page of tmpfs and an inode.
    if avail < count * 4096 * 3:
        return {"count": count, "skipped": f"{avail >> 20} MiB available"}
    inodes = os.statvfs(base).f_favail
    if inodes < count + 10000:
        return {"count": count, "skipped": f"{inodes:,} inodes free on {base}"}
    folder = os.path.join(base, "manifest")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "s.wav"), "wb") as f:
        f.write(wav_header(468) + bytes(468))
    manifest = os.path.join(folder, "m.csv")
    with open(manifest, "w") as f:
        f.write("title,quote,wav,output\n")
        for i in range(count):
            f.write(f"Row {i},A quote of its own,s.wav,p{i:07d}.pzl\n")
    dest = os.path.join(base, "made")
    fresh(dest)
    t, parent, worker, private = run_sampled([cli, "make", "--from", manifest, "-o", dest])
    made = sum(1 for _ in os.scandir(dest))
    out = {"count": count, "bytes": os.path.getsize(manifest), "ms": t, "parent_kib": parent,
           "worker_kib": worker, "private_kib": private, "made": made}
    shutil.rmtree(dest)
    shutil.rmtree(folder)
    return out


def companion_scale(build, reps):
    """info and extract on tmpfs at 100,000 and 1,000,000 puzzles, 64 MiB puzzles against the floor,
    and -j N against -j 1 for N up to the processors of the affinity mask."""
    cli = os.path.join(build, "brindlox-cli")
    floor = os.path.join(build, "bench", "cli_floor")
    shm = "/dev/shm"
    cpus = processors()
    out = {"cpus": cpus, "load": os.getloadavg()[0], "reps": reps,
           "when": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), "rows": []}
    base = tempfile.mkdtemp(prefix="brindlox-scale-", dir=shm)
    try:
        for count in (100_000, 1_000_000):
            with open("/proc/meminfo") as f:
                avail = next(int(l.split()[1]) for l in f if l.startswith("MemAvailable:")) * 1024
            # Each small file takes a page of tmpfs, in and out, and an inode each.
            if avail < count * 4096 * 3:
                out["rows"].append({"count": count, "skipped": f"{avail >> 20} MiB available"})
                continue
            inodes = os.statvfs(shm).f_favail
            if inodes < 2 * count + 10000:
                out["rows"].append({"count": count, "skipped": f"{inodes:,} inodes free on {shm}"})
                continue
            print(f"  {count} puzzles...", flush=True)
            t0 = time.perf_counter()
            folder = make_tiny_puzzles(os.path.join(base, "in"), count)
            made_s = time.perf_counter() - t0
            names = sorted(os.listdir(folder))
            listing = b"\0".join(n.encode() for n in names) + b"\0"
            xargs_timed([cli, "info", "--json"], listing, folder)  # warm
            info, head = [], []
            # Runs of a second or a few: more of them, since this machine's speed
            # drifts by a tenth from minute to minute.
            info_reps = max(reps, 7 if count < 1_000_000 else 5)
            for i in range(info_reps):
                pair = [("info", [cli, "info", "--json"]), ("head", [floor, "head"])]
                for name, cmd in (pair if i % 2 == 0 else pair[::-1]):
                    (info if name == "info" else head).append(xargs_timed(cmd, listing, folder)[0])
            # The folder itself as the argument, against opening each entry by name
            # against the folder's descriptor.
            by_folder = {"info": [cli, "info", "--json", folder], "floor": [floor, "headat", folder]}
            timed(by_folder["info"])  # warm
            folder_ms = {"info": [], "floor": []}
            for i in range(info_reps):
                for name in (list(by_folder) if i % 2 == 0 else list(by_folder)[::-1]):
                    folder_ms[name].append(timed(by_folder[name]))
            # One process's peak, over as many names as xargs gives one.
            info_rss = run_sampled([cli, "info", "--json"] + names[:50000], cwd=folder)[1]
            sample = names[:10000]
            calls_info = syscalls_per_file([cli, "info", "--json"] + sample, len(sample), folder)
            calls_head = syscalls_per_file([floor, "head"] + sample, len(sample), folder)
            dest = os.path.join(base, "out")
            extract = []
            for _ in range(1 if count >= 1_000_000 else reps):
                fresh(dest)
                extract.append(run_sampled([cli, "extract", "-o", dest, folder]))
            shutil.rmtree(dest)
            shutil.rmtree(folder)
            out["rows"].append({"count": count, "made_s": made_s, "info_ms": info, "head_ms": head, "info_reps": info_reps,
                                "folder_ms": folder_ms,
                                "info_rss_kib": info_rss, "calls_info": calls_info, "calls_head": calls_head,
                                "extract": extract})

        print("  make --from, 1,000,000 rows...", flush=True)
        out["manifest"] = manifest_scale(cli, base, 1_000_000)

        print("  64 MiB puzzles...", flush=True)
        big = make_puzzles(os.path.join(base, "big"), 4, 64 << 20)
        dest = os.path.join(base, "out")
        times = {"floor": [], "j1": []}
        faults = {}
        for i in range(reps):
            for mode in (list(times) if i % 2 == 0 else list(times)[::-1]):
                fresh(dest)
                cmd = [floor, "extract", "1024", dest] + big if mode == "floor" else \
                    [cli, "extract", "-j", "1", "-o", dest] + big
                t0 = time.perf_counter()
                proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                _, status, usage = os.wait4(proc.pid, 0)
                times[mode].append((time.perf_counter() - t0) * 1e3)
                faults[mode] = usage.ru_minflt
        out["big"] = {"files": len(big), "ms": times, "faults": faults}
        shutil.rmtree(os.path.join(base, "big"))

        print("  -j N against -j 1...", flush=True)
        mib = make_puzzles(os.path.join(base, "mib"), 64 * len(cpus), 1 << 20)
        ns = sorted({n for n in (1, 2, 4, 8, len(cpus)) if n <= len(cpus)})
        scaling = {n: [] for n in ns}
        # The machine's own ceiling: n 1 KiB floors at once, each on its share.
        floors = {n: [] for n in ns}
        for i in range(reps):
            for n in (ns if i % 2 == 0 else ns[::-1]):
                fresh(dest)
                scaling[n].append(timed([cli, "extract", "-j", str(n), "-o", dest] + mib))
                fresh(dest)
                floors[n].append(timed_together([[floor, "extract", "1024", dest] + mib[k::n] for k in range(n)]))
        out["scaling"] = {"files": len(mib), "ms": {str(n): v for n, v in scaling.items()},
                          "floor_ms": {str(n): v for n, v in floors.items()}}
        shutil.rmtree(os.path.join(base, "mib"))
    finally:
        shutil.rmtree(base, ignore_errors=True)
    return out


def manifest_report(L, misses, m, jobs):
    n = f"{m['count']:,}"
    if "skipped" in m:
        L.append(f"| make --from, {n} rows | not run: {m['skipped']} | | | | — |")
        return
    parent, worker, private = m["parent_kib"] / 1024, m["worker_kib"] / 1024, m["private_kib"] / 1024
    peak = max(parent, worker)
    ok = peak <= SCALE_TARGETS["manifest_mib"] and m["made"] == m["count"]
    if not ok:
        misses.append(("make --from peak memory", f"{n} rows", peak))
    L.append(f"| make --from (-j {jobs}), a manifest of {n} rows ({m['bytes'] / 1e6:.0f} MB; {m['made']:,} puzzles "
             f"made): peak resident MiB of the parent; of a worker (of which its own); time | {parent:.1f}; "
             f"{worker:.1f} ({private:.1f}); {ms(m['ms'])} ms ({m['ms'] * 1e3 / m['count']:.1f} µs a row) | | | "
             f"at most {SCALE_TARGETS['manifest_mib']} MiB | {verdict(ok)} |")


def scale_report(L, misses, c):
    med = statistics.median
    L.append("### Ten million puzzles: the companion at scale")
    L.append("")
    cpus = c["cpus"]
    L.append(f"On tmpfs (/dev/shm), so that the disk is out of it: the puzzles are made by the bench and removed "
             f"after. This process may run on {len(cpus)} processors (sched_getaffinity: {cpus}); -j's "
             f"default is that many, and the speed-up targets follow from it. Measured {c['when']}, load average "
             f"{c['load']:.2f} at the start; the median of {c['reps']} runs (one for the million-puzzle extract).")
    L.append("")
    L.append("| what | brindlox-cli | floor | ratio | target | within target |")
    L.append("|---|---:|---:|---:|---|---|")
    for r in c["rows"]:
        n = f"{r['count']:,}"
        if "skipped" in r:
            L.append(f"| {n} puzzles | not run: {r['skipped']} | | | | — |")
            continue
        ri = med(r["info_ms"]) / med(r["head_ms"])
        ok = ri <= SCALE_TARGETS["info"]
        if not ok:
            misses.append(("info --json", f"{n} puzzles on tmpfs", ri))
        runs = f"the median of {r['info_reps']} runs; " if "info_reps" in r else ""
        L.append(f"| info --json, {n} puzzles of 0.5 KiB (through xargs; {runs}one process over 50,000 of them: peak "
                 f"resident {r['info_rss_kib'] / 1024:.1f} MiB) | {ms(med(r['info_ms']))} ms | {ms(med(r['head_ms']))} ms (first 4 KiB of each) | "
                 f"{ri:.2f} | at most {SCALE_TARGETS['info']}x | {verdict(ok)} |")
        if "folder_ms" in r:
            fi, ff = med(r["folder_ms"]["info"]), med(r["folder_ms"]["floor"])
            ok = fi / ff <= SCALE_TARGETS["info_folder"]
            if not ok:
                misses.append(("info --json FOLDER", f"{n} puzzles on tmpfs", fi / ff))
            L.append(f"| info --json FOLDER, the same {n} puzzles (the folder as the argument; {runs}the runs "
                     f"spread {ms(min(r['folder_ms']['info']))} to {ms(max(r['folder_ms']['info']))} ms) | "
                     f"{ms(fi)} ms | {ms(ff)} ms (each entry opened by name against the folder's descriptor, "
                     f"4 KiB read, closed) | {fi / ff:.2f} | at most {SCALE_TARGETS['info_folder']}x | {verdict(ok)} |")
        if r["calls_info"] is not None and r["calls_head"] is not None:
            L.append(f"| system calls a file, info --json (strace -c -f, 10,000 of them) | {r['calls_info']:.2f} | "
                     f"{r['calls_head']:.2f} | {r['calls_info'] / r['calls_head']:.2f} | none set | — |")
        t = med([e[0] for e in r["extract"]])
        parent = max(e[1] for e in r["extract"]) / 1024
        worker = max(e[2] for e in r["extract"]) / 1024
        private = max(e[3] for e in r["extract"]) / 1024
        L.append(f"| extract (-j {len(cpus)}), {n} puzzles: time; peak resident MiB of the parent; of a worker "
                 f"(of which its own) | {ms(t)} ms ({t * 1e3 / r['count']:.1f} µs a puzzle); {parent:.1f}; "
                 f"{worker:.1f} ({private:.1f}) | | | none set | — |")
    if "manifest" in c:
        manifest_report(L, misses, c["manifest"], len(cpus))
    b = c["big"]
    rb = med(b["ms"]["j1"]) / med(b["ms"]["floor"])
    ok = rb <= SCALE_TARGETS["extract_64"]
    if not ok:
        misses.append(("extract -j 1", f"{b['files']} puzzles of 64 MiB on tmpfs", rb))
    L.append(f"| extract -j 1, {b['files']} puzzles of 64 MiB (minor page faults: {b['faults']['j1']:,}) | "
             f"{ms(med(b['ms']['j1']))} ms | {ms(med(b['ms']['floor']))} ms (read, XOR, safe save, 1 KiB calls; "
             f"{b['faults']['floor']:,} faults) | {rb:.2f} | at most {SCALE_TARGETS['extract_64']}x | {verdict(ok)} |")
    sc = c["scaling"]
    one = med(sc["ms"]["1"])
    floors = sc.get("floor_ms", {})
    for n, v in sc["ms"].items():
        if n == "1":
            continue
        speed = one / med(v)
        want = SCALE_TARGETS["scaling"] * int(n)
        ok = speed >= want
        if not ok:
            misses.append((f"extract -j {n} speed-up", f"{sc['files']} puzzles of 1 MiB on tmpfs", speed))
        ceiling = (f"; {n} 1 KiB floors at once, {med(floors['1']) / med(floors[n]):.2f}x faster than one"
                   if n in floors and "1" in floors else "")
        L.append(f"| extract -j {n} against -j 1, {sc['files']} puzzles of 1 MiB | {ms(med(v))} ms | {ms(one)} ms "
                 f"(-j 1){ceiling} | {speed:.2f}x faster | at least {want:.1f}x | {verdict(ok)} |")
    L.append("")


def conversion(build, tmp, reps):
    """convert against sox one file at a time, -j 8 against -j 1 on tmpfs, and the peak memory
    of an hour of 48 kHz stereo."""
    cli = os.path.join(build, "brindlox-cli")
    base = fresh(os.path.join(tmp, "convert"))
    src = fresh(os.path.join(base, "in"))
    seconds, count = 30, 24
    first = os.path.join(src, "r00.wav")
    run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "24", first, "synth", str(seconds), "sine", "440",
         "pinknoise", "vol", "0.3"])
    for k in range(1, count):
        shutil.copy(first, os.path.join(src, f"r{k:02d}.wav"))
    files = sorted(os.path.join(src, f) for f in os.listdir(src))
    out = {"reps": reps, "files": count, "seconds": seconds, "when": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
           "load": os.getloadavg()[0], "affinity": len(os.sched_getaffinity(0))}
    dest = os.path.join(base, "out")

    def sox_each(into):
        return sum(timed(["sox", f, "-b", "16", os.path.join(into, os.path.basename(f)), "rate", "-v", "44100"])
                   for f in files)

    fresh(dest)
    timed([cli, "convert", "-j", "1", "-o", dest] + files)  # warm the page cache for both
    times = {"cli": [], "sox": []}
    for i in range(reps):
        for mode in (["cli", "sox"] if i % 2 == 0 else ["sox", "cli"]):
            fresh(dest)
            times[mode].append(timed([cli, "convert", "-j", "1", "-o", dest] + files) if mode == "cli"
                               else sox_each(dest))
    out["sox"] = times

    # --loudness against a plain convert of the same files, in turn; and where the limiter works.
    speech = fresh(os.path.join(base, "speech"))
    speechlike_wav(os.path.join(speech, "s00.wav"), seconds)
    for k in range(1, count):
        shutil.copy(os.path.join(speech, "s00.wav"), os.path.join(speech, f"s{k:02d}.wav"))
    speech_files = sorted(os.path.join(speech, f) for f in os.listdir(speech))
    # More rounds than the rows above, each a pair run back to back, so that the
    # ratio of each round shows how far the shared machine moved them.
    loud = {}
    for name, inputs in (("tone", files), ("limited", speech_files)):
        rounds = {"plain": [], "loudness": [], "load": [os.getloadavg()[0]]}
        for i in range(LOUDNESS_ROUNDS):
            for mode in (["plain", "loudness"] if i % 2 == 0 else ["loudness", "plain"]):
                fresh(dest)
                extra = ["--loudness", "-16"] if mode == "loudness" else []
                rounds[mode].append(timed_cpu([cli, "convert", "-q", "-j", "1", "-o", dest] + extra + inputs))
        rounds["load"].append(os.getloadavg()[0])
        loud[name] = rounds
    out["loudness"] = loud

    shm = "/dev/shm" if os.path.isdir("/dev/shm") else tmp
    fast = tempfile.mkdtemp(prefix="brindlox-bench-", dir=shm)
    try:
        # Twice the files, so that each of eight workers has six to do.
        fast_in = fresh(os.path.join(fast, "in"))
        for f in files:
            for copy in ("a", "b"):
                shutil.copy(f, os.path.join(fast_in, copy + os.path.basename(f)))
        fast_files = sorted(os.path.join(fast_in, f) for f in os.listdir(fast_in))
        fast_out = os.path.join(fast, "out")
        jobs = {"j1": [], "j8": []}
        for i in range(reps):
            for mode in (list(jobs) if i % 2 == 0 else list(jobs)[::-1]):
                fresh(fast_out)
                jobs[mode].append(timed([cli, "convert", "-j", mode[1:], "-o", fast_out] + fast_files))
        out["jobs"] = jobs
        out["jobs_files"] = len(fast_files)
        out["jobs_fs"] = run(["df", "--output=fstype", fast]).stdout.split()[-1]
    finally:
        shutil.rmtree(fast, ignore_errors=True)

    # An hour: the sound of one recording over and over behind a header of its own.
    with open(first, "rb") as f:
        raw = f.read()
    at = raw.index(b"data") + 8
    chunk = raw[at:at + seconds * 48000 * 2 * 3]
    hour = os.path.join(base, "hour.wav")
    repeat = 3600 // seconds
    size = len(chunk) * repeat
    fmt = struct.pack("<HHIIHH", 1, 2, 48000, 48000 * 6, 6, 24)
    with open(hour, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + size) + b"WAVEfmt " + struct.pack("<I", len(fmt)) +
                fmt + b"data" + struct.pack("<I", size))
        for _ in range(repeat):
            f.write(chunk)
    out["hour_bytes"] = os.path.getsize(hour)
    peaks = {}
    for name, extra in (("plain", []), ("loudness", ["--loudness", "-16"]), ("mono", ["--mono", "--rate", "22050"])):
        fresh(dest)
        t0 = time.perf_counter()
        peaks[name] = {"kib": own_peak_kib(build, [cli, "convert", "-j", "1", "-o", dest] + extra + [hour]),
                       "s": time.perf_counter() - t0}
    out["hour"] = peaks
    shutil.rmtree(base)
    return out


def conversion_report(L, misses, c):
    med = statistics.median
    L.append("## Conversion")
    L.append("")
    L.append(f"brindlox-cli convert against sox on the same files in the same run: {c['files']} recordings of "
             f"{c['seconds']} s, 48 kHz stereo 24-bit (a tone and pink noise), to 44100 Hz 16-bit. convert runs "
             f"once over all of them (-j 1, one process); sox runs once a file, `sox IN -b 16 OUT rate -v 44100` "
             f"(its very-high-quality resampler, and its own dither to 16 bits). Times are whole processes, warm "
             f"page cache, the median of {c['reps']} rounds taken in turn (the order reversed every other round); "
             f"convert's outputs go through the safe save (fsync, rename), sox's are plain writes. "
             f"Measured {c['when']}, load average {c['load']:.2f} at the start.")
    L.append("")
    L.append("| what | convert, ms | floor, ms | ratio | target | within target |")
    L.append("|---|---:|---:|---:|---|---|")
    cli, sox = med(c["sox"]["cli"]), med(c["sox"]["sox"])
    r = cli / sox
    ok = r <= CONVERT_TARGETS["sox"]
    if not ok:
        misses.append(("convert -j 1 against sox", f"{c['files']} recordings", r))
    L.append(f"| convert -j 1, {c['files']} recordings | {ms(cli)} | {ms(sox)} (sox, a file at a time) | {r:.2f} | "
             f"at most {CONVERT_TARGETS['sox']}x | {verdict(ok)} |")
    j1, j8 = med(c["jobs"]["j1"]), med(c["jobs"]["j8"])
    speed = j1 / j8
    judged = c["affinity"] >= 8
    ok = speed >= CONVERT_TARGETS["speedup"]
    if judged and not ok:
        misses.append(("convert -j 8 speed-up", f"{c['files']} recordings", speed))
    L.append(f"| convert -j 8, {c.get('jobs_files', c['files'])} such recordings on {c.get('jobs_fs', 'tmpfs')} | "
             f"{ms(j8)} | {ms(j1)} (-j 1, the same folder) | {speed:.2f}x faster | at least {CONVERT_TARGETS['speedup']}x faster with 8 processors in "
             f"the affinity mask ({c['affinity']} here) | {verdict(ok) if judged else '—'} |")
    for name, what in (("tone", f"{c['files']} such recordings"),
                       ("limited", f"{c['files']} speech-like recordings of {c['seconds']} s, where the limiter works")):
        if name not in c.get("loudness", {}):
            continue
        rounds = c["loudness"][name]
        plain = med([w for w, _ in rounds["plain"]])
        level = med([w for w, _ in rounds["loudness"]])
        cpu = med([p for _, p in rounds["loudness"]]) / med([p for _, p in rounds["plain"]])
        # Each round's own ratio, its pair run back to back; the median of them is judged.
        each = sorted(l[0] / p[0] for l, p in zip(rounds["loudness"], rounds["plain"]))
        r = med(each)
        ok = r <= CONVERT_TARGETS["loudness"]
        if not ok:
            misses.append((f"convert --loudness -16 ({name})", what, r))
        spread = f"{len(each)} rounds, each round's ratio {each[0]:.2f}–{each[-1]:.2f}"
        if "load" in rounds:
            spread += f", load average {rounds['load'][0]:.1f} then {rounds['load'][1]:.1f}"
        L.append(f"| convert -j 1 --loudness -16, {what} (processor time, all threads: {cpu:.2f}x; {spread}; "
                 f"the ratio is the median of the rounds' own) | {ms(level)} | "
                 f"{ms(plain)} (the same without --loudness) | {r:.2f} | at most {CONVERT_TARGETS['loudness']}x | "
                 f"{verdict(ok)} |")
    hour_mib = c["hour_bytes"] / 2**20
    for name, what in (("plain", "to 44100 Hz"), ("loudness", "--loudness -16 (read once to measure it, then from the float temporary)"),
                       ("mono", "--mono --rate 22050")):
        h = c["hour"][name]
        peak = h["kib"] / 1024
        ok = peak <= CONVERT_TARGETS["peak_mib"]
        if not ok:
            misses.append((f"convert peak memory, {name}", "an hour", peak))
        L.append(f"| an hour of 48 kHz stereo ({hour_mib:.0f} MiB), {what}: peak resident MiB ({h['s']:.1f} s) | "
                 f"{peak:.1f} | — | — | at most {CONVERT_TARGETS['peak_mib']} MiB | {verdict(ok)} |")
    L.append("")
    L.append(f"Per recording of {c['seconds']} s: convert {cli / c['files']:.1f} ms, sox {sox / c['files']:.1f} ms "
             f"({c['seconds'] * 1000 * c['files'] / cli:.0f}x and {c['seconds'] * 1000 * c['files'] / sox:.0f}x "
             f"real time). Peak memory is the process's maximum resident size (getrusage, read by bench/peak_rss, a "
             f"small parent, since a child of the Python script would count the script's own memory until its "
             f"exec), the program itself included; the sound is streamed a block at a time, so it does not grow "
             f"with the length.")
    L.append("")


RECORDINGS_TARGET = 1.0


def recordings(build, tmp, reps):
    """convert -j 1 over M4A files, which FFmpeg's libraries decode, against the ffmpeg command a file at a
    time, on the same files in the same run."""
    cli = os.path.join(build, "brindlox-cli")
    base = fresh(os.path.join(tmp, "recordings"))
    src = fresh(os.path.join(base, "in"))
    seconds, count = 30, 20
    first = os.path.join(src, "r00.m4a")
    # A phone's memo: AAC at 48 kHz, a tone and pink noise, stereo.
    run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
         "-f", "lavfi", "-i", f"sine=frequency=440:sample_rate=48000:duration={seconds}",
         "-f", "lavfi", "-i", f"anoisesrc=color=pink:sample_rate=48000:amplitude=0.3:duration={seconds}",
         "-filter_complex", "[0][1]amix=inputs=2,pan=stereo|c0=c0|c1=c0", "-c:a", "aac", "-b:a", "128k", first])
    for k in range(1, count):
        shutil.copy(first, os.path.join(src, f"r{k:02d}.m4a"))
    files = sorted(os.path.join(src, f) for f in os.listdir(src))
    dest = os.path.join(base, "out")

    def ffmpeg_each(into):
        return sum(timed(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", f,
                          "-ar", "44100", "-sample_fmt", "s16",
                          os.path.join(into, os.path.basename(f)[:-4] + ".wav")]) for f in files)

    fresh(dest)
    timed([cli, "convert", "-j", "1", "-o", dest] + files)  # warm the page cache for both
    times = {"cli": [], "ffmpeg": []}
    for i in range(reps):
        for mode in (["cli", "ffmpeg"] if i % 2 == 0 else ["ffmpeg", "cli"]):
            fresh(dest)
            times[mode].append(timed([cli, "convert", "-j", "1", "-o", dest] + files) if mode == "cli"
                               else ffmpeg_each(dest))
    shutil.rmtree(base)
    return {"reps": reps, "files": count, "seconds": seconds, "times": times,
            "when": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), "load": os.getloadavg()[0]}


def recordings_report(L, misses, c):
    med = statistics.median
    L.append("## Recordings FFmpeg decodes")
    L.append("")
    L.append(f"brindlox-cli convert against the ffmpeg command on the same files in the same run: {c['files']} M4A "
             f"files of {c['seconds']} s (AAC at 128 kb/s, 48 kHz stereo, a tone and pink noise), which libsndfile "
             f"cannot read, to 44100 Hz 16-bit. convert runs once over all of them (-j 1, one process: FFmpeg's "
             f"libraries decode, libsoxr resamples at its very high quality, TPDF dither); ffmpeg runs once a file, "
             f"`ffmpeg -i IN -ar 44100 -sample_fmt s16 OUT` (its default resampler, no dither). convert decodes "
             f"each file twice, once to count its frames (an M4A's header gives no exact length) and once to "
             f"write it. Whole processes, warm page cache, the median of {c['reps']} rounds taken in turn; "
             f"convert's outputs go through the safe save (fsync, rename). Measured {c['when']}, load average "
             f"{c['load']:.2f} at the start.")
    L.append("")
    L.append("| what | convert, ms | floor, ms | ratio | target | within target |")
    L.append("|---|---:|---:|---:|---|---|")
    cli, ff = med(c["times"]["cli"]), med(c["times"]["ffmpeg"])
    r = cli / ff
    ok = r <= RECORDINGS_TARGET
    if not ok:
        misses.append(("convert -j 1 against ffmpeg", f"{c['files']} M4A files", r))
    L.append(f"| convert -j 1, {c['files']} M4A files | {ms(cli)} | {ms(ff)} (ffmpeg, a file at a time) | {r:.2f} | "
             f"at most {RECORDINGS_TARGET}x | {verdict(ok)} |")
    L.append("")


def replace_recordings_section(path, rec):
    """Puts a new section on the recordings FFmpeg decodes into the report at path."""
    misses, lines = [], []
    recordings_report(lines, misses, rec)
    replace_section(path, "## Recordings FFmpeg decodes", lines, misses,
                    "Measured alone by `python3 bench/report.py BUILD --recordings-only`; the other sections are "
                    "from the run above.", lambda l: "against ffmpeg" in l)


def replace_convert_section(path, conv):
    """Puts a new conversion section into the report at path."""
    misses, lines = [], []
    conversion_report(lines, misses, conv)
    replace_section(path, "## Conversion", lines, misses,
                    "Measured alone by `python3 bench/report.py BUILD --convert-only`; the other sections are "
                    "from the run above.", lambda l: l.startswith("- convert ") and "against ffmpeg" not in l)


# ------------------------------------------------------------------ the report

def ms(v):
    return f"{v:.3f}" if v < 1 else (f"{v:.2f}" if v < 100 else f"{v:.0f}")


def verdict(ok):
    return "yes" if ok else "**no**"


def startup_section(start, runs, misses):
    """The Start-up section's lines; appends its missed target to misses."""
    L = []
    L.append("## Start-up")
    L.append("")
    L.append(f"From just before fork/exec to the main window's first Expose on Xvfb, watched from outside "
             f"through the X server (bench/startwait: it selects the new top-level window's events as soon as "
             f"it is created, notes when the top-level window with the expected name is mapped, and its first "
             f"Expose when that is seen; a window mapped before the selection took hold shows no Expose). The "
             f"ratio is of the mapped times. "
             f"Median of {runs} runs, the programs in turn (the order reversed every other round), after one "
             f"untimed run of each. bare_qt is a QApplication showing one empty 400 × 375 QWidget, the floor "
             f"of the target; bare_qt --text adds a label and a button, so it also pays for Qt's font setup, "
             f"as any window that shows text does; bare_qt --same builds the main window's own widgets (the "
             f"menu bar, both labels and fields, the five buttons) directly in Qt, the way a plain Qt program "
             f"would, so the distance to it is what our window layer adds.")
    L.append("")
    L.append("| program | mapped, median ms | min | max | first Expose, median ms (runs seen) | resident when mapped, MiB |")
    L.append("|---|---:|---:|---:|---:|---:|")
    med = {}
    for key in ("brindlox", "bare_qt", "bare_qt --text", "bare_qt --same"):
        xs = [r["map_ms"] for r in start[key]]
        ex = [r["expose_ms"] for r in start[key] if r["expose_ms"] >= 0]
        med[key] = statistics.median(xs)
        rss = statistics.median(r["rss_kib"] for r in start[key]) / 1024
        exm = ms(statistics.median(ex)) if ex else "—"
        L.append(f"| {key} | {ms(med[key])} | {ms(min(xs))} | {ms(max(xs))} | {exm} ({len(ex)}) | {rss:.1f} |")
    ratio = med["brindlox"] / med["bare_qt"]
    if ratio > TARGETS["startup"]:
        misses.append(("start-up", "", ratio))
    L.append("")
    L.append(f"Ratio to bare_qt: **{ratio:.2f}x** (target at most {TARGETS['startup']}x): "
             f"{verdict(ratio <= TARGETS['startup'])}. Ratio to bare_qt --text: "
             f"{med['brindlox'] / med['bare_qt --text']:.2f}x; to bare_qt --same: "
             f"{med['brindlox'] / med['bare_qt --same']:.2f}x.")
    L.append("")

    return L


def play_section(play, runs, misses):
    """The Play section's lines; appends its missed targets to misses."""
    L = []
    L.append("## Play to the first samples")
    L.append("")
    L.append("PlaySoundSample on a held 44100 Hz stereo sound, through the real sndPlaySound, on SDL's disk "
             "driver. The clock starts just before the call; the recording file is then read in a tight loop, "
             "from the length it had before the call, until the sound's first two frames show up (the "
             "generated sounds open with two frames that occur nowhere else, so they are found even behind "
             "the sound that was playing). Two commands: Play when nothing plays (as after Load WAV or Load "
             "Puzzle, which stop the old sound before they read the new one, or after a sound has played to "
             "its end: each closes the device, so it is opened anew) and Play while the sound plays "
             "(the Play button pressed again), which restarts it. The first call of the process also starts "
             "SDL's audio subsystem and opens the device; it is shown apart.")
    L.append("")
    L.append("Two settings of the disk driver. Real time: its default, one wait of a buffer's duration "
             "(1024 frames, 23.2 ms) per buffer, as a sound card asks; a new sound starts at the next buffer "
             "the device asks for. The driver writes through stdio, whose 4096-byte buffer holds every other "
             "buffer back until the next one, so the file can show samples up to one more buffer late. Fine: "
             "SDL_DISKAUDIODELAY=1, a buffer every millisecond, which leaves the call's own path (stop, decoder "
             "open on the image in place on a thread of its own, attach under the device lock, unpause, first decode).")
    L.append("")
    L.append("The floors are SDL alone in a process of its own, same format and buffer, a callback that "
             "writes constant samples: from opening a device, and from unpausing an open silent device "
             "(the way the program starts a sound once its device is open). "
             f"{runs} runs of each; target: a median of at most {TARGETS['play_ms']:.0f} ms, judged in real time.")
    L.append("")
    L.append("| driver | sound | first call | nothing playing: median | max | while playing: median | max | call returns | SDL floor: open | SDL floor: unpause (max) | within target |")
    L.append("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---|")
    for mode in ("real", "fine"):
        fl = play[mode]["floor"]
        for p in play[mode]["program"]:
            n = p["size"] >> 20
            worst = max(p["idle_median_ms"], p["over_median_ms"])
            ok = worst <= TARGETS["play_ms"] and p["ok"]
            if mode == "real" and not ok:
                misses.append(("Play", f"{n} MiB", worst))
            L.append(f"| {'real time' if mode == 'real' else 'fine'} | {n} MiB | {ms(p['cold_sound_ms'])} | "
                     f"{ms(p['idle_median_ms'])} | {ms(p['idle_max_ms'])} | {ms(p['over_median_ms'])} | "
                     f"{ms(p['over_max_ms'])} | {ms(max(p['idle_call_median_ms'], p['over_call_median_ms']))} | "
                     f"{ms(fl['open_median_ms'])} | {ms(fl['unpause_median_ms'])} ({ms(fl['unpause_max_ms'])}) | "
                     f"{verdict(ok) if mode == 'real' else '—'} |")
    L.append("")
    L.append("Times in ms from the call; \"call returns\" is the larger median time PlaySoundSample itself took.")
    L.append("")
    return L


def write_report(path, info, io, ctx, mem, play, start, reps, runs, command, largest=None, cli=None, conv=None,
                 batch=None, rec=None):
    L = []
    L.append("# Performance")
    L.append("")
    L.append("Every figure below is measured against a floor taken on the same machine in the same run.")
    L.append(f"Made by `{command}` on {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}.")
    L.append("")
    L.append("## Machine")
    L.append("")
    L.append(f"- {info['nproc']} CPUs ({info['cpu']}), {info.get('affinity', info['nproc'])} of them in the "
             f"bench's affinity mask, {info['mem_mib']} MiB of memory, Linux {info['kernel']}")
    L.append(f"- temporary folder {info['tmp']}: {info['fs']}")
    if ctx.get("library_build_type"):
        L.append(f"- Google Benchmark {ctx.get('library_build_type')} library; load average at the start "
                 f"{', '.join(f'{x:.2f}' for x in ctx.get('load_avg', []))}")
    L.append("")

    # Loads and saves by size.
    L.append("## Loading and saving")
    L.append("")
    L.append(f"Median of {reps} repetitions, interleaved at random, warm page cache. Times in ms; the ratio is the "
             "operation's time over the 1024-byte floor, the target is at most "
             f"{TARGETS['io']}x.")
    L.append("")
    L.append("| operation | file | time | floor, 1 KiB calls | floor, 1 MiB calls | ratio to 1 KiB | ratio to 1 MiB | MB/s | within target |")
    L.append("|---|---|---:|---:|---:|---:|---:|---:|---|")
    misses = []

    def row(op, group, size_bytes):
        t = io[f"{op}/{group}"]
        kind = "read" if op.startswith("Load") else "safe_write"
        f1k = io[f"floor_{kind}/1KiB/{group}"]
        f1m = io[f"floor_{kind}/1MiB/{group}"]
        r = t / f1k
        ok = r <= TARGETS["io"]
        if not ok:
            misses.append((op, group, r))
        L.append(f"| {op} | {group} | {ms(t)} | {ms(f1k)} | {ms(f1m)} | {r:.2f} | {t / f1m:.2f} | "
                 f"{size_bytes / t / 1e3:.0f} | {verdict(ok)} |")

    for n in SIZES_MIB:
        size = n << 20
        for op in ("LoadWavFile", "SaveWavFile"):
            row(op, f"wav/{n}MiB", size)
        for op in ("LoadPuzzleFile", "SavePuzzleFile"):
            row(op, f"puzzle/{n}MiB", size + 6 + 40 + 400)
    L.append("")
    L.append("The puzzle rows carry a 40-character title and a 400-character quote.")
    L.append("")

    L.append("### The save floors")
    L.append("")
    L.append("A save writes an unnamed file beside the target, fsyncs it, names it, renames it over the target "
             "and fsyncs the folder, so that a failed save never destroys the old file and a finished one lasts "
             "(a file that a rename would rob of its owner or links is written in place instead; the files "
             "of the rows above are the saver's own and are replaced by rename). Its floor does the same with "
             "the plainest calls: a write loop into a temporary file, fsync, rename, fsync of the folder. The "
             "bare write loop (truncate the target, write, close; no fsync) shows what the safety costs on "
             "this disk.")
    L.append("")
    L.append("| file | write loop, 1 KiB | write loop, 1 MiB | + fsyncs + rename, 1 KiB | + fsyncs + rename, 1 MiB | safety cost (1 KiB) |")
    L.append("|---|---:|---:|---:|---:|---:|")
    for n in SIZES_MIB:
        for g in (f"wav/{n}MiB", f"puzzle/{n}MiB"):
            b1k, b1m = io[f"floor_write/1KiB/{g}"], io[f"floor_write/1MiB/{g}"]
            s1k, s1m = io[f"floor_safe_write/1KiB/{g}"], io[f"floor_safe_write/1MiB/{g}"]
            L.append(f"| {g} | {ms(b1k)} | {ms(b1m)} | {ms(s1k)} | {ms(s1m)} | {s1k / b1k:.1f}x |")
    L.append("")

    # The largest file.
    if largest:
        L.append("## The largest WAV file")
        L.append("")
        L.append(f"A WAV file of 4 GiB − 1 bytes, the largest a 32-bit size holds, whose \"fmt \" tag lies at "
                 f"its far end, behind a JUNK chunk of sound-like bytes: the loader's rate check looks through "
                 f"the whole image before it finds the tag. LoadWavFile against the read floor (1024-byte reads "
                 f"into a new block of the file's size), in turn, warm page cache, median of {largest['runs']} "
                 f"runs; the target is at most {TARGETS['largest']}x. The tag search is also timed alone, on the "
                 f"loaded image and on the same image with its JUNK chunk made 8-bit silence (0x80 bytes).")
        L.append("")
        r = largest["load_median_ms"] / largest["floor_median_ms"]
        ok = r <= TARGETS["largest"] and largest["ok"]
        if not ok:
            misses.append(("LoadWavFile", "4 GiB − 1", r))
        L.append("| LoadWavFile, s | read floor, 1 KiB, s | ratio | tag search, sound-like bytes, s | tag search, 8-bit silence, s | within target |")
        L.append("|---:|---:|---:|---:|---:|---|")
        L.append(f"| {largest['load_median_ms'] / 1e3:.2f} | {largest['floor_median_ms'] / 1e3:.2f} | {r:.2f} | "
                 f"{largest['scan_median_ms'] / 1e3:.2f} | {largest['silence_scan_median_ms'] / 1e3:.2f} | {verdict(ok)} |")
        L.append("")

    # Text lengths.
    L.append("## Growth with the title and the quote")
    L.append("")
    L.append("A 1 MiB sound with titles and quotes from empty to the longest kept (79 and 4095 characters). "
             "A load reads the title and the quote in 1024-byte blocks and shows them in the two fields.")
    L.append("")
    L.append("| title, quote | LoadPuzzleFile | read floor, 1 KiB | ratio | SavePuzzleFile | save floor, 1 KiB | ratio |")
    L.append("|---|---:|---:|---:|---:|---:|---:|")
    cases = sorted({tuple(map(int, m.groups())) for k in io for m in [re.search(r"text/t(\d+)_q(\d+)$", k)] if m})
    for t, q in cases:
        g = f"text/t{t}_q{q}"
        lp, fr = io[f"LoadPuzzleFile/{g}"], io[f"floor_read/1KiB/{g}"]
        sp, fw = io[f"SavePuzzleFile/{g}"], io[f"floor_safe_write/1KiB/{g}"]
        for op, r in (("LoadPuzzleFile", lp / fr), ("SavePuzzleFile", sp / fw)):
            if r > TARGETS["io"]:
                misses.append((op, g, r))
        L.append(f"| {t}, {q} | {ms(lp)} | {ms(fr)} | {lp / fr:.2f} | {ms(sp)} | {ms(fw)} | {sp / fw:.2f} |")
    if cases:
        first, last = cases[0], cases[-1]
        chars = (last[0] + last[1]) - (first[0] + first[1])
        if chars > 0:
            g0, g1 = f"text/t{first[0]}_q{first[1]}", f"text/t{last[0]}_q{last[1]}"
            per_load = (io[f"LoadPuzzleFile/{g1}"] - io[f"LoadPuzzleFile/{g0}"]) / chars * 1e3
            per_save = (io[f"SavePuzzleFile/{g1}"] - io[f"SavePuzzleFile/{g0}"]) / chars * 1e3
            L.append("")
            L.append(f"Each character of title or quote adds about {per_load:.2f} µs to a load and "
                     f"{per_save:.2f} µs to a save ({first} to {last}).")
    L.append("")

    # Memory.
    L.append("## Peak memory")
    L.append("")
    L.append("Each size in its own process: the program's main window on Qt's offscreen platform, a "
             "79-character title and a 4095-character quote, then each stage in turn. The peak is VmHWM "
             "from /proc/self/status, reset to the resident size before each stage (clear_refs 5); idle is "
             "VmRSS before the first stage. Playback runs half a second on SDL's dummy driver. The target is "
             f"at most N + idle + {TARGETS['slack_mib']} MiB. Figures in MiB.")
    L.append("")
    stages = list(mem[0]["stages"])
    L.append("| sound N | idle | " + " | ".join(f"{s} peak" for s in stages) + " | worst − idle − N | within target |")
    L.append("|---|---:|" + "---:|" * len(stages) + "---:|---|")
    for m in mem:
        n = m["size"] / 2**20
        idle = m["idle_kib"] / 1024
        peaks = [m["stages"][s] / 1024 for s in stages]
        over = max(peaks) - idle - n
        ok = over <= TARGETS["slack_mib"] and m["ok"]
        if not ok:
            misses.append(("peak memory", f"{n:.0f} MiB", over))
        L.append(f"| {n:.0f} | {idle:.1f} | " + " | ".join(f"{p:.1f}" for p in peaks) + f" | {over:+.1f} | {verdict(ok)} |")
    L.append("")

    L += startup_section(start, runs, misses)

    L += play_section(play, runs, misses)

    if cli:
        companion_report(L, misses, cli)
    if conv:
        conversion_report(L, misses, conv)
    if rec:
        recordings_report(L, misses, rec)
    if batch:
        batches_report(L, misses, batch, ms, verdict)

    L.append("## Targets missed in this run")
    L.append("")
    if misses:
        for op, where, r in misses:
            L.append(f"- {op} {where}: {r:.2f}")
    else:
        L.append("None.")
    L.append("")

    analysis = os.path.join(os.path.dirname(os.path.abspath(__file__)), "analysis.md")
    if os.path.exists(analysis):
        with open(analysis) as f:
            L.append(f.read().rstrip())
            L.append("")

    with open(path, "w") as f:
        f.write("\n".join(L))
    return misses


def replace_startup_section(path, start, runs):
    """Puts a new Start-up section into the report at path, dated."""
    misses = []
    lines = startup_section(start, runs, misses)
    replace_section(path, "## Start-up", lines, misses,
                    f"Measured alone by `python3 bench/report.py BUILD --startup-only` on "
                    f"{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, load average "
                    f"{os.getloadavg()[0]:.2f} at the start; the other sections are from the run above.",
                    lambda l: l.startswith("- start-up "))


def replace_play_section(path, play, runs):
    """Puts a new Play section into the report at path, dated, leaving every other section as it was."""
    with open(path) as f:
        text = f.read()
    start = text.index("## Play to the first samples")
    end = text.index("\n## ", start + 1) + 1
    misses = []
    lines = play_section(play, runs, misses)
    lines.insert(2, f"Measured alone by `python3 bench/report.py BUILD --play-only` on "
                    f"{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}; the other sections are from the run above.")
    lines.insert(3, "")
    with open(path, "w") as f:
        f.write(text[:start] + "\n".join(lines) + "\n" + text[end:])
    for op, where, r in misses:
        print(f"missed: {op} {where}: {r:.2f}")


def replace_cli_section(path, cli):
    """Puts a new companion section into the report at path."""
    misses, lines = [], []
    companion_report(lines, misses, cli)
    replace_section(path, "## The command-line companion", lines, misses,
                    "Measured alone by `python3 bench/report.py BUILD --cli-only`; the other sections are from the "
                    "run above.", lambda l: l.startswith(("- info ", "- extract")))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--out", default=os.path.join(here, "..", "docs", "performance.md"))
    ap.add_argument("--repetitions", type=int, default=5)
    ap.add_argument("--runs", type=int, default=21)
    ap.add_argument("--largest-runs", type=int, default=3, help="loads of the 4 GiB - 1 WAV file")
    ap.add_argument("--play-only", action="store_true",
                    help="measure Play alone and replace its section of the report, keeping the rest")
    ap.add_argument("--rewrite", action="store_true",
                    help="write the report again from BUILD/bench-results.json, running nothing")
    ap.add_argument("--scale-only", action="store_true",
                    help="measure the companion at scale alone and print its rows, writing nothing")
    ap.add_argument("--convert-only", action="store_true",
                    help="measure convert alone and replace its section of the report, keeping the rest")
    ap.add_argument("--startup-only", action="store_true",
                    help="measure start-up alone and replace its section of the report, keeping the rest")
    ap.add_argument("--manifest-only", action="store_true",
                    help="measure make --from over a million rows alone and print its row, writing nothing")
    ap.add_argument("--recordings-only", action="store_true",
                    help="measure convert on M4A files alone and replace its section of the report, keeping the rest")
    ap.add_argument("--batch-only", action="store_true",
                    help="measure the batch runner alone and replace its section of the report, keeping the rest")
    ap.add_argument("--make-rows-only", action="store_true",
                    help="measure make --from against its floor alone and replace its section of the report, "
                         "keeping the rest")
    ap.add_argument("--cli-only", action="store_true",
                    help="measure the companion alone and replace its section of the report, keeping the rest")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    bench = os.path.join(build, "bench", "bench_io")
    saved = os.path.join(build, "bench-results.json")
    if args.rewrite:
        with open(saved) as f:
            r = json.load(f)
        misses = write_report(args.out, r["info"], r["io"], r["ctx"], r["mem"], r["play"], r["start"],
                              r["reps"], r["runs"], "make bench", r.get("largest"), r.get("cli"), r.get("conv"),
                              r.get("batch"), r.get("rec"))
        print(f"wrote {os.path.relpath(args.out)}; {len(misses)} target(s) missed")
        return

    tmp = tempfile.mkdtemp(prefix="brindlox-bench-", dir=os.environ.get("BENCH_TMPDIR", "/tmp"))
    if args.play_only:
        try:
            run([bench, "--make", tmp] + [str(n) for n in SIZES_MIB])
            print("play...", flush=True)
            replace_play_section(args.out, play_latency(bench, tmp, args.runs), args.runs)
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
        print(f"wrote the Play section of {os.path.relpath(args.out)}")
        return
    if args.startup_only:
        try:
            print("start-up...", flush=True)
            start = startup(build, tmp, args.runs)
            with open(os.path.join(build, "bench-startup.json"), "w") as f:
                json.dump(start, f)
            replace_startup_section(args.out, start, args.runs)
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
        print(f"wrote the Start-up section of {os.path.relpath(args.out)}")
        return
    if args.manifest_only:
        shutil.rmtree(tmp, ignore_errors=True)
        base = tempfile.mkdtemp(prefix="brindlox-scale-", dir="/dev/shm")
        try:
            lines, misses = [], []
            manifest_report(lines, misses, manifest_scale(os.path.join(build, "brindlox-cli"), base, 1_000_000),
                            len(processors()))
        finally:
            shutil.rmtree(base, ignore_errors=True)
        print("\n".join(lines))
        for op, where, r in misses:
            print(f"missed: {op} {where}: {r:.2f}")
        return
    if args.scale_only:
        shutil.rmtree(tmp, ignore_errors=True)
        lines, misses = [], []
        scale_report(lines, misses, companion_scale(build, 3))
        print("\n".join(lines))
        for op, where, r in misses:
            print(f"missed: {op} {where}: {r:.2f}")
        return
    if args.convert_only:
        try:
            print("conversion...", flush=True)
            conv = conversion(build, tmp, 3)
            replace_convert_section(args.out, conv)
            with open(os.path.join(build, "bench-convert.json"), "w") as f:
                json.dump(conv, f)
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
        print(f"wrote the conversion section of {os.path.relpath(args.out)}")
        return
    if args.recordings_only:
        try:
            print("recordings...", flush=True)
            replace_recordings_section(args.out, recordings(build, tmp, 3))
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
        print(f"wrote the recordings section of {os.path.relpath(args.out)}")
        return
    if args.batch_only:
        try:
            print("batches...", flush=True)
            batch = batches(build, tmp, 5)
            replace_batch_section(args.out, batch, ms, verdict)
            with open(os.path.join(build, "bench-batch.json"), "w") as f:
                json.dump(batch, f)
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
        print(f"wrote the batch section of {os.path.relpath(args.out)}")
        return
    if args.make_rows_only:
        shutil.rmtree(tmp, ignore_errors=True)
        print("make --from rows...", flush=True)
        rows = make_rows(build, 5)
        replace_make_rows_section(args.out, rows, ms, verdict)
        with open(os.path.join(build, "bench-make-rows.json"), "w") as f:
            json.dump(rows, f)
        print(f"wrote the make --from section of {os.path.relpath(args.out)}")
        return
    if args.cli_only:
        try:
            print("companion...", flush=True)
            replace_cli_section(args.out, companion(build, tmp, 3, args.runs))
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
        print(f"wrote the companion's section of {os.path.relpath(args.out)}")
        return
    try:
        info = machine(tmp)
        run([bench, "--make", tmp] + [str(n) for n in SIZES_MIB])
        print("file benchmarks...", flush=True)
        io, ctx = file_benchmarks(bench, tmp, args.repetitions)
        print("the largest WAV file...", flush=True)
        largest = largest_load(bench, tmp, args.largest_runs)
        print("peak memory...", flush=True)
        mem = peak_memory(bench, tmp)
        print("play...", flush=True)
        play = play_latency(bench, tmp, args.runs)
        print("start-up...", flush=True)
        start = startup(build, tmp, args.runs)
        print("companion...", flush=True)
        cli = companion(build, tmp, 3, args.runs)
        print("conversion...", flush=True)
        conv = conversion(build, tmp, 3)
        print("recordings...", flush=True)
        rec = recordings(build, tmp, 3)
        print("batches...", flush=True)
        batch = batches(build, tmp, 5)
        with open(saved, "w") as f:
            json.dump({"info": info, "io": io, "ctx": ctx, "mem": mem, "play": play, "start": start,
                       "largest": largest, "reps": args.repetitions, "runs": args.runs, "cli": cli,
                       "conv": conv, "batch": batch, "rec": rec}, f)
        os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
        misses = write_report(args.out, info, io, ctx, mem, play, start, args.repetitions, args.runs, "make bench",
                              largest, cli, conv, batch, rec)
        print("make --from rows...", flush=True)
        replace_make_rows_section(args.out, make_rows(build, 5), ms, verdict)
        print(f"wrote {os.path.relpath(args.out)}; {len(misses)} target(s) missed")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
