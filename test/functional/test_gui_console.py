"""The debug window of the real program under a virtual display, driven with the keyboard beside
a pelmorad on 127.0.0.1: the console answers getblockcount and help; walletpassphrase and
importprivkey typed with their secrets are echoed masked, left out of the history (Up) and leave
no trace in debug.log, the settings store or any other file of the program's; setban from the
console reaches the ban list. On the Peers tab the pelmorad peer is listed with its details,
banned for an hour from its context menu (disconnected, listed) and unbanned from the ban list's."""
import os
import re

from chainbuild import Key
from guidrive import (console_command, console_history, keys, node_with_chain,
                      open_debug_window, start_gui_on, step, wait_window, wait_window_gone)
from harness import NodeSet, Xvfb, parse_args, wait_until
from nodechain import KEY_PREFIX, SECRET_PREFIX

SHOT = "gui_console"
HEIGHT = 12
PASSPHRASE = "no-such-passphrase-7f3a"


def files_holding(folders, secret):
    """The files under the folders whose bytes hold the secret."""
    found = []
    for folder in folders:
        for top, _, names in os.walk(folder):
            for name in names:
                path = os.path.join(top, name)
                with open(path, "rb") as f:
                    if secret.encode() in f.read():
                        found.append(path)
    return found


def console(xvfb, gui, debug):
    tail = console_command(xvfb, debug, "getblockcount")
    assert re.search(r"\n%d(\n|$)" % HEIGHT, tail), tail
    tail = console_command(xvfb, debug, "help")
    for command in ("getblockcount", "setban", "stop"):
        assert "\n%s" % command in tail, (command, tail)
    step(xvfb, SHOT, "help")

    # Secrets: the echo hides them, the command still runs.
    tail = console_command(xvfb, debug, "walletpassphrase %s 60" % PASSPHRASE)
    assert tail.startswith("walletpassphrase (\u2026) (\u2026)\n"), tail
    assert "unencrypted wallet" in tail and "(code -15)" in tail, tail
    key = Key(0x6A1D0C55, KEY_PREFIX, SECRET_PREFIX)
    tail = console_command(xvfb, debug, "importprivkey %s imported" % key.wif)
    assert tail.startswith("importprivkey (\u2026) (\u2026)\n"), tail
    wait_until(lambda: gui.rpc("validateaddress", key.address)["ismine"], 30,
               what="the imported key in the wallet")
    step(xvfb, SHOT, "secrets_masked")

    tail = console_command(xvfb, debug, "setban 127.0.0.2 add")
    assert [b["address"] for b in gui.rpc("listbanned")] == ["127.0.0.2/32"]
    keys(xvfb, debug, "alt+p")
    step(xvfb, SHOT, "console_ban_listed")

    # The history skips the two secret commands; the top stays at the first command.
    history = console_history(xvfb, debug, 4)
    assert history == ["setban 127.0.0.2 add", "help", "getblockcount", "getblockcount"], history
    return key


def peers_and_bans(xvfb, gui, debug, peer):
    keys(xvfb, debug, "alt+p")
    # The first Tab enters the peer list, its one row selected: the detail panel shows it.
    keys(xvfb, debug, "Tab")
    step(xvfb, SHOT, "peer_details")
    [info] = gui.rpc("getpeerinfo")
    assert info["subversion"].startswith("/Pelmora:") and not info["inbound"], info
    # The GUI dials its "-connect" peer again at once, so the drop may be over before a poll of
    # the GUI's count: the peer's end shows it, as its connection from the GUI's port going.
    [connection] = [p["addr"] for p in peer.rpc("getpeerinfo")]
    keys(xvfb, debug, "Menu")
    menu = wait_window(xvfb, gui.process.pid, "Pelmora-Qt")
    keys(xvfb, menu, "h")
    wait_window_gone(xvfb, gui.process.pid, "Pelmora-Qt")
    wait_until(lambda: connection not in [p["addr"] for p in peer.rpc("getpeerinfo")], 60,
               what="the peer's connection from %s dropped" % connection)
    [ban] = gui.rpc("listbanned")
    assert ban["address"] == "127.0.0.1/32", ban
    assert ban["banned_until"] - ban["ban_created"] == 3600, ban
    step(xvfb, SHOT, "peer_banned")
    # The ban does not hold back the GUI's own -connect target: it dials the peer again at once,
    # and the returning row takes the focus from the ban list. The peer has served its turn here.
    assert peer.stop() == 0
    wait_until(lambda: gui.rpc("getconnectioncount") == 0, 30, what="the peer gone")
    # The ban list, shown now, is next: its one row is the peer's.
    keys(xvfb, debug, "Tab")

    def unbanned():
        keys(xvfb, debug, "space", "Menu")
        try:
            # No menu on the tab bar or the empty peer list: a short wait, then the next one.
            menu = wait_window(xvfb, gui.process.pid, "Pelmora-Qt", timeout=15)
        except TimeoutError:
            menu = None
        if menu:
            keys(xvfb, menu, "u")
            try:
                wait_window_gone(xvfb, gui.process.pid, "Pelmora-Qt", timeout=15)
            except TimeoutError:
                # The peer list's menu (its row stays until the next refresh): no "u" there.
                keys(xvfb, menu, "Escape")
                wait_window_gone(xvfb, gui.process.pid, "Pelmora-Qt")
        if gui.rpc("listbanned") == []:
            return True
        keys(xvfb, debug, "Tab")  # only the two lists and the tab bar take the focus here
        return False
    wait_until(unbanned, 180, interval=1, what="the peer unbanned")
    step(xvfb, SHOT, "peer_unbanned")


def main():
    args = parse_args()
    with Xvfb(1366, 900) as xvfb:
        nodes = NodeSet(args.bindir, count=0, keep=args.keep)
        with nodes:
            peer, _ = node_with_chain(nodes, HEIGHT, HEIGHT + 10)
            gui, window = start_gui_on(nodes, xvfb, peer)
            wait_until(lambda: gui.rpc("getblockcount") == HEIGHT, 60, what="the chain")
            debug = open_debug_window(xvfb, gui, window)
            peers_and_bans(xvfb, gui, debug, peer)
            key = console(xvfb, gui, debug)
            assert gui.stop() == 0
            # After the stop, which writes the settings store and the log for the last time.
            for secret in (PASSPHRASE, key.wif):
                assert files_holding([gui.datadir, gui.config_home, gui.home], secret) == [], \
                    secret


if __name__ == "__main__":
    main()
