"""Whole-node test harness: starts pelmorad processes (or pelmora-qt, the node in its window) on
127.0.0.1 with their own temporary data directories and free ports, talks JSON-RPC to them, waits
for conditions, and stops what it started by process id, also when a test fails.

Python 3 standard library only. A test script does:

    from harness import NodeSet, wait_until
    with NodeSet(bindir, count=2) as nodes:
        a, b = nodes
        a.start(); b.start(["-connect=127.0.0.1:%d" % a.port])
        wait_until(lambda: b.rpc("getconnectioncount") == 1)
"""
import argparse
import atexit
import base64
import http.client
import json
import os
import random
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time


class RpcError(Exception):
    """A JSON-RPC error object returned by the node."""

    def __init__(self, error):
        super().__init__("%s (%s)" % (error.get("message"), error.get("code")))
        self.code = error.get("code")
        self.message = error.get("message")


# Ports handed out by free_port, one file each naming the owning test's process id. Tests run side
# by side, and a port one of them picked is free until its node binds it: without a reservation
# another test may pick it meanwhile, and its node then answers the first test's calls.
PORT_RESERVATIONS = os.path.join(tempfile.gettempdir(), "pelmora-test-ports")
_reserved = []


def _process_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True


def _reserve(port):
    """True when this process now holds the port's reservation; one left by a test that has
    gone is taken over."""
    path = os.path.join(PORT_RESERVATIONS, str(port))
    for _ in range(2):
        try:
            fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
        except FileExistsError:
            try:
                with open(path) as f:
                    owner = int(f.read() or "0")
            except (OSError, ValueError):
                return False
            # 0: the owner has not written its id yet.
            if owner == 0 or _process_alive(owner):
                return False
            try:
                os.unlink(path)
            except OSError:
                return False
            continue
        with os.fdopen(fd, "w") as f:
            f.write(str(os.getpid()))
        _reserved.append(path)
        return True
    return False


@atexit.register
def _release_ports():
    for path in _reserved:
        try:
            os.unlink(path)
        except OSError:
            pass


