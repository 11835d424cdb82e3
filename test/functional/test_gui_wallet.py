"""The GUI wallet as its user drives it with the keyboard under a virtual display, beside a
pelmorad on 127.0.0.1 holding a back-dated chain: the window catches up ("Synchronizing with
network..." and the progress bar in the status bar, the overview's "(out of sync)" marks, all gone
once up to date), a receiving address is
made and copied from the receive page and paid by the peer, part is paid back from the send page
through its confirmation box, and the wallet is encrypted from the Settings menu (the program
closes), after which a send asks for the passphrase, refuses a wrong one, sends with the right one
and leaves the wallet locked. Each step is checked through the program's RPC, its exported
history and debug.log, with a screenshot."""
import os

from guidrive import (amount_of, answer_box, confirm, export_history, fill_send_page, keys,
                      main_window, new_receiving_address, new_send, node_with_chain, red_pixels,
                      restart_gui, send_and_confirm, start_gui_on, status_bar_busy, step, type_text,
                      wait_window, wait_window_gone, wallet_verifies_clean)
from harness import NodeSet, Xvfb, parse_args, wait_until
from nodechain import expect_error

SHOT = "gui_wallet"
PLANNED = 150  # blocks the chain's dates leave room for: the first ones are hours old
PASSPHRASE = "correct horse 42 battery"
# Encryption makes the key pool anew: a small one keeps that short on a loaded machine.
GUI_ARGS = ["-keypool=20"]


def sync(nodes, xvfb):
    peer, chain = node_with_chain(nodes, 20, PLANNED)
    gui, window = start_gui_on(nodes, xvfb, peer, GUI_ARGS)
    wait_until(lambda: gui.rpc("getblockcount") == 20, 60, what="the first blocks")
    # Behind by hours: the label and the progress bar show.
    wait_until(lambda: status_bar_busy(xvfb, gui), 30, what="the sync label")
    # The overview paints its marks on its own, after the status bar.
    wait_until(lambda: red_pixels(xvfb, gui) > 50, 30, what="the overview's out-of-sync marks")
    step(xvfb, SHOT, "synchronizing")
    chain.extend(peer, 30)
    wait_until(lambda: gui.rpc("getblockcount") == 50, 60, what="50 blocks")
    wait_until(lambda: status_bar_busy(xvfb, gui), 30, what="the sync label still shown")
    step(xvfb, SHOT, "synchronizing_further")
    # The rest brings the tip within the hour and a half that counts as up to date.
    chain.extend(peer, 50)
    wait_until(lambda: gui.rpc("getblockcount") == 100, 60, what="the peer's height")
    wait_until(lambda: not status_bar_busy(xvfb, gui), 30, what="the sync label to go")
    wait_until(lambda: red_pixels(xvfb, gui) == 0, 30, what="the out-of-sync marks to go")
    step(xvfb, SHOT, "up_to_date")
    assert "init message: Done loading" in gui.debug_log
    return peer, chain, gui, window


def receive(xvfb, peer, chain, gui, window):
    address = new_receiving_address(xvfb, gui, window, "from the node")
    step(xvfb, SHOT, "receive_address_copied")
    check = gui.rpc("validateaddress", address)
    assert check["isvalid"] and check["ismine"], check
    assert gui.rpc("getaccount", address) == "from the node"
    txid = peer.rpc("sendtoaddress", address, 1000)
    confirm(chain, peer, gui, txid)
    wait_until(lambda: gui.rpc("getbalance") == 1000, 30, what="the GUI's balance")
    keys(xvfb, window, "alt+1")
    step(xvfb, SHOT, "overview_received")
    rows = export_history(xvfb, gui, window, os.path.join(gui.home, "received.csv"),
                          lambda rows: [r["Confirmed"] for r in rows] == ["true"])
    step(xvfb, SHOT, "history_received")
    assert len(rows) == 1, rows
    row = rows[0]
    assert row["Type"] == "Received with" and row["Confirmed"] == "true", row
    assert row["Label"] == "from the node" and row["Address"] == address, row
    assert amount_of(row) == 1000, row
    assert row["ID"].startswith(txid), row
    assert gui.rpc("gettransaction", txid)["confirmations"] == 1
    return address


