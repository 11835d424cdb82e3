"""Stopping the real program under a virtual display loses nothing: with a received payment under
a label made on the receive page, a payment sent from the send page and amounts shown in another
unit (chosen in the Options dialog), the program is stopped by
Ctrl+Q, by "pelmora-cli stop" and by SIGTERM, each ending with "Shutdown : done", exit 0 and a
wallet.dat that db5.3_verify passes; after each restart the balance, the history (as the program
exports it), the label and the settings store are as they were. Killed (SIGKILL) right after a
send is confirmed, it starts again with the payment in place and without asking for a salvage."""
import os
import signal

from guidrive import (amount_of, confirm, export_history, keys, new_receiving_address,
                      node_with_chain, restart_gui, send_and_confirm, start_gui_on, step,
                      wait_window, wait_window_gone, wallet_verifies_clean)
from harness import NodeSet, Xvfb, parse_args, wait_until

SHOT = "gui_shutdown"
LABEL = "kept across stops"


def wallet_state(gui, address):
    with open(gui.settings_file) as f:
        settings = f.read()
    txs = sorted((t["txid"], t["category"], t["amount"], t["confirmations"])
                 for t in gui.rpc("listtransactions", "*", 1000))
    return {"balance": gui.rpc("getbalance"), "transactions": txs,
            "label": gui.rpc("getaccount", address),
            "labelled": gui.rpc("getaddressesbyaccount", LABEL), "settings": settings}


def show_amounts_in_millis(xvfb, gui, window):
    """Options, Display: the unit after the first (mPLM, a thousandth), then OK."""
    keys(xvfb, window, "alt+s", "o")
    dialog = wait_window(xvfb, gui.process.pid, "Options")
    keys(xvfb, dialog, "alt+d", "alt+u", "Down")
    step(xvfb, SHOT, "options_unit")
    keys(xvfb, dialog, "alt+o")
    wait_window_gone(xvfb, gui.process.pid, "Options")


def stopped_cleanly(gui, stops):
    assert gui.wait(120) == 0
    assert gui.debug_log.count("Shutdown : done") == stops
    wallet_verifies_clean(gui)


def main():
    args = parse_args()
    with Xvfb(1366, 900) as xvfb:
        nodes = NodeSet(args.bindir, count=0, keep=args.keep)
        with nodes:
            peer, chain = node_with_chain(nodes, 24, 60)
            gui, window = start_gui_on(nodes, xvfb, peer)
            wait_until(lambda: gui.rpc("getblockcount") == chain.height, 60, what="the chain")
            address = new_receiving_address(xvfb, gui, window, LABEL)
            confirm(chain, peer, gui, peer.rpc("sendtoaddress", address, 500))
            back = peer.rpc("getnewaddress")
            confirm(chain, peer, gui, send_and_confirm(xvfb, gui, window, back, "120", SHOT))
            show_amounts_in_millis(xvfb, gui, window)
            # Both rows confirmed, as every restart shows them.
            history = export_history(xvfb, gui, window, os.path.join(gui.home, "before.csv"),
                                     lambda rows: all(r["Confirmed"] == "true" for r in rows))
            assert [r["Type"] for r in history] == ["Sent to", "Received with"], history
            assert "Amount (mPLM)" in history[0] and amount_of(history[1]) == 500000, history

            def stop_by_keys():
                keys(xvfb, window, "ctrl+q")

            def stop_by_cli():
                status, out = gui.cli("stop")
                assert status == 0 and "stopping" in out, out

            def stop_by_signal():
                os.kill(gui.process.pid, signal.SIGTERM)

            state = None
            for stops, (name, stop) in enumerate([("ctrl_q", stop_by_keys), ("cli", stop_by_cli),
                                                  ("sigterm", stop_by_signal)], 1):
                if state is None:
                    # The first stop writes the settings store as every later one finds it.
                    stop()
                    stopped_cleanly(gui, stops)
                    window = restart_gui(gui, xvfb, peer)
                    state = wallet_state(gui, address)
                    assert state["label"] == LABEL and state["labelled"] == [address], state
                    assert "nDisplayUnit=1\n" in state["settings"], state["settings"]
                    continue
                step(xvfb, SHOT, "before_" + name)
                stop()
                stopped_cleanly(gui, stops)
                window = restart_gui(gui, xvfb, peer)
                assert wallet_state(gui, address) == state, name
            step(xvfb, SHOT, "restarted")
            after = export_history(xvfb, gui, window, os.path.join(gui.home, "after.csv"))
            assert after == history, (history, after)

            # Killed at once after a confirmed send: nothing lost, nothing to salvage.
            txid = send_and_confirm(xvfb, gui, window, back, "30", SHOT)
            confirm(chain, peer, gui, txid)
            balance = gui.rpc("getbalance")
            gui.kill()
            log_size = len(gui.debug_log)
            window = restart_gui(gui, xvfb, peer)
            step(xvfb, SHOT, "after_kill")
            assert gui.rpc("gettransaction", txid)["confirmations"] == 1
            assert gui.rpc("getbalance") == balance
            assert "salvage" not in gui.debug_log[log_size:].lower()
            assert gui.stop() == 0
            wallet_verifies_clean(gui)
            assert peer.stop() == 0


if __name__ == "__main__":
    main()
