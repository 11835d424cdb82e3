"""The GUI program as a process under a virtual display: a first start on an empty data directory
(the configuration file, the settings store, the log, RPC), the two ways to stop it, the exit codes
with their message boxes closed by a key press, the refused second instance that leaves the first
one's hand-over socket alive, and pictures of the splash and the catching-up window."""
import os
import subprocess
import sys
import time

from guidrive import (Run, close_boxes_until_exit, main_window, press_key, screenshot,
                      visible_windows, wallet_verifies_clean, window_geometry)
from harness import NodeSet, Xvfb, parse_args, wait_until


def fresh_start_and_two_stops(nodes, xvfb):
    node = nodes.add_gui(xvfb.display)
    conf = os.path.join(node.datadir, "Pelmora.conf")
    os.remove(conf)
    rpc = ["-rpcuser=%s" % node.rpcuser, "-rpcpassword=%s" % node.rpcpassword,
           "-rpcport=%d" % node.rpcport]
    node.start(rpc + ["-port=%d" % node.port, "-bind=127.0.0.1", "-dnsseed=0", "-listen=1"],
               wait=False)
    wait_until(lambda: "init message: Loading" in node.debug_log or node.process.poll() is not None,
               120, what="the first init messages")
    screenshot(xvfb, "gui_splash")
    node.wait_for_rpc(120)
    assert node.rpc("getinfo")["blocks"] >= 0
    assert os.stat(conf).st_mode & 0o777 == 0o600, oct(os.stat(conf).st_mode)
    with open(conf) as f:
        assert f.read() == "lang=en\n"
    assert os.path.exists(node.settings_file), "no settings store"
    log = node.debug_log
    for text in ("init message: Loading block index...", "init message: Done loading"):
        assert text in log, text
    # The splash may still be the only window: wait for the main one and its placement.
    main_window(xvfb, node)
    wait_until(lambda: window_geometry(xvfb, node) == (171, 130, 1024, 440), 20,
               what="the window placed at (171, 130), 1024 x 440")
    screenshot(xvfb, "gui_window_catching_up")
    status, _ = node.cli(*(rpc + ["stop"]))
    assert status == 0
    assert node.wait(120) == 0
    assert "Shutdown : done" in node.debug_log
    wallet_verifies_clean(node)

    # Again, stopped from the keyboard.
    node.start(rpc + ["-port=%d" % node.port, "-bind=127.0.0.1", "-dnsseed=0"], wait=True,
               timeout=120)
    wait_until(lambda: visible_windows(xvfb, node.process.pid), 60, what="the main window")
    # A window just mapped may not take the focus yet: press again until the program ends.
    deadline = time.monotonic() + 60
    while node.process.poll() is None and time.monotonic() < deadline:
        windows = visible_windows(xvfb, node.process.pid)
        if windows:
            press_key(xvfb, windows[0], "ctrl+q")
        try:
            node.process.wait(3)
        except subprocess.TimeoutExpired:
            pass
    assert node.wait(120) == 0
    assert node.debug_log.count("Shutdown : done") == 2
    wallet_verifies_clean(node)


def exit_codes(nodes, xvfb):
    first = nodes.add_gui(xvfb.display)
    first.start(wait=True, timeout=120)
    other = nodes.add_gui(xvfb.display)
    missing = os.path.join(nodes.root, "not-there")
    # The case, the program's settings and data directory, its arguments, the exit code.
    cases = [
        ("missing data directory", other, missing, [], 1),
        ("help", other, other.datadir, ["--help"], 1),
        ("test network", other, other.datadir, ["-testnet"], 1),
        # Same data directory and runtime folder as the first: the lock refuses it.
        ("second instance", first, first.datadir, [], 1),
    ]
    for name, gui, datadir, args, expected in cases:
        status, boxes = close_boxes_until_exit(xvfb, Run(gui, datadir, args))
        assert status == expected, "%s: exit %s, not %s" % (name, status, expected)
        assert boxes >= 1, "%s: no box was shown" % name
    assert not os.path.exists(missing), "a file was written for a missing data directory"

    # The first instance still answers, and still takes hand-overs.
    assert first.rpc("getinfo") is not None
    handover = Run(first, first.datadir, ["Pelmora:PAddress?amount=1"])
    assert handover.wait(60) == 0
    assert first.stop() == 0


def small_screen(nodes, xvfb):
    # Below 440 px of height the window keeps its proportions: 439 x 1024 / 440 = 1021.
    node = nodes.add_gui(xvfb.display)
    node.start(wait=True, timeout=120)
    shown = []

    def placed():
        shown.append(window_geometry(xvfb, node))
        return shown[-1] is not None and shown[-1][2:] == (1021, 439)
    # The window may be mapped before its size is settled.
    try:
        wait_until(placed, 60, what="the window at 1021 x 439")
    except TimeoutError:
        raise AssertionError("the window is at %r, not 1021 x 439" % (shown[-1:],))
    assert node.stop() == 0


def main():
    args = parse_args()
    screens = [((1366, 900), [fresh_start_and_two_stops, exit_codes]),
               ((1024, 439), [small_screen])]
    for size, cases in screens:
        with Xvfb(*size) as xvfb:
            for case in cases:
                sys.stdout.write("%s ... " % case.__name__)
                sys.stdout.flush()
                nodes = NodeSet(args.bindir, count=0, keep=args.keep)
                with nodes:
                    case(nodes, xvfb)
                sys.stdout.write("ok\n")


if __name__ == "__main__":
    main()
