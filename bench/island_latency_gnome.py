#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Island latency on GNOME Wayland, from a Wayland program's drag to the island on screen.

Starts a headless GNOME Shell with the project's extension (TestSupport/gnome-wayland), the island harness on
its XWayland display and a Qt program on Wayland as the drag source, then plays drags through mutter's
remote-desktop pointer. For each drag it takes the monotonic time of the pointer motion that should bring the
island up (the one that reaches the top edge at the centre, or the last swing of a wiggle) and the time the
shell takes the island's window on (as X11's MapNotify) and draws it for the first time (its actor's first
frame), and prints the median, p95 and worst over every round; then the shell's processor share with and without
the application, idle and during a drag held still, and the cost of one pointer poll of the extension.

  bench/island_latency_gnome.py [BUILD_DIR (build/asan)] [--rounds N]
Run as root (the session lives in its own mount and network namespace)."""
import argparse, json, os, pathlib, select, shutil, statistics, struct, subprocess, sys, tempfile, time, zlib

from gi.repository import Gio, GLib

here = pathlib.Path(__file__).resolve().parent
scripts = here.parent / "TestSupport" / "gnome-wayland"
parser = argparse.ArgumentParser()
parser.add_argument("build", nargs="?", default=str(here.parent / "build" / "asan"))
parser.add_argument("--rounds", type=int, default=30)
args = parser.parse_args()
build = pathlib.Path(args.build).resolve()
extension = build / "share/gnome-shell/extensions/quillory@quillory.app"
work = pathlib.Path(tempfile.mkdtemp(prefix="quillory-latency-"))


def run(*command, **kw):
    return subprocess.run([str(scripts / "run"), str(work), *map(str, command)], **kw)


def shell_eval(expression):
    out = subprocess.run([str(scripts / "eval"), str(work), expression], capture_output=True, text=True,
                         timeout=60).stdout
    return json.loads("[" + out[out.index("'") + 1:out.rindex("'")] + "]")[0]


class Harness:
    """The island harness in the session; its report lines read as they come."""

    def __init__(self):
        home = work / "app"
        env = dict(os.environ, XDG_CONFIG_HOME=f"{home}/config", XDG_CACHE_HOME=f"{home}/cache",
                   XDG_DATA_HOME=f"{home}/data", QT_QPA_PLATFORM="xcb")
        env.pop("QUILLORY_PLATFORM", None)
        self.process = subprocess.Popen([str(scripts / "run"), str(work), str(build / "App/Island/quillory-island-harness"),
                                         "--lifetime", "3600"], env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.visible = False

    def read(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([self.process.stdout], [], [], max(0, end - time.monotonic()))
            if not ready:
                break
            line = self.process.stdout.readline()
            if line.startswith("panel "):
                self.visible = " visible=1" in line

    def wait(self, done, seconds=60):
        end = time.monotonic() + seconds
        while not done() and time.monotonic() < end:
            self.read(0.05)
        return done()


class Pointer:
    """mutter's remote-desktop pointer on the session's bus."""

    def __init__(self):
        self.bus = Gio.DBusConnection.new_for_address_sync(
            f"unix:path={work}/rt/bus",
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        self.session = self.call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
                                 "CreateSession").unpack()[0]
        self.call(self.session, "org.gnome.Mutter.RemoteDesktop.Session", "Start")

    def call(self, path, iface, method, values=None, signature=None):
        return self.bus.call_sync("org.gnome.Mutter.RemoteDesktop", path, iface, method,
                                  GLib.Variant(signature, values) if signature else None, None, 0, -1, None)

    def rel(self, dx, dy):
        self.call(self.session, "org.gnome.Mutter.RemoteDesktop.Session", "NotifyPointerMotionRelative",
                  (float(dx), float(dy)), "(dd)")

    def button(self, down):
        self.call(self.session, "org.gnome.Mutter.RemoteDesktop.Session", "NotifyPointerButton", (0x110, down),
                  "(ib)")

    def glide(self, dx, dy, steps=10, seconds=0.2):
        for _ in range(steps):
            self.rel(dx / steps, dy / steps)
            time.sleep(seconds / steps)


def island_frames():
    """First frames of the island's window (wider and taller than the zones and the hint) since the last call."""
    frames = shell_eval("global._qlat.splice(0)")
    return [(mapped / 1e6, drawn / 1e6) for mapped, drawn, w, h in frames if w >= 100 and h >= 60]


