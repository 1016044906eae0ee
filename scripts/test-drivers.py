#!/usr/bin/env python3
"""The host side of scripts/test-drivers, which starts it once the packages
it needs are there: the tool on the kernel's real serial drivers.

A QEMU guest's two lines are QEMU's emulated FTDI FT232 USB adapter (driver
ftdi_sio) and a PCI 16550 UART (driver 8250), each with the simulated camera
on the host at its other end, and the adapter is unplugged and plugged in
again through QEMU's monitor (QMP) in the middle of runs.

Every run in the guest is compared with the same command run on the host
over a pseudo-terminal against the same camera (the reference): its output
byte for byte (the device's name aside), its exit code and the files it
left, each of which must also be whole against the pictures the camera
serves. What no pty can show (check's adapter lines, the line settings a
real driver reads back into a trace) is expected as the guest's sysfs shows
it, read by the guest's shell. An unplugged run is compared with the
reference of a camera that hangs its line up at that request, and must end
within 1 s of the kernel's USB disconnect.

The steps: build a static pixfetch and camera-sim (preset drivers, in
build-drivers/: the tool runs in a guest that has no C library; camera-sim
runs on the host and needs not be static, but one linker flag serves the
build folder), the references on the host, an initramfs (busybox, the tool,
guest/init, the modules from modules.dep with their dependencies), a short
probe of KVM (a guest that does not reach /init within 5 s means TCG), one
boot, the cases (the guest runs the jobs the host writes into a 9p share,
and hands the results back there; each case has a camera of its own). It
prints one line per case and "N passed, M failed" at the end (", K skipped"
when any were), and exits 1 when a case failed.

The adapter's chardev is the camera's pty itself (QEMU passes the line
speed on to it, so --listen-baud sees it); the 16550's is a socket to socat
on the camera's pty, as a 16550 whose chardev is the pty reads CTS low and
sends nothing with RTS/CTS on. A socket carries no line speed: the 16550's
cases do not use --listen-baud.

QEMU 7.2 itself can crash (SIGSEGV in usb_wakeup) on an unplug while bytes
are on the way: a case that QEMU's crash ends is tried again, on a fresh
boot, up to twice, and then reported as skipped with the reason, never as
passed.

Everything the run leaves (the references, the guest's results, the
camera's traces, QEMU's and the guest console's logs, what went over QMP)
is in build-drivers/test-drivers/. Every wait on QEMU and the guest has
its deadline on the monotonic clock; the runs on the host are bounded by
the tool's own time-outs and camera-sim's. Python 3, its standard library
alone.

Usage: scripts/test-drivers
  (and, as the command camera-sim runs for a reference:
   --host-step RESULTS LOCALE ARG... or --host-lock RESULTS)
"""
from __future__ import annotations

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from functools import partial
from pathlib import Path
from typing import Callable

ROOT = Path(os.path.abspath(__file__)).parent.parent
BUILD = ROOT / "build-drivers"
OUT = BUILD / "test-drivers"
TOOL = BUILD / "pixfetch"
SIM = BUILD / "camera-sim"
PICTURES = OUT / "pictures"
REF = OUT / "ref"
SHARE = OUT / "share"
GUEST = SHARE / "guest"

# The guest's two lines, and what a case line calls each by: its driver.
LINES = ("usb", "uart")
DRIVER = {"usb": "ftdi_sio", "uart": "8250"}
ADAPTER_DEVICE = "/dev/ttyUSB0"
ADAPTER_ID = "adapter"

# The modules the guest loads (with those they need, from modules.dep).
MODULES = ("usb-common", "usbcore", "xhci-hcd", "xhci-pci", "usbserial", "ftdi_sio",
           "virtio_pci", "9pnet_virtio", "9p")
KERNEL_LINE = "console=ttyS0 quiet panic=-1 8250.nr_uarts=8"

# How often a case is tried when QEMU's crash ends it, each on a fresh boot.
TRIES = 3


# ---------------------------------------------------------------- the cases
@dataclass(frozen=True)
class Camera:
    """The simulated camera of a plain case on one line: its options, and
    what the case line says of it."""
    options: str = ""
    note: str = ""


@dataclass(frozen=True)
class Plain:
    """A case run on both lines: one run, compared with its reference. A run
    with -Ttrace.txt has its trace checked and replayed as well (on the
    16550 the trace is what shows that -B1 set the line to 9600 baud: the
    camera cannot see it there)."""
    name: str
    locale: str
    command: str
    usb: Camera = Camera()
    uart: Camera = Camera()

    def camera(self, line: str) -> Camera:
        return self.usb if line == "usb" else self.uart

    def traced(self) -> bool:
        return "-Ttrace.txt" in self.command.split()

    def labels(self, line: str) -> list[str]:
        note = self.camera(line).note
        labels = [f"{DRIVER[line]}: {self.command}" + (f" ({note})" if note else "")]
        if self.traced():
            labels.append(f"{DRIVER[line]}: the guest's trace of {self.command}: "
                          "its port lines, its replay on the host")
        return labels


@dataclass(frozen=True)
class Unplug:
    """A case on the adapter: it is pulled when the camera's trace shows the
    run at a moment (the count-th line of an event), the run is compared
    with the reference of a camera that hangs its line up there, and once
    the adapter is plugged in again the command runs as a plain one
    (compared with the reference named by after_replug). With gone, a run
    with the adapter out comes between."""
    name: str
    camera: str
    reference: str
    moment: str
    count: int
    locale: str
    command: str
    when: str
    after_replug: str
    gone: bool = False

    def labels(self) -> list[str]:
        labels = [f"ftdi_sio: unplug {self.when} ({self.command})"]
        if self.gone:
            labels.append("ftdi_sio: a run with the adapter gone")
        labels.append(f"ftdi_sio: {self.command} after the replug")
        return labels


PLAIN_CASES = (
    Plain("dir", "C.UTF-8", "dir /PIC_CAM/PIC00000"),
    Plain("get", "C.UTF-8", "get PIC00002.PMP"),
    Plain("get-local", "C.UTF-8", "get PIC00001.PMP picture.pmp"),
    Plain("getall", "C.UTF-8", "getall -J"),
    Plain("dir-9600", "C.UTF-8", "-Ttrace.txt -B1 dir /PIC_CAM/PIC00000",
          usb=Camera("--baud 9600 --listen-baud 9600", "camera at 9600 baud"),
          uart=Camera("--baud 9600", "camera at 9600 baud")),
    Plain("check", "en_US.UTF-8", "check",
          usb=Camera("--listen-baud 19200", "camera listening at 19200 baud only"),
          uart=Camera("--fault silent@connect*2", "camera missing the first two connects")),
    Plain("trace", "C.UTF-8", "-Ttrace.txt getall -J"),
)

