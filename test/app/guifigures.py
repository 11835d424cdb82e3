"""The GUI program's figures on real processes on 127.0.0.1, by hand (not a test: it never fails
on a figure), each printed beside the benchmark it is compared with:

    PYTHONPATH=test/functional PELMORA_SOLVER=build/test/functional/pelmora-solver \\
        python3 test/app/guifigures.py --build build

- start to window shown: pelmora-qt (offscreen) from exec to "Main window shown" in its log on a
  fresh data directory, beside pelmorad from exec to "Done loading" on a fresh one; median of 5
  (startup_bench measures the same pair in-tree);
- event-loop lag while 1,000 blocks arrive from a loopback pelmorad (the program's own start code
  run by test_guiaccept's FiguresSync step, the probe a 10 ms timer on the GUI thread);
- a history of 100,000 rows (100 payments of 1,000 outputs to the GUI wallet's addresses, mined by
  the solver): time from exec to the first page of rows, per filter keystroke, the lag at rest and
  during a send (FiguresHistory step), beside walletmodels_bench and guilag_bench.
The machine's load average is printed with the figures."""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from harness import NOWHERE, NodeSet, find_program, wait_until
from nodechain import NodeChain, submit


def figure(text):
    print(text, flush=True)


def load():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def wait_for_log(process, path, text, timeout=300.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError("exited before %r" % text)
        if os.path.exists(path):
            with open(path, errors="replace") as f:
                if text in f.read():
                    return
        time.sleep(0.005)
    raise RuntimeError("no %r within %.0f s" % (text, timeout))


def start_time(program, args, text, env):
    """Seconds from exec to the log line on a fresh data directory; the process stopped by its
    pid afterwards."""
    with tempfile.TemporaryDirectory() as root:
        datadir = os.path.join(root, "data")
        os.makedirs(datadir)
        child_env = dict(env, HOME=root, XDG_CONFIG_HOME=os.path.join(root, "config"),
                         XDG_DATA_HOME=os.path.join(root, "xdg"))
        begin = time.monotonic()
        process = subprocess.Popen([program, "-datadir=" + datadir, NOWHERE, "-listen=0",
                                    "-dnsseed=0"] + args, env=child_env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for_log(process, os.path.join(datadir, "debug.log"), text)
            return time.monotonic() - begin
        finally:
            os.kill(process.pid, signal.SIGTERM)
            try:
                process.wait(120)
            except subprocess.TimeoutExpired:
                os.kill(process.pid, signal.SIGKILL)
                process.wait()


class GuiStep:
    """One run of test_guiaccept's child entry point with a step, by its pid."""

    def __init__(self, test_program, step, args, root):
        env = dict(os.environ, PELMORA_GUI_STEP=step, PELMORA_GUI_ARGS="\n".join(args) + "\n",
                   QT_QPA_PLATFORM="offscreen", HOME=root,
                   XDG_CONFIG_HOME=os.path.join(root, "config"),
                   XDG_DATA_HOME=os.path.join(root, "xdg"),
                   PELMORA_FIGURE_T0_MS=str(int(time.time() * 1000)))
        self.process = subprocess.Popen([test_program, "--gtest_filter=GuiChild.Run"], env=env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.values = {}

    def value(self, key, timeout=3600.0):
        deadline = time.monotonic() + timeout
        while key not in self.values:
            if time.monotonic() > deadline:
                raise RuntimeError("no %s" % key)
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError("the GUI run ended before %s" % key)
            sys.stdout.write("  | " + line)
            parts = line.rstrip("\n").split(" ", 1)
            if len(parts) == 2:
                self.values[parts[0]] = parts[1]
        return self.values[key]

    def tell(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def finish(self, timeout=600):
        try:
            self.value("GUIEXIT", timeout)
        finally:
            if self.process.poll() is None:
                try:
                    self.process.wait(60)
                except subprocess.TimeoutExpired:
                    os.kill(self.process.pid, signal.SIGKILL)
                    self.process.wait()


def start_figures(bindir, runs):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    gui = [start_time(find_program(bindir, "pelmora-qt"), ["-lang=en"], "Main window shown", env)
           for _ in range(runs)]
    node = [start_time(find_program(bindir, "pelmorad"), [], "init message: Done loading", env)
            for _ in range(runs)]
    figure("start to window shown (pelmora-qt, fresh dir): median %.0f ms of %s (load %s)" %
           (statistics.median(gui) * 1000, ["%.0f" % (t * 1000) for t in gui], load()))
    figure("start to Done loading (pelmorad, fresh dir): median %.0f ms of %s (load %s)" %
           (statistics.median(node) * 1000, ["%.0f" % (t * 1000) for t in node], load()))
    figure("ratio window/Done loading: %.2f" % (statistics.median(gui) / statistics.median(node)))


def history_figures(bindir, test_program, blocks, payments, outputs):
    with NodeSet(bindir, 2) as nodes:
        payer, wallet = nodes
        # The GUI wallet's addresses, made by pelmorad on the GUI's own data directory.
        wallet.start()
        addresses = [wallet.rpc("getnewaddress") for _ in range(outputs)]
        assert wallet.stop() == 0
        payer.start()
        chain = NodeChain(payer, budget=blocks + 80)
        began = time.monotonic()
        built = [chain.next_block() for _ in range(blocks)]
        figure("%d blocks solved in %.0f s (load %s)" % (blocks, time.monotonic() - began, load()))
        root = os.path.join(wallet.datadir, "home")
        os.makedirs(root, exist_ok=True)
        args = ["-datadir=" + wallet.datadir, "-connect=127.0.0.1:%d" % payer.port, "-listen=0",
                "-lang=en", "-rpcport=%d" % wallet.rpcport]
        run = GuiStep(test_program, "FiguresSync", args, root)
        figure("window shown after %s ms (empty wallet, data directory made by pelmorad)" %
               run.value("WINDOW_MS"))
        run.value("READY_FOR_BLOCKS")
        run.tell("HEIGHT %d" % blocks)
        for block in built:
            submit(payer, block)
        figure("%d blocks arrived in %s ms; event-loop lag (largest gap of a 10 ms timer): %s ms "
               "(bound 100 ms; load %s)" % (blocks, run.value("BLOCKS_MS"),
                                            run.value("LAG_BLOCKS_MS"), load()))
        payer.rpc("importprivkey", chain.key.wif, "")
        amount = 0.01
        for i in range(payments):
            payer.rpc("sendmany", "", {address: amount for address in addresses})
            if i % 10 == 9:
                chain.confirm_pool(payer)
        chain.confirm_pool(payer)
        run.tell("ROWS %d" % (payments * outputs))
        figure("history listed by the running window: %s rows" % run.value("ROWS"))
        run.finish()
        # The same history after a restart.
        back = payer.rpc("getnewaddress")
        run = GuiStep(test_program, "FiguresHistory", args, root)
        figure("window shown after %s ms; first page of the history after %s ms (%s rows; load %s)"
               % (run.value("WINDOW_MS"), run.value("FIRST_PAGE_MS"), run.value("ROWS"), load()))
        figure("filter keystroke: median %s ms, largest %s ms" %
               (run.value("KEYSTROKE_MEDIAN_MS"), run.value("KEYSTROKE_MAX_MS")))
        figure("event-loop lag at rest with the history open: %s ms (bound 100 ms)" %
               run.value("LAG_AT_REST_MS"))
        run.tell("PAYTO " + back)
        figure("event-loop lag during a send: %s ms (reported, not bounded)" %
               run.value("LAG_SEND_MS"))
        run.finish()


def benches(bench):
    if not bench or not os.path.exists(bench):
        return
    pattern = ("BM_PelmoraQtStartToWindowShownEmptyDir|BM_PelmoradStartToDoneLoadingEmptyDir|"
               "FilterKeystroke100k|ReadSevenRoles100k|TableModelBuild100k|DecomposeOnly100k|"
               "EventLoopLag")
    done = subprocess.run([bench, "--benchmark_filter=" + pattern], capture_output=True, text=True)
    figure(done.stdout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--blocks", type=int, default=1000)
    parser.add_argument("--payments", type=int, default=100)
    parser.add_argument("--outputs", type=int, default=1000)
    parser.add_argument("--skip-start", action="store_true")
    parser.add_argument("--skip-history", action="store_true")
    parser.add_argument("--skip-bench", action="store_true")
    args = parser.parse_args()
    bindir = os.path.join(args.build, "src", "app")
    if not args.skip_start:
        start_figures(bindir, args.runs)
    if not args.skip_history:
        history_figures(bindir, os.path.join(args.build, "test", "app", "test_app"),
                        args.blocks, args.payments, args.outputs)
    if not args.skip_bench:
        benches(os.path.join(args.build, "bench", "pelmora-bench"))


if __name__ == "__main__":
    main()