def _unassigned_ports():
    """Ports below the range the system assigns to outgoing connections, which may otherwise
    hold a picked port at the moment its node binds it."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low = int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        low = 32768
    return (10000, low) if low > 12000 else (low // 2, low)


def free_port():
    """A port nobody listens on right now on 127.0.0.1, reserved for this test until it ends."""
    os.makedirs(PORT_RESERVATIONS, exist_ok=True)
    first, end = _unassigned_ports()
    while True:
        port = random.randrange(first, end)
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
        if _reserve(port):
            return port


# The connect target of a node that must stay alone: port 1 on this machine. A port that is only
# free now may be taken a minute later by another test's node, which the lone node would then
# reach, since it keeps retrying its target; no test node listens below port 10000.
NOWHERE = "-connect=127.0.0.1:1"


def wait_until(predicate, timeout=30.0, interval=0.1, what="condition"):
    """Polls predicate until it is true; raises TimeoutError naming what was waited for."""
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        try:
            if predicate():
                return
        except (OSError, RpcError, http.client.HTTPException) as e:
            last_error = e
        time.sleep(interval)
    raise TimeoutError("timed out after %.0f s waiting for %s%s" %
                       (timeout, what, " (last error: %s)" % last_error if last_error else ""))


SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def build_dir(bindir):
    """The build folder holding bindir: the nearest folder above it with a CMakeCache.txt."""
    folder = os.path.abspath(bindir)
    while not os.path.isfile(os.path.join(folder, "CMakeCache.txt")):
        parent = os.path.dirname(folder)
        assert parent != folder, "no CMakeCache.txt above " + bindir
        folder = parent
    return folder


def find_program(bindir, name):
    """The program in bindir, or in a folder beside it (the build may put each program in its own
    folder); bindir/name when it is nowhere yet."""
    candidates = [os.path.join(bindir, name)]
    parent = os.path.dirname(os.path.abspath(bindir))
    for entry in sorted(os.listdir(parent)) if os.path.isdir(parent) else []:
        candidates.append(os.path.join(parent, entry, name))
    for path in candidates:
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    return candidates[0]


class Node:
    """One pelmorad process with its own data directory and ports."""

    program = "pelmorad"

    def __init__(self, bindir, root, index):
        self.bindir = bindir
        self.index = index
        self.datadir = os.path.join(root, "node%d" % index)
        os.makedirs(self.datadir, mode=0o700, exist_ok=True)
        self.port = free_port()
        self.rpcport = free_port()
        self.rpcuser = "test"
        self.rpcpassword = secrets.token_hex(16)
        self.process = None
        self.write_config()

    def write_config(self, extra=()):
        lines = ["rpcuser=%s" % self.rpcuser, "rpcpassword=%s" % self.rpcpassword,
                 "rpcport=%d" % self.rpcport, "port=%d" % self.port, "bind=127.0.0.1",
                 "dnsseed=0", "listen=1", "server=1",
                 "printtoconsole=0"]
        lines.extend(extra)
        path = os.path.join(self.datadir, "Pelmora.conf")
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w") as f:
            f.write("\n".join(lines) + "\n")

    @property
    def debug_log(self):
        path = os.path.join(self.datadir, "debug.log")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def start(self, args=(), wait=True, timeout=60.0):
        assert self.process is None or self.process.poll() is not None, "node already running"
        command = [find_program(self.bindir, self.program), "-datadir=" + self.datadir]
        command.extend(self.program_args())
        command.extend(args)
        if not any(a.startswith(("-connect", "-noconnect")) for a in args):
            # A node left to pick its own peers falls back to the built-in seeds after a
            # minute; a connect target on a closed local port keeps every test on this machine.
            command.append(NOWHERE)
        self.stdout = open(os.path.join(self.datadir, "stdout.txt"), "ab")
        self.process = subprocess.Popen(command, stdout=self.stdout, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL, env=self.environment())
        if wait:
            self.wait_for_rpc(timeout)
        return self.process

    def program_args(self):
        """Arguments the program always gets, before the test's own."""
        return []

    def environment(self):
        """The process's environment; None: this one's."""
        return None

    def wait_for_rpc(self, timeout=60.0):
        def ready():
            if self.process.poll() is not None:
                raise RuntimeError("node %d exited with %d during start:\n%s" %
                                   (self.index, self.process.returncode, self.debug_log[-4000:]))
            try:
                self.rpc("getinfo")
                return True
            except RpcError as e:
                return e.code != -28  # still warming up
        wait_until(ready, timeout, what="node %d to answer RPC" % self.index)

    def rpc_raw(self, body, timeout=60.0):
        """Posts body (bytes) and returns (status, reply text)."""
        auth = base64.b64encode(("%s:%s" % (self.rpcuser, self.rpcpassword)).encode()).decode()
        conn = http.client.HTTPConnection("127.0.0.1", self.rpcport, timeout=timeout)
        try:
            conn.request("POST", "/", body, {"Authorization": "Basic " + auth,
                                              "Content-Type": "application/json"})
            reply = conn.getresponse()
            return reply.status, reply.read().decode("utf-8", errors="replace")
        finally:
            conn.close()

    def rpc(self, method, *params, timeout=60.0):
        body = json.dumps({"jsonrpc": "1.0", "id": 1, "method": method,
                           "params": list(params)}).encode()
        _, text = self.rpc_raw(body, timeout)
        reply = json.loads(text)
        if reply.get("error"):
            raise RpcError(reply["error"])
        return reply.get("result")

    def cli(self, *args, stdin=None, check=True):
        """Runs pelmora-cli against this node; gives (exit status, output)."""
        command = [find_program(self.bindir, "pelmora-cli"), "-datadir=" + self.datadir]
        command.extend(args)
        done = subprocess.run(command, input=stdin, capture_output=True, text=True, timeout=120)
        if check and done.returncode != 0:
            raise RuntimeError("pelmora-cli %s failed (%d): %s" %
                               (" ".join(args), done.returncode, done.stderr or done.stdout))
        return done.returncode, done.stdout

    def stop(self, timeout=60.0):
        """Asks the node to stop over RPC and waits for its exit; gives the exit status."""
        if self.process is None or self.process.poll() is not None:
            return self.process.returncode if self.process else None
        try:
            self.rpc("stop", timeout=10)
        except (OSError, RpcError, http.client.HTTPException):
            self.process.send_signal(signal.SIGTERM)
        return self.wait(timeout)

    def wait(self, timeout=60.0):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise RuntimeError("node %d did not stop within %.0f s" % (self.index, timeout))

    def kill(self):
        """Stops the process at once by its id (SIGKILL)."""
        if self.process is not None and self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGKILL)
            self.process.wait()
        return self.process.returncode if self.process else None