# During getall the camera paces its replies, so that the pull lands while
# a block of PIC00002.PMP comes in; dir and check wait for a reply that
# does not come.
UNPLUG_CASES = (
    Unplug("unplug-getall", camera="--baud 38400", reference="--fault hangup@read#6",
           moment="cam read", count=6, locale="C.UTF-8", command="getall -J",
           when="while PIC00002.PMP comes in", after_replug="usb-getall/run", gone=True),
    Unplug("unplug-dir", camera="--fault silent@next#2", reference="--fault hangup@next#2",
           moment="cam fault", count=1, locale="C.UTF-8", command="dir /PIC_CAM/PIC00000",
           when="between two directory requests", after_replug="usb-dir/run"),
    Unplug("unplug-check", camera="--fault silent@connect", reference="--fault hangup@connect",
           moment="cam fault", count=1, locale="en_US.UTF-8", command="check",
           when="while the connect waits for its answer", after_replug="usb-latency/first"),
)

LATENCY_LABEL = ("ftdi_sio: check's adapter lines, also after another latency timer is "
                 "written into sysfs")
LOCK_LABEL = "ftdi_sio: the port lock: dir while a check holds the adapter"
# The dir of the run with the adapter gone and of the lock's second run.
DIR_COMMAND = "dir /PIC_CAM/PIC00000"


# ---------------------------------------------------------------- clocks
class Deadline:
    """A moment some seconds ahead on the monotonic clock."""

    def __init__(self, seconds: float) -> None:
        self.end = time.monotonic() + seconds

    def left(self) -> float:
        return max(0.0, self.end - time.monotonic())

    def passed(self) -> bool:
        return time.monotonic() >= self.end


def poll(condition: Callable[[], bool], seconds: float, interval: float = 0.05) -> bool:
    """Whether the condition came true within the seconds, asked every interval."""
    deadline = Deadline(seconds)
    while not condition():
        if deadline.passed():
            return False
        time.sleep(min(interval, deadline.left()))
    return True


def seconds(span: float) -> str:
    """A span of seconds as the case lines show it: tenths, cut off."""
    ms = int(span * 1000)
    return f"{ms // 1000}.{ms % 1000 // 100} s"


# ---------------------------------------------------------------- files
def read_text(path: Path) -> str:
    """A file's text without its last line end ("" when it is not there)."""
    try:
        return path.read_text(errors="replace").rstrip("\n")
    except OSError:
        return ""


def contents(path: Path) -> bytes | None:
    """A file's bytes, None when it is not there (which no file equals)."""
    try:
        return path.read_bytes()
    except OSError:
        return None


def read_lines(path: Path) -> list[str]:
    text = read_text(path)
    return text.split("\n") if text else []


def write_listing(folder: Path, listing: Path) -> None:
    """The names in a folder, one a line in byte order, as ls -A writes them."""
    names = sorted(os.listdir(os.fsencode(folder)))
    listing.write_bytes(b"".join(name + b"\n" for name in names))


def shell_status(returncode: int) -> int:
    """A child's end as a shell gives it: 128 + the signal that ended it."""
    return returncode if returncode >= 0 else 128 - returncode


def signal_name(number: int) -> str:
    """A signal's name as kill -l gives it (SEGV)."""
    try:
        return signal.Signals(number).name.removeprefix("SIG")
    except ValueError:
        return str(number)


def relative(path: Path) -> str:
    return os.path.relpath(path, OUT)


# ---------------------------------------------------------------- host runs
# The runs of the tool on the host, started by camera-sim (which names its
# pty in PIXFETCH_COM1) as this program with --host-step or --host-lock,
# and the reference of a device that is gone. Each leaves in its results
# folder what a guest step leaves (guest/init): out, err, rc, device,
# listing and the run's folder, work/.
def start_tool(results: Path, locale: str, args: list[str], device: str) -> subprocess.Popen:
    work = results / "work"
    work.mkdir(parents=True, exist_ok=True)
    (results / "device").write_text(device + "\n")
    env = dict(os.environ, LC_ALL=locale, PIXFETCH_COM1=device)
    with open(results / "out", "wb") as out, open(results / "err", "wb") as err:
        return subprocess.Popen([str(TOOL), *args], cwd=work, env=env, stdout=out, stderr=err)


def finish_tool(results: Path, tool: subprocess.Popen) -> None:
    (results / "rc").write_text(f"{shell_status(tool.wait())}\n")
    write_listing(results / "work", results / "listing")


def host_step(results: Path, locale: str, args: list[str], device: str) -> None:
    """One run of the tool."""
    finish_tool(results, start_tool(results, locale, args, device))


def holds_lock(pid: int) -> bool:
    try:
        locks = Path("/proc/locks").read_text()
    except OSError:
        return False
    return re.search(rf"FLOCK .* {pid} ", locks) is not None


def host_lock(results: Path, device: str) -> None:
    """A check that holds the port (the camera listens at another speed than
    the first one tried), and a dir while it does."""
    holder = start_tool(results / "holder", "en_US.UTF-8", ["check"], device)
    poll(lambda: holds_lock(holder.pid), 10)
    host_step(results / "second", "en_US.UTF-8", DIR_COMMAND.split(), device)
    finish_tool(results / "holder", holder)


def run_host(camera: list[str], host: list[str], log: Path) -> int:
    """camera-sim with the camera's options, running this program with the
    host's arguments (--host-step or --host-lock), its messages in a log;
    camera-sim's exit code."""
    with open(log, "wb") as messages:
        return subprocess.run([str(SIM), *camera, "--", sys.executable,
                               os.path.abspath(__file__), *host],
                              stdout=subprocess.DEVNULL, stderr=messages).returncode


def reference(case: str, step: str, options: str, locale: str, command: str) -> None:
    """The reference of a guest step: the run on the host, against a camera
    with the options given."""
    folder = REF / case
    folder.mkdir(parents=True, exist_ok=True)
    run_host(["--folder", str(PICTURES), *options.split()],
             ["--host-step", str(folder / step), locale, *command.split()],
             folder / f"{step}.sim")


def make_references() -> None:
    for case in PLAIN_CASES:
        for line in LINES:
            reference(f"{line}-{case.name}", "run", case.camera(line).options, case.locale,
                      case.command)
    for unplug in UNPLUG_CASES:
        reference(f"usb-{unplug.name}", "run", unplug.reference, unplug.locale, unplug.command)
    # The run once the adapter is gone names a device that is not there.
    host_step(REF / "usb-unplug-getall" / "gone", "C.UTF-8", DIR_COMMAND.split(),
              str(OUT / "ttyUSB0"))
    reference("usb-latency", "first", "", "en_US.UTF-8", "check")
    (REF / "usb-lock").mkdir(parents=True)
    run_host(["--folder", str(PICTURES), "--listen-baud", "19200"],
             ["--host-lock", str(REF / "usb-lock")], REF / "usb-lock" / "sim")


