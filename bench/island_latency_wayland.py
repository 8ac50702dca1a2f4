#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Island latency on KWin and sway (Wayland), from a drag's motion onto the top edge to the island shown.

Starts a headless KWin or sway (TestSupport/kde-wayland, sway-wayland), the island harness on its XWayland display
(with the Wayland drag sensor) and a Qt program as the drag source, and plays drags through the session's virtual
pointer: a press in the source, a glide to 40 px below the top centre, then the one motion onto the top edge. For
each round it takes the monotonic time that motion was sent and the time the harness reports its island window
shown (Qt has mapped it; the compositor's drawing is not included), and prints the median, p95 and worst. The
reference, measured in the same run and session, is the same drag from the same program running as an X11 client
(seen by the X11 watcher); the ratio is the Wayland drag's p95 over the X11 one's. Then the sensor's processor time
and memory over an idle stretch.

  bench/island_latency_wayland.py kwin|sway [BUILD_DIR (build/asan)] [--rounds N] [--idle SECONDS]
Run as root (the session lives in its own namespaces)."""
import argparse, os, pathlib, select, statistics, struct, subprocess, sys, tempfile, time, zlib

here = pathlib.Path(__file__).resolve().parent
parser = argparse.ArgumentParser()
parser.add_argument("compositor", choices=["kwin", "sway"])
parser.add_argument("build", nargs="?", default=str(here.parent / "build" / "asan"))
parser.add_argument("--rounds", type=int, default=20)
parser.add_argument("--idle", type=float, default=60)
args = parser.parse_args()
build = pathlib.Path(args.build).resolve()
scripts = here.parent / "TestSupport" / ("kde-wayland" if args.compositor == "kwin" else "sway-wayland")
work = pathlib.Path(tempfile.mkdtemp(prefix="quillory-latency-"))


def run(*command, **kw):
    return subprocess.Popen([str(scripts / "run"), str(work), *map(str, command)], **kw)


class Lines:
    """A program's output lines, read as they come, each with its arrival time."""

    def __init__(self, process):
        self.process = process
        self.lines = []

    def read(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([self.process.stdout], [], [], max(0, end - time.monotonic()))
            if not ready:
                break
            line = self.process.stdout.readline()
            if not line:
                break
            self.lines.append((time.monotonic(), line.rstrip("\n")))

    def wait(self, done, seconds=60):
        end = time.monotonic() + seconds
        while not done() and time.monotonic() < end:
            self.read(0.02)
        return done()


def write_png(path, width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes([135, 206, 235]) * width for _ in range(height))
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                     chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def main():
    if subprocess.run([str(scripts / "start"), str(work)], stdout=subprocess.DEVNULL).returncode != 0:
        sys.exit(f"{args.compositor} did not start")
    processes = []
    try:
        fifo = work / "pointer.fifo"
        os.mkfifo(fifo)
        pointer = Lines(run("/usr/bin/python3", scripts / "pointer", fifo, stdout=subprocess.PIPE, text=True))
        processes.append(pointer.process)
        pointer.wait(lambda: any(l.startswith("ready") for _, l in pointer.lines))

        def move(*commands):
            before = sum(1 for _, l in pointer.lines if l.startswith("ok "))
            with open(fifo, "w") as f:
                f.write("\n".join(commands) + "\n")
            pointer.wait(lambda: sum(1 for _, l in pointer.lines if l.startswith("ok ")) - before >= len(commands))

        home = work / "app"
        env = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=f"{home}/config", XDG_CACHE_HOME=f"{home}/cache",
                   XDG_DATA_HOME=f"{home}/data", QT_QPA_PLATFORM="xcb")
        env.pop("QUILLORY_PLATFORM", None)
        harness = Lines(run(build / "App/Island/quillory-island-harness", "--lifetime", "3600", env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True))
        processes.append(harness.process)
        harness.wait(lambda: any(l.startswith("ready") for _, l in harness.lines))
        picture = work / "shot.png"
        write_png(picture, 400, 300)

        def shown():
            for _, line in reversed(harness.lines):
                if line.startswith("panel "):
                    return " visible=1" in line
            return False

        def rounds(platform):
            source = run("env", f"QT_QPA_PLATFORM={platform}", "WAYLAND_DRAG_SOURCE_MAXIMIZED=1",
                         build / "TestSupport/quillory-test-wayland-drag-source", "source", picture,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(3)
            latencies = []
            try:
                for _ in range(args.rounds):
                    harness.wait(lambda: not shown(), 30)
                    move("abs 701 501", "glide 700 500 1 20", "down", "glide 740 530 6 120",
                         "glide 960 40 20 400", "sleep 300")
                    harness.read(0.1)
                    if shown():
                        move("up")
                        continue
                    count = len(harness.lines)
                    sent = time.monotonic()
                    move("abs 960 0")
                    if harness.wait(shown, 10):
                        at = next(t for t, l in harness.lines[count:] if l.startswith("panel ") and " visible=1" in l)
                        latencies.append((at - sent) * 1000)
                    move("glide 700 700 10 200", "up", "sleep 200")
            finally:
                source.terminate()
                source.wait()
            return latencies

        wayland = rounds("wayland")
        x11 = rounds("xcb")
        for name, values in (("Wayland drag (sensor)", wayland), ("X11 drag (reference)", x11)):
            if values:
                print(f"{args.compositor}: {name}: {len(values)} of {args.rounds} rounds, median "
                      f"{statistics.median(values):.0f} ms, p95 {percentile(values, 95):.0f} ms, worst "
                      f"{max(values):.0f} ms")
            else:
                print(f"{args.compositor}: {name}: the island never showed")
        if wayland and x11:
            print(f"{args.compositor}: p95 ratio Wayland/X11: {percentile(wayland, 95) / percentile(x11, 95):.2f}")

        # `run` execs into the harness, whose child the sensor is.
        sensor = subprocess.run(["pgrep", "-P", str(harness.process.pid), "-f", "quillory-drag-sensor"],
                                capture_output=True, text=True).stdout.split()
        if sensor:
            pid = int(sensor[0])

            def cpu():
                fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
                return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
            before = cpu()
            time.sleep(args.idle)
            status = pathlib.Path(f"/proc/{pid}/status").read_text()
            rss = next(l.split()[1] for l in status.splitlines() if l.startswith("VmRSS"))
            print(f"{args.compositor}: sensor idle for {args.idle:.0f} s: {cpu() - before:.3f} s of processor time, "
                  f"resident {rss} kB")
    finally:
        for process in processes:
            process.terminate()
        subprocess.run([str(scripts / "stop"), str(work)], stdout=subprocess.DEVNULL)


main()