def write_png(path, width, height):
    """A plain sky-blue picture, the kind of file a user drags."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes([135, 206, 235]) * width for _ in range(height))
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                     chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def shell_cpu_seconds():
    pid = int(subprocess.check_output(["pgrep", "-n", "-f", f"gnome-shell --headless.*"]).split()[0])
    for candidate in subprocess.check_output(["pgrep", "-f", "gnome-shell --headless"]).split():
        environ = pathlib.Path(f"/proc/{int(candidate)}/environ").read_bytes()
        if f"HOME={work}/home".encode() in environ:
            pid = int(candidate)
    fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def shell_cost(pointer, seconds=10):
    """The shell's processor share while nothing happens, and while a drag of the Wayland program is held still
    (the extension polls the pointer then, when the application is running)."""
    before = shell_cpu_seconds()
    time.sleep(seconds)
    idle = (shell_cpu_seconds() - before) / seconds
    pointer.rel(-3000, -3000)
    pointer.glide(700, 500)
    pointer.button(True)
    pointer.glide(40, 30, 6, 0.12)
    time.sleep(1)
    before = shell_cpu_seconds()
    time.sleep(seconds)
    held = (shell_cpu_seconds() - before) / seconds
    pointer.button(False)
    time.sleep(1)
    return idle, held


def main():
    if subprocess.run([str(scripts / "start"), str(work), str(extension)]).returncode != 0:
        sys.exit("gnome-shell did not start")
    harness = source = None
    try:
        # For each new window: when the shell took it on (mapped, as X11's MapNotify) and its first frame.
        shell_eval("global._qlat = []; global.display.connect('window-created', (d, w) => { "
                   "const mapped = imports.gi.GLib.get_monotonic_time(); const a = w.get_compositor_private(); "
                   "if (!a) return; const id = a.connect('first-frame', () => { const r = w.get_frame_rect(); "
                   "global._qlat.push([mapped, imports.gi.GLib.get_monotonic_time(), r.width, r.height]); "
                   "a.disconnect(id); }); }); true")
        picture = work / "shot.png"
        write_png(picture, 400, 300)
        source = subprocess.Popen([str(scripts / "run"), str(work), "env", "QT_QPA_PLATFORM=wayland",
                                   "WAYLAND_DRAG_SOURCE_MAXIMIZED=1",
                                   str(build / "TestSupport/quillory-test-wayland-drag-source"), "source",
                                   str(picture)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(120):
            if shell_eval("global.get_window_actors().some(a => a.meta_window.get_maximized())"):
                break
            time.sleep(0.5)
        time.sleep(1)
        pointer = Pointer()
        without = shell_cost(pointer)

        harness = Harness()
        harness.wait(lambda: shell_eval("Main.extensionManager.lookup('quillory@quillory.app').stateObj."
                                        "_sensor._owner !== null"))
        time.sleep(1)
        with_ = shell_cost(pointer)
        harness.wait(lambda: not harness.visible, 30)
        time.sleep(0.5)

        results = {"top centre": [], "wiggle": []}
        for round_ in range(args.rounds):
            for kind in results:
                pointer.rel(-3000, -3000)
                pointer.glide(700, 500)
                pointer.button(True)
                pointer.glide(40, 30, 6, 0.12)
                if kind == "top centre":
                    pointer.glide(220, -490, 20, 0.4)  # to (960, 40)
                    time.sleep(0.3)
                    island_frames()
                    moved = time.monotonic()
                    pointer.rel(0, -60)
                else:
                    pointer.glide(160, 70, 10, 0.2)  # to (900, 600)
                    time.sleep(0.3)
                    island_frames()
                    for swing in (120, -120, 120):
                        pointer.rel(swing, 0)
                        time.sleep(0.08)
                    moved = time.monotonic()
                    pointer.rel(-120, 0)
                if harness.wait(lambda: harness.visible, 10):
                    time.sleep(0.1)
                    frames = [f for f in island_frames() if f[0] >= moved]
                    if frames:
                        results[kind].append((frames[0][0] - moved, frames[0][1] - moved))
                pointer.glide(0, 400 if kind == "top centre" else 100, 8, 0.15)
                pointer.button(False)
                harness.wait(lambda: not harness.visible, 30)
                time.sleep(0.3)

        poll = shell_eval("(() => { const t0 = imports.gi.GLib.get_monotonic_time(); for (let i = 0; i < 20000; i++) "
                          "global.get_pointer(); return (imports.gi.GLib.get_monotonic_time() - t0) / 20000; })()")
        print(f"one pointer poll in the shell: {poll:.2f} us, so {poll * 60 / 1e4:.3f} % of a core at 60 Hz during a drag")
        for label, (idle, held) in (("without the application", without), ("with the application", with_)):
            print(f"gnome-shell processor share {label}: idle {idle * 100:.2f} %, "
                  f"during a drag held still {held * 100:.2f} % of a core (with the application: its hint bar "
                  "breathes on screen meanwhile)")
        for kind, values in results.items():
            if not values:
                print(f"{kind}: no island in {args.rounds} drags")
                continue
            for stage, index in (("mapped", 0), ("first frame", 1)):
                ms = [v[index] * 1000 for v in values]
                print(f"{kind}: {len(ms)}/{args.rounds} drags, motion to the island {stage}: median "
                      f"{statistics.median(ms):.1f} ms, p95 {percentile(ms, 95):.1f} ms, worst {max(ms):.1f} ms")
    finally:
        if source:
            source.terminate()
        if harness:
            harness.process.terminate()
        subprocess.run([str(scripts / "stop"), str(work)])
        shutil.rmtree(work, ignore_errors=True)


main()