# ---------------------------------------------------------------- checks
@dataclass(frozen=True)
class Fault:
    """Why a case failed, and the difference of outputs to show, if any."""
    why: str
    diff: Path | None = None


def output_fault(expected: Path, got: Path, into: Path, why: str) -> Fault | None:
    """Two outputs that differ: why, naming the file their diff is put into."""
    if contents(expected) == contents(got):
        return None
    with open(into, "wb") as out:
        subprocess.run(["diff", str(expected), str(got)], stdout=out)
    return Fault(f"{why} ({relative(into)})", into)


def named_device(text: bytes, device: str) -> bytes:
    """A text with every occurrence of a device's name written DEVICE."""
    return text.replace(device.encode(), b"DEVICE") if device else text


def facts(path: Path) -> list[tuple[str, str]]:
    """The sysfs facts of a guest step (key=value lines), those with a value."""
    pairs = [line.partition("=") for line in read_lines(path)]
    return [(key, value) for key, _, value in pairs if value]


def adapter_lines(path: Path) -> bytes:
    """The lines check prints of an adapter whose sysfs facts are in a file."""
    form = {"driver": "Driver {}", "usb-id": "USB ID {}", "latency": "Latency timer {} ms"}
    return b"".join(form[key].format(value).encode() + b"\n"
                    for key, value in facts(path) if key in form)


def shows_adapter(command: str) -> bool:
    """Whether a run prints the adapter's lines (check, after its device line)."""
    return command.split()[0] == "check"


def compare_step(reference: Path, result: Path, adapter: bool = False) -> Fault | None:
    """What differs between a reference and a guest step; with adapter the
    guest's output has the adapter's lines, as its sysfs facts give them,
    right after the first (check's device line)."""
    if not (reference / "rc").is_file():
        return Fault(f"the run over a pty left no exit code ({relative(reference)})")
    if not (result / "rc").is_file():
        return Fault("the run left no exit code")
    expected = contents(reference / "out") or b""
    if adapter:
        first, end, rest = expected.partition(b"\n")
        expected = first + end + adapter_lines(result / "facts") + rest
    expected = named_device(expected, read_text(reference / "device"))
    named = named_device(contents(result / "out") or b"", read_text(result / "device"))
    (result / "expected").write_bytes(expected)
    (result / "out.named").write_bytes(named)
    if fault := output_fault(result / "expected", result / "out.named", result / "out.diff",
                             "output differs from the run over a pty"):
        return fault
    if read_text(reference / "rc") != read_text(result / "rc"):
        return Fault(f"exit code {read_text(result / 'rc')}, "
                     f"over a pty {read_text(reference / 'rc')}")
    return compare_files(reference, result)


def served_picture(result: Path, name: str) -> bool:
    """Whether a saved file is one of the camera's pictures, or the JPEG of
    one (its tail, after the head the run's output names)."""
    saved = contents(result / "files" / name)
    if saved is None:
        return False
    if any(contents(picture) == saved for picture in PICTURES.iterdir()):
        return True
    whole = PICTURES / (name.rpartition(".")[0] + ".PMP")
    if not name.endswith(".JPG") or not whole.is_file():
        return False
    picture = whole.read_bytes()
    head = len(picture) - len(saved)
    return (head >= 0 and picture[head:] == saved
            and f"head = {head}" in read_lines(result / "out"))


def compare_files(reference: Path, result: Path) -> Fault | None:
    """The files a guest step left: the same names as the reference's, no
    temporary file, each file the same bytes as the reference's and whole
    against the camera's pictures (a trace aside)."""
    names = read_lines(result / "listing")
    if names != read_lines(reference / "listing"):
        return Fault(f"it left {' '.join(names) or 'nothing'} instead of "
                     f"{' '.join(read_lines(reference / 'listing')) or 'nothing'}")
    if any(name.startswith(".pixfetch-") for name in names):
        return Fault("it left a temporary file")
    for name in names:
        if name == "trace.txt":
            continue
        if contents(reference / "work" / name) != contents(result / "files" / name):
            return Fault(f"{name} differs from the one saved over a pty")
        if not served_picture(result, name):
            return Fault(f"{name} is none of the camera's pictures, nor the JPEG of one")
    return None


def kernel_span(kernel: Path, pattern: str) -> int | None:
    """The span in milliseconds from the kernel's first message that matches
    a pattern to the step's end (in its kernel file), or None."""
    start = end = None
    for line in read_lines(kernel):
        stamp = re.match(r"\[\s*([0-9.]+)\]", line)
        if not stamp:
            continue
        if start is None and re.search(pattern, line):
            start = float(stamp.group(1))
        if "pixfetch-test: end " in line:
            end = float(stamp.group(1))
    return None if start is None or end is None else int((end - start) * 1000)


def trace_fields(trace: Path, event: str) -> list[str]:
    """The fields of a trace's first port line of an event, key=value, a
    quoted value without its quotes (the fields read here hold no blank and
    no escape)."""
    for line in read_lines(trace):
        if f" port {event} " in line:
            fields = re.sub(r"^[^ ]* port [^ ]* ", "", line).split(" ")
            return [re.sub(r'^([^=]*)="(.*)"$', r"\1=\2", field) for field in fields]
    return []


def trace_adapter_fields(path: Path) -> list[str]:
    """The fields of the trace's adapter line that sysfs facts give."""
    fields = []
    for key, value in facts(path):
        if key == "driver":
            fields.append(f"driver={value}")
        elif key == "usb-id":
            vendor, _, product = value.partition(":")
            fields += [f"vendor={vendor}", f"product={product}"]
        elif key == "latency":
            fields.append(f"latency-ms={value}")
    return fields


def check_trace(case: str, locale: str, command: str) -> Fault | None:
    """The trace the guest wrote: its port settings line is the pty's plus
    the DTR line a real driver shows, its adapter line what sysfs shows, and
    camera-sim --replay of it gives the guest's output, files and exit code."""
    reference, result = REF / case / "run", GUEST / case / "run"
    trace = result / "files" / "trace.txt"
    if not trace.is_file():
        return Fault("the guest wrote no trace")
    expected = trace_fields(reference / "work" / "trace.txt", "settings")
    if any(field.startswith("rtscts=") for field in expected):
        expected.append("dtr=on")
    expected, got = sorted(expected), sorted(trace_fields(trace, "settings"))
    if expected != got:
        return Fault(f"its port settings are {' '.join(got)} instead of {' '.join(expected)}")
    expected = sorted(trace_adapter_fields(result / "facts"))
    got = sorted(trace_fields(trace, "adapter"))
    if expected != got:
        return Fault(f"its adapter line says {' '.join(got)} where sysfs says {' '.join(expected)}")
    replay = OUT / "replay" / case
    # A case tried again after QEMU's crash replays into a folder of its own.
    shutil.rmtree(replay, ignore_errors=True)
    replay.parent.mkdir(parents=True, exist_ok=True)
    args = [word for word in command.split() if word != "-Ttrace.txt"]
    log = replay.with_name(f"{case}.sim")
    if run_host(["--replay", str(trace)], ["--host-step", str(replay), locale, *args], log):
        return Fault(f"the replay failed: {' '.join(read_lines(log)[-1:])}")
    return compare_replay(replay, result)


