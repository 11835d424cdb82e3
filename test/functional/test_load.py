"""Load on running nodes. Three main-network nodes in a line (A-B-C, C connected to B only): A's
wallet holds a chain's coinbases, splits them into many coins, and sends 1,000 payments to C's
addresses while B relays them; every one reaches C's pool, blocks built here confirm them in
several blocks, and both wallets list each payment exactly once, the amounts summing. Then 16
clients, each on its own kept connection, call getinfo and getbalance on C (16 RPC workers) for
30 seconds, and 16 more, each with a new connection per call, do so on B (the default 4 workers):
no request fails and every answer agrees with the chain and the wallet.

Prints figures (lines beginning "figure:"), never failing on them: payments per second accepted
into A's pool, RPC requests per second at 16 clients, blocks per second of a three-node download
(two fresh nodes take A's chain, B from A and C from B) and a start's time to "Done loading".
figures.py runs the same measurements with larger sizes beside bench floors."""
from figures import PAYMENTS, RPC_CLIENTS, figure, load
from harness import parse_args


def main():
    args = parse_args()
    got = load(args.bindir, args.keep)
    figure("three-node download: %.1f blocks per second (%d blocks holding %d payments)" %
           (got["download_per_s"], got["download_blocks"], PAYMENTS))
    figure("start to \"Done loading\": %.3f s (empty data directory)" % got["done_loading_s"])
    figure("payments accepted into the pool: %.1f per second (%d sendtoaddress on A)" %
           (got["payments_per_s"], PAYMENTS))
    figure("payments reaching the far node's pool: %.1f per second" % got["relayed_per_s"])
    figure("RPC requests per second at %d clients: %.0f (kept connections, %d workers, "
           "a wallet of %d payments)" % (RPC_CLIENTS, got["rpc_per_s"], RPC_CLIENTS, PAYMENTS))
    figure("RPC requests per second at %d clients: %.0f (a connection per call, 4 workers, "
           "an empty wallet)" %
           (RPC_CLIENTS, got["rpc_new_connection_per_s"]))
    print("load: all passed")


if __name__ == "__main__":
    main()
