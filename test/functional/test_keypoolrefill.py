"""keypoolrefill on a running node on 127.0.0.1: a size above the bound of 1,000,000 keys is
refused; a refill of the bound writes its keys in batches while getblockcount is answered within a
second and a call that needs the wallet lock as well (getaddressesbyaccount) within a few seconds,
long before the refill's end (it lets such calls in between batches, whose pace a loaded machine
slows);
a stop during it ends the process within five seconds, and the keys written before the stop are in
the wallet when the node starts again: the pool is larger and its keys are the wallet's."""
import threading
import time

from harness import NodeSet, parse_args, wait_until
from nodechain import expect_error

BOUND = 1000000
REFUSED = "Invalid parameter, size above the limit of 1000000"


def answered_within(node, seconds, method, *params):
    start = time.monotonic()
    node.rpc(method, *params, timeout=seconds + 30)
    elapsed = time.monotonic() - start
    assert elapsed < seconds, "%s took %.2f s during the refill" % (method, elapsed)


def main():
    args = parse_args()
    with NodeSet(args.bindir, count=1, keep=args.keep) as (node,):
        node.start()
        for size in (2147483647, BOUND + 1):
            expect_error(node, -8, REFUSED, "keypoolrefill", size)
        assert "keypoolrefill" in node.rpc("help", "keypoolrefill")
        assert str(BOUND) in node.rpc("help", "keypoolrefill")
        before = node.rpc("getinfo")["keypoolsize"]

        outcome = {}

        def refill():
            try:
                outcome["result"] = node.rpc("keypoolrefill", BOUND, timeout=3600)
            except Exception as e:  # the stop closes the call's connection
                outcome["error"] = e
        worker = threading.Thread(target=refill, daemon=True)
        worker.start()
        # Batches are committed and seen by others while the refill goes on.
        wait_until(lambda: node.rpc("getinfo")["keypoolsize"] > before + 2000, timeout=120,
                   what="the first batches of the refill")
        for _ in range(5):
            answered_within(node, 1.0, "getblockcount")
            answered_within(node, 5.0, "getaddressesbyaccount", "")
            time.sleep(0.2)
        written = node.rpc("getinfo")["keypoolsize"]
        assert worker.is_alive() and written < BOUND, written

        start = time.monotonic()
        assert node.stop(timeout=60) == 0
        elapsed = time.monotonic() - start
        assert elapsed < 5.0, "the stop took %.1f s during the refill" % elapsed
        worker.join(30)
        assert not worker.is_alive()
        assert "result" not in outcome, outcome

        node.start()
        kept = node.rpc("getinfo")["keypoolsize"]
        assert written <= kept < BOUND, (before, written, kept)
        address = node.rpc("getnewaddress")
        assert node.rpc("validateaddress", address)["ismine"] is True
        assert node.rpc("dumpprivkey", address)
        assert node.stop() == 0
    print("keypoolrefill: bound refused, batches beside other calls, a stop keeps the keys")


if __name__ == "__main__":
    main()