def compare_replay(replay: Path, result: Path) -> Fault | None:
    """The replay's output, exit code and files against the guest's run."""
    if fault := output_fault(result / "out", replay / "out", replay / "out.diff",
                             "the replay's output differs"):
        return fault
    if read_text(replay / "rc") != read_text(result / "rc"):
        return Fault(f"the replay's exit code is {read_text(replay / 'rc')}, "
                     f"the guest's {read_text(result / 'rc')}")
    names = read_lines(replay / "listing")
    if names != [name for name in read_lines(result / "listing") if name != "trace.txt"]:
        return Fault(f"the replay left {' '.join(names) or 'nothing'}")
    for name in names:
        if contents(replay / "work" / name) != contents(result / "files" / name):
            return Fault(f"the replay's {name} differs from the guest's")
    return None


def lines_after_loss(named: list[str]) -> list[str]:
    """check's output after the line that names the lost device (the first
    after check's own device line)."""
    for index in range(1, len(named)):
        if "DEVICE" in named[index]:
            return named[index + 1:]
    return []


# ---------------------------------------------------------------- QMP
class QmpError(Exception):
    """A command QEMU's monitor refused (its error's text), or never answered."""


class Qmp:
    """QEMU's monitor (QMP) over its Unix socket. Replies and events come in
    one stream: a reply is matched to its command by the id the command
    gave, every event is kept in order for wait_event, and both are logged
    (with the commands) in a file."""

    def __init__(self, path: Path, log: Path) -> None:
        self.log = open(log, "a")
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.pending = b""
        self.events: list[dict] = []
        self.commands = 0
        try:
            self.socket.settimeout(10)
            self.socket.connect(str(path))
        except OSError as error:
            self.close()
            raise QmpError(f"no monitor at {path}: {error.strerror}") from error
        if self._receive(Deadline(10)) is None:
            self.close()
            raise QmpError("the monitor sent no greeting")
        self.execute("qmp_capabilities")

    def close(self) -> None:
        self.socket.close()
        self.log.close()

    def _receive(self, deadline: Deadline) -> dict | None:
        """The next message, or None once the monitor has closed or the
        deadline has passed."""
        while b"\n" not in self.pending:
            if deadline.passed():
                return None
            try:
                self.socket.settimeout(deadline.left())
                data = self.socket.recv(65536)
            except OSError:
                return None
            if not data:
                return None
            self.pending += data
        line, self.pending = self.pending.split(b"\n", 1)
        print("<", line.decode(errors="replace").strip(), file=self.log, flush=True)
        try:
            message = json.loads(line)
        except ValueError:
            return {}
        if "event" in message:
            self.events.append(message)
        return message

    def execute(self, command: str, arguments: dict | None = None, seconds: float = 20) -> object:
        """Runs a command: what it returned; QmpError when it failed or no
        answer came within the seconds."""
        self.commands += 1
        request: dict = {"execute": command, "id": self.commands}
        if arguments is not None:
            request["arguments"] = arguments
        text = json.dumps(request)
        print(">", text, file=self.log, flush=True)
        try:
            self.socket.sendall(text.encode() + b"\n")
        except OSError as error:
            raise QmpError(f"the monitor is gone ({error.strerror})") from error
        deadline = Deadline(seconds)
        while True:
            message = self._receive(deadline)
            if message is None:
                raise QmpError(f"no answer to {command}")
            if message.get("id") != self.commands:
                continue  # an event, or the answer to a command given up on
            if "error" in message:
                raise QmpError(message["error"].get("desc", "an error"))
            return message.get("return")

    def wait_event(self, name: str, seconds: float, since: int = 0, **data: str) -> bool:
        """Whether an event of the name whose data has the values given came
        (from the since-th event kept on) within the seconds."""
        deadline = Deadline(seconds)
        seen = since
        while True:
            for event in self.events[seen:]:
                details = event.get("data", {})
                if event.get("event") == name and all(details.get(key) == value
                                                      for key, value in data.items()):
                    return True
            seen = len(self.events)
            if self._receive(deadline) is None:
                return False

    def device_del(self, device: str, seconds: float = 10) -> None:
        """Unplugs a device, and waits until QEMU has let it go for good
        (DEVICE_DELETED: then its chardev is free and its id may be plugged
        in again); QmpError otherwise."""
        since = len(self.events)
        self.execute("device_del", {"id": device})
        if not self.wait_event("DEVICE_DELETED", seconds, since, device=device):
            raise QmpError(f"QEMU did not delete {device} within {seconds:g} s")


# ---------------------------------------------------------------- the guest
class GuestGone(Exception):
    """QEMU ended while the guest had work to do."""


class GuestHung(Exception):
    """A job of the guest did not end in time."""


class LineFailed(Exception):
    """A line did not open (or come back after the replug): the case's verdict."""


