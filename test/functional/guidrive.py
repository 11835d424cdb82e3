"""Driving the real pelmora-qt as its users do: a virtual X display (the harness's Xvfb), keys and
typed text through xdotool only (menus by their mnemonics, Alt+1 ... Alt+5, Ctrl+Q), the program's
clipboard read with xclip, and a screenshot (ImageMagick) after each step into the build's
artifacts/screenshots/. What the program did is checked through its RPC ("-server"), its files and
debug.log.

A key reaches the window that has the input focus. With no window manager a window just mapped,
or one a closed box gave back its place to, may not have it: every key press here first gives the
focus to the window it is meant for and waits until the X server reports it there.

    with Xvfb() as xvfb, NodeSet(bindir, count=0) as _:
        gui = add_driven_gui(nodes, xvfb)
        gui.start(wait=True)
        window = main_window(xvfb, gui)
        keys(xvfb, window, "alt+2")
"""
import csv
import os
import re
import signal
import subprocess
import time

from harness import GuiNode, find_program, wait_until
from nodechain import NodeChain

SCREENSHOTS = os.environ.get("PELMORA_SCREENSHOT_DIR", "")
MAIN_TITLE = "Pelmora - Wallet"
_shots = [0]


def screenshot(xvfb, name):
    """The whole screen as artifacts/screenshots/<name>.png (nothing when no folder is set)."""
    if not SCREENSHOTS:
        return
    os.makedirs(SCREENSHOTS, exist_ok=True)
    xvfb.run("import", "-window", "root", os.path.join(SCREENSHOTS, name + ".png"))


def step(xvfb, prefix, name):
    """A screenshot numbered in the order of the steps of one test script."""
    _shots[0] += 1
    screenshot(xvfb, "%s_%02d_%s" % (prefix, _shots[0], name))


def wallet_verifies_clean(node):
    done = subprocess.run(["db5.3_verify", "-q", "wallet.dat"], cwd=node.datadir,
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, "wallet.dat does not verify: %s%s" % (done.stdout, done.stderr)


def visible_windows(xvfb, pid):
    status, out = xvfb.run("xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", ".")
    return out.split() if status == 0 else []


def window_titles(xvfb, pid):
    """{window id: title} of the process's visible windows."""
    titles = {}
    for window in visible_windows(xvfb, pid):
        status, name = xvfb.run("xdotool", "getwindowname", window)
        if status == 0:
            titles[window] = name.rstrip("\n")
    return titles


def find_window(xvfb, pid, title):
    """The id of the process's visible window whose title starts with `title`, or None."""
    for window, name in window_titles(xvfb, pid).items():
        if name.startswith(title):
            return window
    return None


def wait_window(xvfb, pid, title, timeout=60.0):
    found = []

    def shown():
        window = find_window(xvfb, pid, title)
        if window:
            found.append(window)
        return bool(window)
    wait_until(shown, timeout, interval=0.2,
               what="window %r (shown: %r)" % (title, list(window_titles(xvfb, pid).values())))
    return found[-1]


def wait_window_gone(xvfb, pid, title, timeout=30.0):
    wait_until(lambda: find_window(xvfb, pid, title) is None, timeout, interval=0.2,
               what="window %r to close" % title)


def main_window(xvfb, node, timeout=120.0):
    return wait_window(xvfb, node.process.pid, MAIN_TITLE, timeout)


def window_geometry(xvfb, node):
    """(x, y, width, height) of the process's main window."""
    window = find_window(xvfb, node.process.pid, MAIN_TITLE)
    if window is None:
        return None
    _, out = xvfb.run("xdotool", "getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in out.split())
    return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))


def focus(xvfb, window, timeout=20.0):
    """Gives the window the input focus and waits until the server reports it there."""
    def focused():
        xvfb.run("xdotool", "windowfocus", "--sync", window)
        _, out = xvfb.run("xdotool", "getwindowfocus")
        return out.strip() == str(window)
    wait_until(focused, timeout, interval=0.2, what="the focus on window %s" % window)


def keys(xvfb, window, *names):
    """Presses the keys (xdotool names, "alt+2", "ctrl+q", "Return") one after the other."""
    focus(xvfb, window)
    status, _ = xvfb.run("xdotool", "key", "--clearmodifiers", "--delay", "80", *names)
    assert status == 0, names


def press_key(xvfb, window, key):
    """One key to a window that may be going away (a box, a window closing): one try."""
    xvfb.run("xdotool", "windowfocus", "--sync", window)
    xvfb.run("xdotool", "key", "--clearmodifiers", key)