class GuiNode(Node):
    """One pelmora-qt process: the same node in its window, with "-server" so that tests reach its
    RPC, English texts, its own settings store (XDG_CONFIG_HOME) and runtime folder (the
    single-instance socket, XDG_RUNTIME_DIR), and no display unless one is given (an Xvfb
    server's): offscreen, message boxes cannot be closed from outside."""

    program = "pelmora-qt"

    def __init__(self, bindir, root, index, display=None):
        super().__init__(bindir, root, index)
        self.display = display
        self.config_home = os.path.join(root, "gui%d-config" % index)
        self.runtime_dir = os.path.join(root, "gui%d-runtime" % index)
        for path in (self.config_home, self.runtime_dir):
            os.makedirs(path, mode=0o700, exist_ok=True)

    def program_args(self):
        return ["-server", "-lang=en"]

    def environment(self):
        env = dict(os.environ)
        env.update(XDG_CONFIG_HOME=self.config_home, XDG_RUNTIME_DIR=self.runtime_dir,
                   LANG="C.UTF-8", TZ="UTC")
        env.pop("LC_ALL", None)
        if self.display:
            env.update(DISPLAY=self.display, QT_QPA_PLATFORM="xcb")
        else:
            env["QT_QPA_PLATFORM"] = "offscreen"
        return env

    @property
    def settings_file(self):
        return os.path.join(self.config_home, "Pelmora", "Pelmora-Qt.conf")


class Xvfb:
    """A virtual X display for GUI processes, stopped by its process id on leaving the block."""

    def __init__(self, width=1366, height=900):
        self.width = width
        self.height = height
        self.process = None
        self.display = None

    def __enter__(self):
        if shutil.which("Xvfb") is None:
            raise RuntimeError("Xvfb is not installed (scripts/install-deps)")
        for number in range(90 + os.getpid() % 500, 1100):
            if os.path.exists("/tmp/.X11-unix/X%d" % number) or \
                    os.path.exists("/tmp/.X%d-lock" % number):
                continue
            self.process = subprocess.Popen(
                ["Xvfb", ":%d" % number, "-screen", "0", "%dx%dx24" % (self.width, self.height),
                 "-nolisten", "tcp"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                wait_until(lambda: self.process.poll() is not None or
                           os.path.exists("/tmp/.X11-unix/X%d" % number), 20,
                           what="Xvfb :%d" % number)
            except TimeoutError:
                self.__exit__(None, None, None)
                raise
            if self.process.poll() is None:
                self.display = ":%d" % number
                return self
        raise RuntimeError("no free X display number")

    def environment(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        return env

    def run(self, *command):
        """Runs an X client (xdotool, import) against the display; gives its output."""
        done = subprocess.run(list(command), env=self.environment(), capture_output=True,
                              text=True, timeout=60)
        return done.returncode, done.stdout

    def __exit__(self, kind, value, tb):
        if self.process is not None and self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.kill(self.process.pid, signal.SIGKILL)
                self.process.wait()
        return False


class NodeSet:
    """A group of nodes in one temporary folder; leaving the block kills whatever still runs."""

    def __init__(self, bindir, count=1, keep=False):
        self.root = tempfile.mkdtemp(prefix="pelmora-functional-")
        self.keep = keep
        self.bindir = bindir
        self.nodes = [Node(bindir, self.root, i) for i in range(count)]

    def add(self):
        node = Node(self.bindir, self.root, len(self.nodes))
        self.nodes.append(node)
        return node

    def add_gui(self, display=None):
        """A pelmora-qt node beside the others (offscreen without a display)."""
        node = GuiNode(self.bindir, self.root, len(self.nodes), display)
        self.nodes.append(node)
        return node

    def __enter__(self):
        return self.nodes

    def __exit__(self, kind, value, tb):
        for node in self.nodes:
            node.kill()
        if kind is not None:
            for node in self.nodes:
                sys.stderr.write("---- node %d debug.log (tail) ----\n%s\n" %
                                 (node.index, node.debug_log[-3000:]))
        if not self.keep and kind is None:
            shutil.rmtree(self.root, ignore_errors=True)
        return False


def parse_args():
    """The command line every functional test takes from CTest."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--bindir", required=True, help="folder holding pelmorad and pelmora-cli")
    parser.add_argument("--keep", action="store_true", help="keep the data directories")
    return parser.parse_args()