class Guest:
    """The QEMU guest: boots, runs the jobs the host writes into the 9p
    share (guest/init runs them in order: N.sh, its exit code in N.rc),
    ends. QEMU's monitor and the 16550's line are Unix sockets, whose path
    may hold no more than 107 bytes: they live in a short folder of their
    own (sockets), not under a checkout whose path may be long."""

    def __init__(self, machine: list[str], sockets: Path) -> None:
        self.machine = machine
        self.sockets = sockets
        self.qemu: subprocess.Popen | None = None
        self.qmp: Qmp | None = None
        self.up = False
        self.boots = 0
        self.jobs = 0
        self.uart_device = ""
        self.device = ""  # DEV, the device of the line the jobs use
        self.boot_times: list[str] = []

    def boot(self) -> bool:
        """Starts the guest; whether its /init came to be ready."""
        self.boots += 1
        # A fresh boot starts a fresh series of jobs; the results of earlier
        # boots stay (a case tried again writes its own afresh).
        shutil.rmtree(SHARE / "jobs", ignore_errors=True)
        for name in ("ready", "uart-device"):
            (SHARE / name).unlink(missing_ok=True)
        SHARE.mkdir(parents=True, exist_ok=True)
        for name in ("qmp.sock", "uart.sock"):
            (self.sockets / name).unlink(missing_ok=True)
        self.jobs = 0
        began = time.monotonic()
        with open(OUT / f"qemu-{self.boots}.log", "wb") as log:
            self.qemu = subprocess.Popen(
                [*self.machine, "-append", KERNEL_LINE,
                 "-serial", f"file:{OUT}/console-{self.boots}.log",
                 "-qmp", f"unix:{self.sockets}/qmp.sock,server=on,wait=off",
                 "-device", "qemu-xhci,id=xhci",
                 "-chardev", f"socket,id=uart,path={self.sockets}/uart.sock,server=on,wait=off",
                 "-device", "pci-serial,chardev=uart",
                 "-fsdev", f"local,id=share,path={SHARE},security_model=none",
                 "-device", "virtio-9p-pci,fsdev=share,mount_tag=share"],
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        if not poll(lambda: (SHARE / "ready").exists() or not self.alive(), 60) \
                or not self.alive():
            return False
        self.boot_times.append(seconds(time.monotonic() - began))
        try:
            self.qmp = Qmp(self.sockets / "qmp.sock", OUT / "qmp.log")
        except QmpError:
            return False
        self.uart_device = read_text(SHARE / "uart-device")
        self.up = bool(self.uart_device)
        return self.up

    def alive(self) -> bool:
        return self.qemu is not None and self.qemu.poll() is None

    def job_start(self, body: str) -> None:
        self.jobs += 1
        job = SHARE / "jobs" / f"{self.jobs}"
        job.with_suffix(".tmp").write_text(f"DEV={self.device}\n{body}\n")
        job.with_suffix(".tmp").rename(job.with_suffix(".sh"))

    def job_wait(self, seconds: float) -> int:
        """The exit code of the last job; GuestGone when QEMU ended first,
        GuestHung when the job did not end within the seconds."""
        done = SHARE / "jobs" / f"{self.jobs}.rc"
        if not poll(lambda: done.exists() or not self.alive(), seconds, 0.02):
            raise GuestHung()
        if not done.exists():
            raise GuestGone()
        return int(read_text(done) or "-1")

    def job(self, body: str, seconds: float) -> int:
        self.job_start(body)
        return self.job_wait(seconds)

    def stop(self, power_off: bool = True) -> None:
        """Ends the guest: a job that powers it off, else QEMU is ended."""
        if power_off and self.up and self.alive():
            self.job_start("poweroff -f")
        if not poll(lambda: not self.alive(), 5) and self.qemu is not None:
            self.qemu.terminate()
            try:
                self.qemu.wait(5)
            except subprocess.TimeoutExpired:
                self.qemu.kill()  # a QEMU that is stopped takes no SIGTERM
        self.end()

    def end(self) -> str:
        """Once QEMU has ended (or is ended): the monitor closed, the guest
        down, and how QEMU ended, "crash: ..." for a signal (also in its log)."""
        self.up = False
        if self.qmp is not None:
            self.qmp.close()
            self.qmp = None
        if self.qemu is None:
            return "QEMU ended, how is not known"
        status = self.qemu.wait()
        self.qemu = None
        if status < 0:
            reason = f"crash: QEMU ended by signal {-status} ({signal_name(-status)})"
        else:
            reason = f"QEMU ended with exit code {status} (the guest stopped)"
        with open(OUT / f"qemu-{self.boots}.log", "a") as log:
            print(reason.removeprefix("crash: "), file=log)
        return reason

    def monitor(self) -> Qmp:
        if self.qmp is None:
            raise QmpError("no monitor")
        return self.qmp


# ---------------------------------------------------------------- lines
class Line:
    """A camera on the host for one case, joined to a line of the guest: the
    adapter plugged in with the camera's pty as its chardev, or the 16550's
    socket joined to the pty by socat. close ends both (the adapter is out
    again when it was plugged in)."""

    def __init__(self, guest: Guest) -> None:
        self.guest = guest
        self.sim: subprocess.Popen | None = None
        self.socat: subprocess.Popen | None = None
        self.chardev = ""
        self.chardevs = 0
        self.folder = OUT
        self.pty = ""

    def open(self, line: str, case: str, options: str) -> None:
        """The camera with its options; LineFailed when the line did not open."""
        self.folder = OUT / "run" / f"{case}.{self.guest.boots}"
        self.folder.mkdir(parents=True, exist_ok=True)
        pty_file = self.folder / "camera.pty"
        with open(pty_file, "wb") as out, open(self.folder / "camera.err", "wb") as err:
            self.sim = subprocess.Popen(
                [str(SIM), "--folder", str(PICTURES), "--trace", str(self.folder / "camera.txt"),
                 *options.split()], stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        if not poll(lambda: pty_file.read_bytes().endswith(b"\n"), 5):
            raise LineFailed("the simulated camera did not start")
        self.pty = read_lines(pty_file)[0]
        if line == "usb":
            self.guest.device = ADAPTER_DEVICE
            self.plug()
        else:
            self.guest.device = self.guest.uart_device
            self.join_uart()

    def join_uart(self) -> None:
        with open(self.folder / "socat.err", "wb") as err:
            self.socat = subprocess.Popen(
                ["socat", f"UNIX-CONNECT:{self.guest.sockets}/uart.sock", f"{self.pty},rawer"],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
        if not poll(self.uart_joined, 5):
            raise LineFailed("socat did not join the 16550 to the camera")

    def uart_joined(self) -> bool:
        """Whether QEMU's socket of the 16550 has a peer (its filename loses
        "disconnected:")."""
        try:
            chardevs = self.guest.monitor().execute("query-chardev")
        except QmpError:
            return not self.guest.alive()
        return any(chardev.get("label") == "uart" and chardev.get("filename", "").startswith("unix:")
                   for chardev in chardevs)

    def plug(self) -> None:
        self.chardevs += 1
        chardev = f"camera{self.chardevs}"
        try:
            self.guest.monitor().execute("chardev-add", {
                "id": chardev, "backend": {"type": "serial", "data": {"device": self.pty}}})
        except QmpError as error:
            raise LineFailed("QEMU did not take the camera's pty as a chardev") from error
        self.chardev = chardev
        self.replug()

    def replug(self) -> None:
        try:
            self.guest.monitor().execute("device_add", {
                "driver": "usb-serial", "id": ADAPTER_ID, "bus": "xhci.0",
                "chardev": self.chardev})
        except QmpError as error:
            raise LineFailed("QEMU did not plug the adapter in") from error
        if self.guest.job("wait_device present 20", 30) != 0:
            raise LineFailed("the guest did not see the adapter within 20 s")

    def unplug(self) -> bool:
        """Whether the adapter came out."""
        try:
            self.guest.monitor().device_del(ADAPTER_ID)
        except QmpError:
            return False
        return True

    def close(self, unplug: bool) -> None:
        """Ends the camera and its line, the adapter unplugged first when it
        is in and the guest can still run the job that waits for it to go
        (which may raise GuestGone or GuestHung: the camera is ended all the
        same)."""
        try:
            if self.chardev and unplug:
                self.unplug()
                self.guest.job("wait_device absent 20", 30)
                try:
                    self.guest.monitor().execute("chardev-remove", {"id": self.chardev})
                except QmpError:
                    pass  # kept by QEMU: the next line takes a chardev of another name
        finally:
            self.chardev = ""
            for process in (self.socat, self.sim):
                if process is not None:
                    process.terminate()
                    process.wait()
            self.socat = self.sim = None


# ---------------------------------------------------------------- results
class Verdicts:
    """The verdicts of one scenario's cases, in the order of their labels,
    each with the time since the one before; held until the scenario has
    run to its end."""

    def __init__(self, labels: list[str]) -> None:
        self.labels = labels
        self.start()

    def start(self) -> None:
        self.noted: list[tuple[str, Fault | None, float]] = []
        self.clock = time.monotonic()

    def note(self, fault: Fault | None) -> None:
        now = time.monotonic()
        self.noted.append((self.labels[len(self.noted)], fault, now - self.clock))
        self.clock = now

    def note_rest(self, why: str) -> None:
        while len(self.noted) < len(self.labels):
            self.note(Fault(why))


class Report:
    """The case lines and the counts of the closing line."""

    def __init__(self) -> None:
        self.passed = self.failed = self.skipped = 0

    def flush(self, verdicts: Verdicts) -> None:
        for label, fault, took in verdicts.noted:
            if fault is None:
                print(f"pass  {label} ({seconds(took)})")
                self.passed += 1
                continue
            print(f"FAIL  {label} ({seconds(took)}): {fault.why}")
            self.failed += 1
            # A difference in the output is shown, as far as it goes.
            if fault.diff is not None:
                for line in read_lines(fault.diff)[:20]:
                    print(f"      {line}")

    def skip(self, labels: list[str], reason: str) -> None:
        for label in labels:
            print(f"skip  {label}: {reason} on each of {TRIES} boots")
            self.skipped += 1

    def summary(self) -> str:
        summary = f"{self.passed} passed, {self.failed} failed"
        return summary + (f", {self.skipped} skipped" if self.skipped else "")


@dataclass(frozen=True)
class Scenario:
    """A camera on one line, the runs in the guest and their verdicts, one
    for each of its labels."""
    labels: list[str]
    run: Callable[[Verdicts], None]


class Cases:
    """The scenarios run in the guest, each tried again on a fresh boot when
    QEMU's crash ends it."""

    def __init__(self, guest: Guest, report: Report) -> None:
        self.guest = guest
        self.line = Line(guest)
        self.report = report
        self.boot_failed = ""
        self.crashes: list[str] = []
        self.unplug_spans: list[str] = []

    def all(self) -> list[Scenario]:
        scenarios = []
        for line in LINES:
            for case in PLAIN_CASES:
                scenarios.append(Scenario(case.labels(line),
                                          partial(self.plain, line=line, case=case)))
        scenarios.append(Scenario([LATENCY_LABEL], self.latency))
        scenarios.append(Scenario([LOCK_LABEL], self.lock))
        for unplug in UNPLUG_CASES:
            scenarios.append(Scenario(unplug.labels(), partial(self.unplug, case=unplug)))
        return scenarios

    def run(self, scenario: Scenario) -> None:
        verdicts = Verdicts(scenario.labels)
        reason = ""
        for attempt in range(1, TRIES + 1):
            if not self.guest.up and not self.boot_failed and not self.guest.boot():
                self.guest.stop()
                self.boot_failed = f"the guest did not boot (console-{self.guest.boots}.log)"
            verdicts.start()
            if self.boot_failed:
                verdicts.note_rest(self.boot_failed)
                self.report.flush(verdicts)
                return
            state = self.attempt(scenario, verdicts)
            if state == "ok":
                verdicts.note_rest("not run: an earlier step of its scenario failed")
                self.report.flush(verdicts)
                return
            if state == "hung":
                verdicts.note_rest("the guest did not finish a job in time "
                                   f"(console-{self.guest.boots}.log)")
                self.report.flush(verdicts)
                self.guest.stop(power_off=False)
                return
            reason = self.guest.end()
            self.crashes.append(f"{scenario.labels[0]}, try {attempt}: {reason}")
            if not reason.startswith("crash:"):
                verdicts.start()
                verdicts.note_rest(f"{reason} (console-{self.guest.boots}.log)")
                self.report.flush(verdicts)
                return
        self.report.skip(scenario.labels, reason.removeprefix("crash: "))

    def attempt(self, scenario: Scenario, verdicts: Verdicts) -> str:
        """One try of a scenario and the closing of its line: "ok", "hung"
        when a job of the guest did not end in time, "gone" when QEMU ended."""
        state = "ok"
        try:
            scenario.run(verdicts)
        except LineFailed as failure:
            verdicts.note(Fault(str(failure)))
        except GuestHung:
            state = "hung"
        except GuestGone:
            state = "gone"
        try:
            self.line.close(unplug=state == "ok")
        except GuestHung:
            state = "hung"
        except GuestGone:
            state = "gone"
        return "gone" if state == "ok" and not self.guest.alive() else state

    # ------------------------------------------------------------ scenarios
    def plain(self, verdicts: Verdicts, line: str, case: Plain) -> None:
        """One run, compared with its reference. check's output has the
        adapter's lines after its first (on the 16550 the driver's alone); a
        traced run has its trace checked and replayed too."""
        name = f"{line}-{case.name}"
        self.line.open(line, name, case.camera(line).options)
        self.guest.job(f"step {name} run {case.locale} {case.command}", 120)
        verdicts.note(compare_step(REF / name / "run", GUEST / name / "run",
                                   shows_adapter(case.command)))
        if case.traced():
            verdicts.note(check_trace(name, case.locale, case.command))

    def latency(self, verdicts: Verdicts) -> None:
        """check's adapter lines on the adapter, also after the test has
        written another latency timer into sysfs."""
        self.line.open("usb", "usb-latency", "")
        self.guest.job("step usb-latency first en_US.UTF-8 check\n"
                       "timer=/sys/class/tty/${DEV##*/}/device/latency_timer\n"
                       'if [ "$(cat $timer)" = 5 ]; then written=9; else written=5; fi\n'
                       "echo $written >$timer\n"
                       "echo $written >/share/guest/usb-latency/written\n"
                       "step usb-latency second en_US.UTF-8 check", 120)
        verdicts.note(self.latency_fault(GUEST / "usb-latency"))

    @staticmethod
    def latency_fault(result: Path) -> Fault | None:
        reference = REF / "usb-latency" / "first"
        if fault := compare_step(reference, result / "first", adapter=True):
            return fault
        first = dict(facts(result / "first" / "facts"))
        if first.get("driver") != "ftdi_sio":
            return Fault(f"sysfs names the driver {first.get('driver', '')}, not ftdi_sio")
        if first.get("usb-id") != "0403:6001":
            return Fault(f"sysfs gives the USB ID {first.get('usb-id', '')}, not 0403:6001")
        if fault := compare_step(reference, result / "second", adapter=True):
            return fault
        written = read_text(result / "written")
        if dict(facts(result / "second" / "facts")).get("latency") != written:
            return Fault(f"sysfs did not take the latency timer written ({written} ms)")
        return None

    def lock(self, verdicts: Verdicts) -> None:
        """The port lock: a dir while a check holds the adapter (the camera
        listens at 19200 baud only, so check waits at 38400 first) is
        refused, exit 1."""
        self.line.open("usb", "usb-lock", "--listen-baud 19200")
        # The case's own mark, not a try's before QEMU crashed.
        (GUEST / "usb-lock" / "no-lock").unlink(missing_ok=True)
        self.guest.job("start_step usb-lock holder en_US.UTF-8 check\n"
                       "wait_lock $step_pid 20 || "
                       "echo 'the holder took no lock' >/share/guest/usb-lock/no-lock\n"
                       f"step usb-lock second en_US.UTF-8 {DIR_COMMAND}\n"
                       "finish_step usb-lock holder", 120)
        reference, result = REF / "usb-lock", GUEST / "usb-lock"
        if (result / "no-lock").exists():
            verdicts.note(Fault("the first run took no lock"))
        elif read_text(reference / "second" / "rc") != "1":
            verdicts.note(Fault("over a pty the second run was not refused "
                                f"(exit {read_text(reference / 'second' / 'rc')})"))
        else:
            verdicts.note(compare_step(reference / "second", result / "second")
                          or compare_step(reference / "holder", result / "holder", adapter=True))

    def unplug(self, verdicts: Verdicts, case: Unplug) -> None:
        """Once the camera's trace shows the run at the chosen moment, the
        adapter is pulled. Then, with gone, a run with the adapter out; then
        the adapter goes back in and the same command runs again against the
        same camera."""
        name = f"usb-{case.name}"
        self.line.open("usb", name, case.camera)
        self.guest.job_start(f"step {name} run {case.locale} {case.command}")
        pulled = self.pull_at(self.line.folder / "camera.txt", f" {case.moment} ", case.count)
        self.guest.job_wait(60)
        if not pulled:
            verdicts.note(Fault(f"the camera's trace never showed {case.moment} number "
                                f"{case.count}, or the adapter did not come out"))
            return
        verdicts.note(self.unplugged_fault(REF / name / "run", GUEST / name / "run", case))
        if case.gone:
            rc = self.guest.job(f"wait_device absent 10 && step {name} gone C.UTF-8 "
                                f"{DIR_COMMAND}", 60)
            reference = REF / name / "gone"
            if rc != 0:
                verdicts.note(Fault("the adapter's device stayed after the unplug"))
            elif read_text(reference / "rc") != "1":
                verdicts.note(Fault("over a pty the run with no device ended with exit code "
                                    f"{read_text(reference / 'rc')}"))
            else:
                verdicts.note(compare_step(reference, GUEST / name / "gone"))
        self.guest.job("wait_device absent 10", 30)
        self.line.replug()
        self.guest.job(f"step {name} replug {case.locale} {case.command}", 120)
        verdicts.note(compare_step(REF / case.after_replug, GUEST / name / "replug",
                                   shows_adapter(case.command)))

    def pull_at(self, trace: Path, event: str, count: int) -> bool:
        """Pulls the adapter once the camera's trace has count lines of the
        event (read as it grows, every 10 ms, for at most 30 s while QEMU
        runs); whether it came out."""
        seen, read, rest = 0, 0, b""

        def reached() -> bool:
            nonlocal seen, read, rest
            try:
                with open(trace, "rb") as growing:
                    growing.seek(read)
                    data = growing.read()
            except OSError:
                data = b""
            read += len(data)
            lines = (rest + data).split(b"\n")
            rest = lines.pop()
            seen += sum(event.encode() in line for line in lines)
            return seen >= count or not self.guest.alive()

        if not poll(reached, 30, 0.01) or seen < count:
            return False
        return self.line.unplug()

    def unplugged_fault(self, reference: Path, result: Path, case: Unplug) -> Fault | None:
        """An unplugged run: as over a pty against a camera that hangs up
        there, the device named once after the unplug (check's own device
        line aside), the run's end within 1 s of the kernel's USB
        disconnect; check also stops at the loss (no speed line after it,
        exit 1, the port's)."""
        check = shows_adapter(case.command)
        fault = compare_step(reference, result, check)
        span = kernel_span(result / "kernel", "USB disconnect")
        if span is not None:
            self.unplug_spans.append(f"{case.command}: {span} ms")
        if fault:
            return fault
        named = read_lines(result / "out.named")
        if sum("DEVICE" in line for line in named[int(check):]) != 1:
            return Fault("the device is not named once after the unplug")
        if span is None:
            return Fault("no USB disconnect in the kernel's messages of the run")
        if span > 1000:
            return Fault(f"the run ended {span} ms after the kernel's USB disconnect")
        if check and read_text(result / "rc") != "1":
            return Fault(f"exit code {read_text(result / 'rc')}, not 1")
        if check and any("baud" in line for line in lines_after_loss(named)):
            return Fault("speed lines after the loss")
        return None


# ---------------------------------------------------------------- setup
def kernel_version() -> str:
    """The newest kernel in /boot whose modules are in /lib/modules."""
    def version_key(version: str) -> list:
        return [int(part) if part.isdigit() else part for part in re.split(r"(\d+)", version)]

    versions = [image.name.removeprefix("vmlinuz-") for image in Path("/boot").glob("vmlinuz-*")]
    versions = [version for version in versions
                if Path(f"/lib/modules/{version}/modules.dep").is_file()]
    if not versions:
        sys.exit("test-drivers: no kernel in /boot with its modules in /lib/modules")
    return max(versions, key=version_key)


def load_order(modules: Path, version: str) -> list[str]:
    """The modules the guest loads (their paths under modules), each after
    the ones it needs (modules.dep)."""
    needs: dict[str, list[str]] = {}
    path_of: dict[str, str] = {}
    for line in (modules / "modules.dep").read_text().splitlines():
        path, _, deps = line.partition(":")
        needs[path] = deps.split()
        path_of[Path(path).name.split(".ko")[0]] = path
    order: list[str] = []
    placed: set[str] = set()

    def place(path: str) -> None:
        if path in placed:
            return
        placed.add(path)
        for dep in needs.get(path, []):
            place(dep)
        order.append(path)

    for name in MODULES:
        if name not in path_of:
            sys.exit(f"test-drivers: the kernel {version} has no module {name}")
        place(path_of[name])
    return order


def make_initramfs(version: str) -> Path:
    """busybox, the stripped tool, guest/init and the modules, with their
    load order in lib/modules/order, as a newc cpio archive."""
    modules = Path(f"/lib/modules/{version}")
    stage = OUT / "initramfs"
    (stage / "bin").mkdir(parents=True)
    (stage / "lib" / "modules").mkdir(parents=True)
    shutil.copy("/bin/busybox", stage / "bin" / "busybox")
    (stage / "bin" / "sh").symlink_to("busybox")
    subprocess.run(["strip", "-o", str(stage / "bin" / "pixfetch"), str(TOOL)], check=True)
    shutil.copy(ROOT / "guest" / "init", stage / "init")
    (stage / "init").chmod(0o755)
    files = []
    for path in load_order(modules, version):
        file = Path(path).name
        if not file.endswith(".ko"):
            sys.exit(f"test-drivers: {file} is compressed; the guest's insmod takes a plain .ko")
        shutil.copy(modules / path, stage / "lib" / "modules" / file)
        files.append(file)
    (stage / "lib" / "modules" / "order").write_text("".join(f"{file}\n" for file in files))
    names = [b"."]
    for folder, subfolders, folder_files in os.walk(os.fsencode(stage)):
        for name in subfolders + folder_files:
            names.append(b"./" + os.path.relpath(os.path.join(folder, name), os.fsencode(stage)))
    initramfs = OUT / "initramfs.cpio"
    with open(initramfs, "wb") as archive:
        subprocess.run(["cpio", "-o", "-H", "newc", "-R", "0:0", "--quiet"], cwd=stage,
                       input=b"".join(name + b"\n" for name in sorted(names)), stdout=archive,
                       check=True)
    print(f"{initramfs.stat().st_size} bytes, modules: {' '.join(files)}")
    return initramfs


def accelerator(machine: list[str]) -> tuple[list[str], str]:
    """KVM when a guest reaches its /init there within 5 s (a nested KVM on
    which the kernel never does is no use), else TCG."""
    if os.access("/dev/kvm", os.R_OK | os.W_OK):
        with open(OUT / "kvm-probe.qemu.log", "wb") as log:
            probe = subprocess.Popen(
                [*machine, "-accel", "kvm", "-cpu", "host",
                 "-append", f"{KERNEL_LINE} pixfetch.probe=1",
                 "-serial", f"file:{OUT}/kvm-probe.log"],
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        try:
            probe.wait(5)
        except subprocess.TimeoutExpired:
            probe.terminate()
            probe.wait()
        if "pixfetch-guest: init reached" in read_text(OUT / "kvm-probe.log"):
            return ["-accel", "kvm", "-cpu", "host"], "KVM"
    return ["-accel", "tcg"], "TCG"


class Phases:
    """The steps of the script and what each took."""

    def __init__(self) -> None:
        self.began = time.monotonic()
        self.taken: list[str] = []

    def start(self, name: str) -> None:
        print(f"=== {name} ===")
        self.name, self.clock = name, time.monotonic()

    def end(self) -> None:
        self.taken.append(f"{self.name} {seconds(time.monotonic() - self.clock)}")


def on_signal(number: int, _frame: object) -> None:
    """Ends the script by its way out (what it started is ended there)."""
    sys.exit(128 + number)


def main() -> int:
    # No run of the tool on the host may reach a real serial device: every
    # port names a path that does not exist, but where camera-sim names its
    # pty (in the host runs, started by camera-sim with the variables set
    # here).
    for number in range(1, 6):
        os.environ[f"PIXFETCH_COM{number}"] = str(OUT / "no-such-port")
    for name in ("LANGUAGE", "LC_MESSAGES", "LANG", "LC_ALL"):
        os.environ.pop(name, None)
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGHUP, on_signal)
    os.chdir(ROOT)

    phases = Phases()
    shutil.rmtree(OUT, ignore_errors=True)
    PICTURES.mkdir(parents=True)
    # The camera serves two pictures (of 2 and 9 blocks) and a text file.
    for name in ("PIC00001.PMP", "PIC00002.PMP", "NOTES.TXT"):
        shutil.copy(ROOT / "samples" / name, PICTURES)

    phases.start("build: static pixfetch and camera-sim (preset drivers)")
    subprocess.run(["scripts/configure", "drivers"], stdout=subprocess.DEVNULL, check=True)
    subprocess.run(["cmake", "--build", "--preset", "drivers"], check=True)
    phases.end()

    phases.start("references: the same runs on the host over a pseudo-terminal")
    make_references()
    phases.end()

    phases.start("initramfs: busybox, pixfetch, guest/init, the modules")
    version = kernel_version()
    kernel = f"/boot/vmlinuz-{version}"
    print(f"kernel {kernel}")
    initramfs = make_initramfs(version)
    phases.end()

    machine = ["qemu-system-x86_64", "-nodefaults", "-no-user-config", "-machine", "q35",
               "-m", "256", "-smp", "1", "-display", "none", "-no-reboot",
               "-kernel", kernel, "-initrd", str(initramfs)]
    phases.start("accelerator")
    accel, accel_name = accelerator(machine)
    print(accel_name)
    phases.end()

    sockets = Path(tempfile.mkdtemp(prefix="pixfetch-qemu."))
    guest = Guest([*machine, *accel], sockets)
    report = Report()
    cases = Cases(guest, report)
    try:
        phases.start(f"cases in the guest ({accel_name})")
        for scenario in cases.all():
            cases.run(scenario)
        if guest.up:
            guest.stop()
        phases.end()
    finally:
        cases.line.close(unplug=False)
        if guest.alive() and guest.qemu is not None:
            guest.qemu.terminate()
        shutil.rmtree(sockets, ignore_errors=True)

    print("=== measured ===")
    for entry in phases.taken:
        print(f"  {entry}")
    print(f"  total {seconds(time.monotonic() - phases.began)}")
    print(f"  boots to /init ready: {' '.join(guest.boot_times) or 'none'}")
    print(f"  unplug to the run's end: {' '.join(cases.unplug_spans) or 'none'}")
    print(f"  QEMU ended by itself: {len(cases.crashes)} time(s) in {guest.boots} boot(s)")
    for entry in cases.crashes:
        print(f"    {entry}")
    print(report.summary())
    return 1 if report.failed else 0


if __name__ == "__main__":
    sys.stdout.reconfigure(line_buffering=True)
    if sys.argv[1:2] == ["--host-step"]:
        host_step(Path(sys.argv[2]), sys.argv[3], sys.argv[4:], os.environ["PIXFETCH_COM1"])
    elif sys.argv[1:2] == ["--host-lock"]:
        host_lock(Path(sys.argv[2]), os.environ["PIXFETCH_COM1"])
    else:
        try:
            sys.exit(main())
        except subprocess.CalledProcessError as error:
            sys.exit(f"test-drivers: {' '.join(map(str, error.cmd))} failed "
                     f"(exit code {error.returncode})")
