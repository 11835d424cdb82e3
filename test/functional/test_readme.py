"""A new user's path through the README: "scripts/run" from the source folder, with the home
folder (and the per-user data folder) pointed at a temporary folder, brings up pelmorad in the
foreground; "pelmora-cli getinfo" answers with the RPC password the script wrote into the data
directory's Pelmora.conf (mode 0600), and "pelmora-cli stop" ends that very process. A second run
keeps the password; a relative XDG_DATA_HOME is passed over by the script as by the node.

The script is run against the build folder CTest uses (BUILD_DIR), already configured and built,
so nothing is configured again beside the running suite (SKIP_CONFIGURE) and the build step finds
nothing to do. The node gets free ports on 127.0.0.1 and a peer on a closed local port as its
only connection, so nothing reaches outside this machine.
"""
import os
import re
import shutil
import signal
import stat
import subprocess
import tempfile

from harness import (NOWHERE, SOURCE_DIR, build_dir, find_program, free_port, parse_args,
                     wait_until)


class Run:
    """scripts/run as a process in a session of its own: it execs pelmorad, so the script's
    process id is the node's; a failure kills that session's processes by its id."""

    def __init__(self, bindir, env, log_path):
        self.bindir = bindir
        self.env = env
        self.port = free_port()
        self.rpcport = free_port()
        self.log_path = log_path
        self.out = open(log_path, "ab")
        args = ["-port=%d" % self.port, "-rpcport=%d" % self.rpcport, "-bind=127.0.0.1",
                NOWHERE, "-dnsseed=0", "-discover=0"]
        self.process = subprocess.Popen([os.path.join(SOURCE_DIR, "scripts", "run")] + args,
                                        cwd=SOURCE_DIR, env=env, stdout=self.out,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                        start_new_session=True)

    @property
    def output(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def cli(self, *args):
        done = subprocess.run([find_program(self.bindir, "pelmora-cli"),
                               "-rpcport=%d" % self.rpcport] + list(args),
                              env=self.env, capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout + done.stderr

    def program(self):
        """The program the script's process runs now (pelmorad once the script has exec'd it)."""
        with open("/proc/%d/cmdline" % self.process.pid, "rb") as f:
            return os.path.basename(f.read().split(b"\0")[0])

    def running(self):
        if self.process.poll() is not None:
            raise AssertionError("scripts/run exited with %d:\n%s" %
                                 (self.process.returncode, self.output[-4000:]))
        return True

    def wait_for_getinfo(self):
        # The client is called only once the script's build step is over and it runs the node:
        # the build may be linking the client meanwhile.
        wait_until(lambda: self.running() and self.program() == b"pelmorad", timeout=600,
                   interval=0.2, what="scripts/run to start pelmorad")

        def answers():
            status, out = self.cli("getinfo")
            return self.running() and status == 0 and '"blocks"' in out
        wait_until(answers, timeout=120, interval=0.2, what="pelmora-cli getinfo to answer")

    def stop(self):
        status, out = self.cli("stop")
        assert status == 0 and "Pelmora server stopping" in out, (status, out)
        assert self.process.wait(timeout=60) == 0, self.output[-4000:]

    def kill(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        self.out.close()


def one_run(bindir, env, log_path, datadir, first):
    run = Run(bindir, env, log_path)
    try:
        run.wait_for_getinfo()
        status, out = run.cli("help")
        assert status == 0 and "stop" in out, out
        run.stop()
    finally:
        run.kill()
    conf = os.path.join(datadir, "Pelmora.conf")
    mode = stat.S_IMODE(os.stat(conf).st_mode)
    assert mode == 0o600, "Pelmora.conf is mode %o" % mode
    with open(conf) as f:
        text = f.read()
    assert re.fullmatch(r"rpcuser=pelmorarpc\nrpcpassword=[0-9a-f]{64}\n", text), text
    wrote = "run: wrote an RPC password to %s" % conf
    assert (wrote in run.output) == first, run.output[-2000:]
    assert os.path.isfile(os.path.join(datadir, "debug.log")), "the node ran elsewhere"
    return text


def main():
    args = parse_args()
    root = tempfile.mkdtemp(prefix="pelmora-readme-")
    try:
        home = os.path.join(root, "home")
        data_home = os.path.join(root, "data")
        os.makedirs(home)
        build = build_dir(args.bindir)
        # Every configure run touches this file, also when it changes nothing else.
        cache = os.path.join(build, "CMakeFiles", "cmake.check_cache")
        configured = os.stat(cache).st_mtime_ns
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=data_home, BUILD_DIR=build,
                   SKIP_CONFIGURE="1")
        datadir = os.path.join(data_home, "Pelmora")
        logs = [os.path.join(root, "run%d.txt" % i) for i in range(3)]

        conf = one_run(args.bindir, env, logs[0], datadir, first=True)
        with open(logs[0]) as f:
            assert "install-deps" not in f.read(), "install-deps spoke with everything installed"
        assert not os.path.exists(os.path.join(home, ".local")), "the home folder was used"
        # The second run keeps the password the first one wrote.
        assert one_run(args.bindir, env, logs[1], datadir, first=False) == conf

        # A relative XDG_DATA_HOME does not count, for the script as for the node.
        env["XDG_DATA_HOME"] = "relative/data"
        one_run(args.bindir, env, logs[2], os.path.join(home, ".local", "share", "Pelmora"),
                first=True)
        assert not os.path.exists(os.path.join(SOURCE_DIR, "relative")), "a relative folder"
        assert os.stat(cache).st_mtime_ns == configured, "the build folder was configured again"
    finally:
        if not args.keep:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