def send(xvfb, peer, chain, gui, window):
    back = peer.rpc("getnewaddress", "from the gui")
    txid = send_and_confirm(xvfb, gui, window, back, "250", SHOT)
    confirm(chain, peer, gui, txid)
    fee = gui.rpc("gettransaction", txid)["fee"]
    assert fee < 0, fee
    assert peer.rpc("getreceivedbyaddress", back) == 250
    received = [t for t in peer.rpc("listtransactions", "*", 100) if t["txid"] == txid]
    assert [(t["category"], t["amount"], t["address"]) for t in received] == \
        [("receive", 250, back)], received
    assert gui.rpc("getbalance") == 1000 - 250 + fee
    rows = export_history(xvfb, gui, window, os.path.join(gui.home, "sent.csv"))
    step(xvfb, SHOT, "history_sent")
    sent = [r for r in rows if r["Type"] == "Sent to"]
    assert len(sent) == 1 and sent[0]["Address"] == back, rows
    assert abs(amount_of(sent[0]) - (-250 + fee)) < 1e-9, (sent, fee)
    return txid


def encrypt_and_unlock(xvfb, peer, chain, gui, window):
    pid = gui.process.pid
    keys(xvfb, window, "alt+s", "e")
    dialog = wait_window(xvfb, pid, "Encrypt wallet")
    type_text(xvfb, dialog, PASSPHRASE)
    keys(xvfb, dialog, "Tab")
    type_text(xvfb, dialog, PASSPHRASE)
    step(xvfb, SHOT, "encrypt_dialog")
    keys(xvfb, dialog, "Return")
    answer_box(xvfb, pid, "Confirm wallet encryption", "alt+y")
    # The program closes to finish the encryption, after its box.
    answer_box(xvfb, pid, "Wallet encrypted", "Return", timeout=300)
    assert gui.wait(300) == 0
    assert gui.debug_log.count("Shutdown : done") == 1
    wallet_verifies_clean(gui)

    window = restart_gui(gui, xvfb, peer, GUI_ARGS)
    pid = gui.process.pid
    assert gui.rpc("getinfo")["unlocked_until"] == 0
    back = peer.rpc("getnewaddress", "after encryption")
    before = {t["txid"] for t in gui.rpc("listtransactions", "*", 1000)}
    fill_send_page(xvfb, window, back, "10")
    keys(xvfb, window, "alt+e")
    unlock = wait_window(xvfb, pid, "Unlock wallet")
    type_text(xvfb, unlock, "not the passphrase")
    keys(xvfb, unlock, "Return")
    answer_box(xvfb, pid, "Wallet unlock failed", "Return")
    step(xvfb, SHOT, "unlock_refused")
    assert gui.rpc("getinfo")["unlocked_until"] == 0
    # The dialog stays for another try.
    type_text(xvfb, unlock, PASSPHRASE)
    keys(xvfb, unlock, "Return")
    wait_window_gone(xvfb, pid, "Unlock wallet")
    answer_box(xvfb, pid, "Confirm send coins", "alt+y")
    txid = new_send(gui, before)
    confirm(chain, peer, gui, txid)
    assert peer.rpc("getreceivedbyaddress", back) == 10
    # Locked again once the send is done.
    assert gui.rpc("getinfo")["unlocked_until"] == 0
    expect_error(gui, -13, "Error: Please enter the wallet passphrase", "sendtoaddress", back, 1)
    step(xvfb, SHOT, "sent_locked_again")
    return main_window(xvfb, gui)


def main():
    args = parse_args()
    with Xvfb(1366, 900) as xvfb:
        nodes = NodeSet(args.bindir, count=0, keep=args.keep)
        with nodes:
            peer, chain, gui, window = sync(nodes, xvfb)
            receive(xvfb, peer, chain, gui, window)
            send(xvfb, peer, chain, gui, window)
            encrypt_and_unlock(xvfb, peer, chain, gui, window)
            assert gui.stop() == 0
            assert peer.stop() == 0


if __name__ == "__main__":
    main()
