"""A new user's path with the real program under a virtual display: the README's GUI command
("scripts/run --gui") on a fresh home folder brings up pelmora-qt on a fresh data directory, its
splash showing the init messages; Pelmora.conf (mode 0600, with the RPC password the script
wrote), the settings store, wallet.dat and backups/ appear. A second pelmora-qt with a
"pelmora:" URI on the same data directory hands it over and exits 0, and the running window shows
the send page filled with that address and amount; a second start without a URI is refused by the
lock and leaves the first one taking hand-overs. Ctrl+Q ends it with "Shutdown : done".

As in test_readme.py, the script runs against the build folder CTest uses, already built, so it
configures and builds nothing; the program gets free ports on 127.0.0.1 and a closed local port
as its only peer."""
import os
import re
import shutil
import signal
import stat
import subprocess
import tempfile
import time

from guidrive import (Run, close_boxes_until_exit, field_text, keys, main_window, step,
                      wait_window, wallet_verifies_clean)
from harness import (NOWHERE, SOURCE_DIR, Node, Xvfb, build_dir, find_program, free_port,
                     parse_args, wait_until)

SHOT = "gui_newuser"


class ScriptGui(Node):
    """pelmora-qt as scripts/run starts it (the script execs it: one process id), reached through
    the RPC password the script wrote."""

    def __init__(self, bindir, env, datadir, log_path):
        self.bindir = bindir
        self.env = env
        self.datadir = datadir
        self.index = 0
        self.port = free_port()
        self.rpcport = free_port()
        self.rpcuser = self.rpcpassword = None
        self.out = open(log_path, "ab")
        self.log_path = log_path
        args = ["-server", "-lang=en", "-port=%d" % self.port, "-rpcport=%d" % self.rpcport,
                "-bind=127.0.0.1", NOWHERE, "-dnsseed=0", "-discover=0"]
        self.process = subprocess.Popen(
            [os.path.join(SOURCE_DIR, "scripts", "run"), "--gui"] + args, cwd=SOURCE_DIR,
            env=env, stdout=self.out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
            start_new_session=True)

    def program(self):
        with open("/proc/%d/cmdline" % self.process.pid, "rb") as f:
            return os.path.basename(f.read().split(b"\0")[0])

    def read_password(self):
        with open(os.path.join(self.datadir, "Pelmora.conf")) as f:
            values = dict(line.split("=", 1) for line in f.read().split())
        self.rpcuser, self.rpcpassword = values["rpcuser"], values["rpcpassword"]

    def kill(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        self.out.close()


class Second(Run):
    """Another pelmora-qt in the same environment (the same home, hence data directory)."""

    def __init__(self, bindir, env, args):
        self.started = time.monotonic()
        self.process = subprocess.Popen([find_program(bindir, "pelmora-qt"), "-lang=en"] + args,
                                        env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def handover(xvfb, bindir, env, gui, window, address, amount):
    second = Second(bindir, env, ["pelmora:%s?amount=%s" % (address, amount)])
    assert second.wait(60) == 0
    took = time.monotonic() - second.started
    # A hand-over is a message on a local socket; a start of a whole node takes far longer.
    assert took < 10, "the hand-over took %.1f s" % took
    # A page already holding a payment gets a row more; the fields' mnemonics, the same in each
    # row, go from row to row.
    wait_until(lambda: field_text(xvfb, window, "alt+t") == address, 30,
               what="the send page to show the address")

    def amount_shown():
        text = field_text(xvfb, window, "alt+m")
        return re.fullmatch(r"[0-9.]+", text) and float(text) == float(amount)
    wait_until(amount_shown, 30, what="the send page to show the amount")
    return took


def new_user(xvfb, bindir, root):
    home = os.path.join(root, "home")
    runtime = os.path.join(root, "runtime")
    os.makedirs(home)
    os.makedirs(runtime, mode=0o700)
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_") and k != "LC_ALL"}
    env.update(HOME=home, XDG_RUNTIME_DIR=runtime, DISPLAY=xvfb.display, QT_QPA_PLATFORM="xcb",
               LANG="C.UTF-8", TZ="UTC", BUILD_DIR=build_dir(bindir), SKIP_CONFIGURE="1")
    datadir = os.path.join(home, ".local", "share", "Pelmora")
    gui = ScriptGui(bindir, env, datadir, os.path.join(root, "run.txt"))
    try:
        wait_until(lambda: gui.process.poll() is None and gui.program() == b"pelmora-qt", 600,
                   interval=0.2, what="scripts/run to start pelmora-qt")
        wait_until(lambda: "init message: " in gui.debug_log, 120, what="the first init message")
        step(xvfb, SHOT, "splash")
        window = main_window(xvfb, gui)
        step(xvfb, SHOT, "window")
        for text in ("init message: Loading block index...", "init message: Loading wallet...",
                     "init message: Done loading"):
            assert text in gui.debug_log, text
        conf = os.path.join(datadir, "Pelmora.conf")
        assert stat.S_IMODE(os.stat(conf).st_mode) == 0o600
        with open(conf) as f:
            assert re.match(r"rpcuser=pelmorarpc\nrpcpassword=[0-9a-f]{64}\n", f.read())
        gui.read_password()
        gui.wait_for_rpc(60)
        assert os.path.isfile(os.path.join(home, ".config", "Pelmora", "Pelmora-Qt.conf"))
        assert os.path.isfile(os.path.join(datadir, "wallet.dat"))
        assert os.path.isdir(os.path.join(datadir, "backups"))

        address = gui.rpc("getnewaddress")
        took = [handover(xvfb, bindir, env, gui, window, address, "1")]
        step(xvfb, SHOT, "handed_over")
        status, boxes = close_boxes_until_exit(xvfb, Second(bindir, env, []))
        assert status == 1 and boxes >= 1, (status, boxes)
        other = gui.rpc("getnewaddress")
        took.append(handover(xvfb, bindir, env, gui, window, other, "2.5"))
        step(xvfb, SHOT, "handed_over_again")
        print("hand-overs took %s s" % ", ".join("%.2f" % t for t in took))

        keys(xvfb, window, "ctrl+q")
        assert gui.wait(120) == 0
        assert gui.debug_log.count("Shutdown : done") == 1
        wallet_verifies_clean(gui)
    except BaseException:
        gui.kill()
        with open(gui.log_path, errors="replace") as f:
            print(f.read()[-3000:])
        print(gui.debug_log[-3000:])
        raise
    gui.kill()


def main():
    args = parse_args()
    root = tempfile.mkdtemp(prefix="pelmora-gui-newuser-")
    try:
        with Xvfb(1366, 900) as xvfb:
            new_user(xvfb, args.bindir, root)
    finally:
        if not args.keep:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