def type_text(xvfb, window, text):
    """Types the text into the focused field of the window."""
    focus(xvfb, window)
    status, _ = xvfb.run("xdotool", "type", "--clearmodifiers", "--delay", "25", text)
    assert status == 0


def clipboard(xvfb):
    """The text the program put on the clipboard ("" when none)."""
    status, out = xvfb.run("xclip", "-o", "-selection", "clipboard")
    return out if status == 0 else ""


_markers = [0]


def copy_fresh(xvfb, window, copy_keys, timeout=30.0):
    """Puts a text of ours on the clipboard, presses the copy keys and gives what the program
    copied once it replaced ours; None if it did not within the time-out (nothing selected).

    A copy handled late leaves the clipboard as it was: without a marker of ours, an earlier copy
    would be read as this one's."""
    _markers[0] += 1
    marker = "pelmora-test-clipboard-%d-%d" % (os.getpid(), _markers[0])
    # xclip keeps the clipboard, in the foreground, until another client takes it over.
    owner = subprocess.Popen(["xclip", "-i", "-quiet", "-selection", "clipboard"],
                             env=xvfb.environment(), stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        owner.stdin.write(marker.encode())
        owner.stdin.close()
        wait_until(lambda: clipboard(xvfb) == marker, 30, what="our marker on the clipboard")
        keys(xvfb, window, *copy_keys)
        got = []

        def replaced():
            got.append(clipboard(xvfb))
            return got[-1] != marker
        try:
            wait_until(replaced, timeout, interval=0.1, what="the copy by %r" % (copy_keys,))
        except TimeoutError:
            return None
        return got[-1]
    finally:
        if owner.poll() is None:
            os.kill(owner.pid, signal.SIGTERM)
        owner.wait()


def copied(xvfb, window, copy_keys, accept=bool, timeout=60.0):
    """Presses the copy keys until the program copies a text that `accept` takes; gives it."""
    got = []

    def taken():
        got.append(copy_fresh(xvfb, window, copy_keys, timeout=5))
        return bool(got[-1]) and accept(got[-1])
    wait_until(taken, timeout, interval=0.3, what="a copy by %r" % (copy_keys,))
    return got[-1]


def field_text(xvfb, window, mnemonic, timeout=5.0):
    """The text of the field a label's mnemonic leads to (selected and copied); for polling, so
    an empty field gives "" after a short wait."""
    return field_text_keys(xvfb, window, [mnemonic], timeout)


def answer_box(xvfb, pid, title, *answer, timeout=60.0):
    """Waits for the box with this title, presses the answer keys in it, waits for it to go."""
    box = wait_window(xvfb, pid, title, timeout)
    keys(xvfb, box, *answer)
    wait_window_gone(xvfb, pid, title)
    return box


def status_bar_busy(xvfb, node):
    """Whether the left part of the status bar (the sync label and progress bar) shows anything:
    with both hidden it is one flat colour."""
    x, y, width, height = window_geometry(xvfb, node)
    crop = "%dx%d+%d+%d" % (width * 3 // 4, 22, x + 4, y + height - 26)
    status, out = xvfb.run("import", "-window", "root", "-crop", crop, "-format",
                           "%[fx:standard_deviation]", "info:")
    assert status == 0, out
    return float(out.strip() or 0) > 0.01


def window_pixels(xvfb, node, top=0, bottom=0):
    """The main window's pixels without `top` and `bottom` rows, as (r, g, b) tuples."""
    x, y, width, height = window_geometry(xvfb, node)
    crop = "%dx%d+%d+%d" % (width, height - top - bottom, x, y + top)
    done = subprocess.run(["import", "-window", "root", "-crop", crop, "-depth", "8", "ppm:-"],
                          env=xvfb.environment(), capture_output=True, timeout=60)
    assert done.returncode == 0, done.stderr
    data = done.stdout
    # Binary PPM: "P6", width, height, the largest value, one white space, then the pixels.
    fields = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    pixels = data[fields.end():]
    return [tuple(pixels[i:i + 3]) for i in range(0, len(pixels) - 2, 3)]


def red_pixels(xvfb, node):
    """How many pixels of the window's pages (the tab strip and the status bar left out) are of
    a plain red: the overview's "(out of sync)" marks."""
    return sum(1 for r, g, b in window_pixels(xvfb, node, top=130, bottom=30)
               if r > 180 and g < 90 and b < 90)


class DrivenGui(GuiNode):
    """A pelmora-qt node on the display with a home folder of its own (file dialogs start there)."""

    def __init__(self, bindir, root, index, display):
        super().__init__(bindir, root, index, display)
        self.home = os.path.join(root, "gui%d-home" % index)
        os.makedirs(self.home, mode=0o700, exist_ok=True)

    def environment(self):
        env = super().environment()
        env["HOME"] = self.home
        return env


def add_driven_gui(nodes, xvfb):
    node = DrivenGui(nodes.bindir, nodes.root, len(nodes.nodes), xvfb.display)
    nodes.nodes.append(node)
    return node


class Run:
    """One pelmora-qt process started apart from a node's own start (any data directory)."""

    def __init__(self, gui, datadir, args):
        command = [find_program(gui.bindir, "pelmora-qt"), "-datadir=" + datadir]
        command.extend(gui.program_args())
        command.extend(args)
        self.started = time.monotonic()
        self.process = subprocess.Popen(command, env=gui.environment(), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def wait(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            os.kill(self.process.pid, 9)
            self.process.wait()
            raise


def close_boxes_until_exit(xvfb, run, timeout=90.0):
    """Answers every box the process shows with Return until it ends; gives (status, boxes)."""
    boxes = 0
    deadline = time.monotonic() + timeout
    while run.process.poll() is None and time.monotonic() < deadline:
        windows = visible_windows(xvfb, run.process.pid)
        if windows:
            boxes += 1
            press_key(xvfb, windows[-1], "Return")
            time.sleep(0.5)
        else:
            time.sleep(0.2)
    return run.wait(10), boxes


# The wallet's pages, as the user reaches them.

def new_receiving_address(xvfb, gui, window, label):
    """A new address on the receive page under `label`, copied from the page; gives it."""
    keys(xvfb, window, "alt+2")
    keys(xvfb, window, "alt+n")
    dialog = wait_window(xvfb, gui.process.pid, "New receiving address")
    type_text(xvfb, dialog, label)
    keys(xvfb, dialog, "Return")
    wait_window_gone(xvfb, gui.process.pid, "New receiving address")
    # The page selects the new row (maybe only after the dialog went): its copy button takes it.
    return copied(xvfb, window, ["alt+c"], lambda text: gui.rpc("getaccount", text) == label)


def fill_send_page(xvfb, window, address, amount):
    keys(xvfb, window, "alt+3")
    keys(xvfb, window, "alt+t", "ctrl+a")
    type_text(xvfb, window, address)
    keys(xvfb, window, "alt+m", "ctrl+a")
    type_text(xvfb, window, amount)


def send_and_confirm(xvfb, gui, window, address, amount, prefix):
    """Pays `amount` (text) to the address from the send page and answers the confirmation
    with Yes; gives the transaction id the node's wallet reports."""
    before = {t["txid"] for t in gui.rpc("listtransactions", "*", 1000)}
    fill_send_page(xvfb, window, address, amount)
    step(xvfb, prefix, "send_page_filled")
    keys(xvfb, window, "alt+e")
    box = wait_window(xvfb, gui.process.pid, "Confirm send coins")
    step(xvfb, prefix, "send_confirm_box")
    keys(xvfb, box, "alt+y")
    wait_window_gone(xvfb, gui.process.pid, "Confirm send coins")
    return new_send(gui, before)


def new_send(gui, before, timeout=30.0):
    found = []

    def sent():
        found[:] = [t["txid"] for t in gui.rpc("listtransactions", "*", 1000)
                    if t["category"] == "send" and t["txid"] not in before]
        return bool(found)
    wait_until(sent, timeout, what="the send in the wallet")
    return found[0]


def export_history(xvfb, gui, window, path, accept=None, timeout=60.0):
    """The history page's rows as the program exports them (File, Export) to `path`; with
    `accept`, exported again (to path-1.csv, ...) until it takes the rows: the table follows a
    new block at its next poll, after the RPC shows it."""
    if accept is None:
        return export_once(xvfb, gui, window, path)
    base, extension = os.path.splitext(path)
    rows = []

    def taken():
        tries = len(rows)
        rows.append(export_once(xvfb, gui, window,
                                "%s-%d%s" % (base, tries, extension) if tries else path))
        return accept(rows[-1])
    try:
        wait_until(taken, timeout, interval=0.5, what="the history's rows")
    except TimeoutError:
        raise AssertionError("the history's rows, as last exported: %r" % (rows[-1:],))
    return rows[-1]


def export_once(xvfb, gui, window, path):
    keys(xvfb, window, "alt+4")
    keys(xvfb, window, "alt+f", "e")
    dialog = wait_window(xvfb, gui.process.pid, "Export Transaction Data")
    # The file name field has the focus, its text selected.
    type_text(xvfb, dialog, path)
    keys(xvfb, dialog, "Return")
    answer_box(xvfb, gui.process.pid, "Exporting Successful", "Return")
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def open_debug_window(xvfb, gui, window):
    keys(xvfb, window, "alt+h", "d")
    return wait_window(xvfb, gui.process.pid, "Debug window")


def console_text(xvfb, debug):
    """The console's whole output, selected and copied; the line edit has the focus after."""
    keys(xvfb, debug, "alt+c", "shift+Tab")
    text = copy_fresh(xvfb, debug, ["ctrl+a", "ctrl+c"], 60)
    assert text is not None and "Pelmora RPC console" in text, text
    keys(xvfb, debug, "Tab")  # back to the line edit
    # A line break inside a message is copied as a line or paragraph separator.
    return text.replace("\u2028", "\n").replace("\u2029", "\n")


def console_command(xvfb, debug, command, timeout=60.0):
    """Types a command into the console and waits for its reply; gives the console's text from
    the command's echo on (the echo, then each message as its time, a mark and its text)."""
    keys(xvfb, debug, "alt+c")
    type_text(xvfb, debug, command)
    keys(xvfb, debug, "Return")
    echo = command.split(" ")[0]
    # A message: its time, the mark (an image, copied as U+FFFC) and its text, each on a line.
    echoed = re.compile(r"\d\d:\d\d:\d\d\n\ufffc\n(%s[ \n])" % re.escape(echo))
    tail = []

    def answered():
        text = console_text(xvfb, debug)
        starts = [m.start(1) for m in echoed.finditer(text)]
        tail.append(text[starts[-1]:] if starts else "")
        # A reply is the next message: its time stamp.
        return re.search(r"\n\d\d:\d\d:\d\d\n", tail[-1])
    wait_until(answered, timeout, interval=0.5, what="the console's answer to %r" % echo)
    return tail[-1]


def console_history(xvfb, debug, steps):
    """The line edit's text after each of `steps` presses of Up (the console's history)."""
    seen = []
    keys(xvfb, debug, "alt+c")
    for _ in range(steps):
        seen.append(field_text_keys(xvfb, debug, ["Up"]))
    keys(xvfb, debug, "ctrl+a", "BackSpace")
    return seen


def field_text_keys(xvfb, window, moves, timeout=30.0):
    """The focused field's text after the moves, selected and copied ("" when nothing was copied
    within the time-out: an empty field copies nothing)."""
    keys(xvfb, window, *moves)
    return copy_fresh(xvfb, window, ["ctrl+a", "ctrl+c"], timeout) or ""


# A pelmorad peer holding a chain built here, and the GUI wallet beside it.

def node_with_chain(nodes, blocks, budget):
    """A pelmorad with `blocks` blocks of a chain planned for `budget`; its wallet holds the
    chain's key. Gives (node, chain)."""
    node = nodes.add()
    node.start(["-staking=0"])
    chain = NodeChain(node, budget=budget)
    chain.extend(node, blocks)
    assert node.rpc("importprivkey", chain.key.wif, "miner") is None
    return node, chain


def start_gui_on(nodes, xvfb, peer, args=()):
    """A pelmora-qt connected to the peer alone; gives (gui, main window)."""
    gui = add_driven_gui(nodes, xvfb)
    gui.start(["-connect=127.0.0.1:%d" % peer.port] + list(args), wait=True, timeout=120)
    return gui, main_window(xvfb, gui)


def restart_gui(gui, xvfb, peer, args=()):
    gui.start(["-connect=127.0.0.1:%d" % peer.port] + list(args), wait=True, timeout=120)
    return main_window(xvfb, gui)


def confirm(chain, node, gui, txid):
    """A block holding the peer's pool once the transaction reached it; waits for the GUI to
    have it."""
    wait_until(lambda: txid in node.rpc("getrawmempool"), 60, what="%s at the peer" % txid)
    chain.confirm_pool(node)
    wait_until(lambda: gui.rpc("getblockcount") == chain.height, 60, what="the GUI at the tip")


def amount_of(row):
    """The amount of an exported history row, as a number."""
    key = next(k for k in row if k.startswith("Amount"))
    return float(row[key].replace(",", ""))
