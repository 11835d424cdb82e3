#!/usr/bin/env python3
"""Runs the benchmark program whole in one process, in the order it lists its benchmarks or
shuffled, and fails when it does not run to its end or leaves a scratch folder behind.

Shuffled, the order is drawn from a seed (given, or drawn and printed), so that a failing order
can be run again with --seed: the program lists its benchmarks, and is then run once with that
list, shuffled, as its order file.

The program runs with a temporary folder and a home of its own, so that what it leaves is seen
apart from whatever else the machine runs: every entry left in the temporary folder, and any
default data directory made under the home, is reported.

usage: run_checked.py [--shuffle [--seed N]] [--timeout SECONDS] PROGRAM [ARGUMENTS...]
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile


def leftovers(tmp_dir, home_dir):
    found = sorted(os.path.join(tmp_dir, name) for name in os.listdir(tmp_dir))
    data_dir = os.path.join(home_dir, ".local", "share", "Pelmora")
    if os.path.exists(data_dir):
        found.append(data_dir)
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shuffle", action="store_true")
    parser.add_argument("--seed", type=int)
    parser.add_argument("--timeout", type=float, default=1500)
    parser.add_argument("program")
    parser.add_argument("arguments", nargs=argparse.REMAINDER)
    options = parser.parse_args()

    root = tempfile.mkdtemp(prefix="pelmora-benchrun-")
    tmp_dir = os.path.join(root, "tmp")
    home_dir = os.path.join(root, "home")
    os.makedirs(tmp_dir)
    os.makedirs(home_dir)
    env = dict(os.environ)
    env["TMPDIR"] = tmp_dir
    env["HOME"] = home_dir
    env["XDG_DATA_HOME"] = os.path.join(home_dir, ".local", "share")
    # The program runs in the scratch folder: a relative path is read from here.
    command = [os.path.abspath(options.program)] + options.arguments
    try:
        if options.shuffle:
            listed = subprocess.run(command + ["--benchmark_list_tests=true"], env=env,
                                    cwd=root, stdout=subprocess.PIPE, universal_newlines=True,
                                    timeout=120, check=True)
            names = [line for line in listed.stdout.splitlines() if line.strip()]
            seed = options.seed if options.seed is not None else random.SystemRandom().randrange(
                2**32)
            random.Random(seed).shuffle(names)
            print("shuffled with seed %d (run again with --shuffle --seed %d)" % (seed, seed),
                  flush=True)
            order_file = os.path.join(root, "order.txt")
            with open(order_file, "w") as f:
                f.write("\n".join(names) + "\n")
            command.append("--benchmark_order_file=" + order_file)
        print("running:", " ".join(command), flush=True)
        process = subprocess.Popen(command, env=env, cwd=root)
        try:
            code = process.wait(timeout=options.timeout)
        except subprocess.TimeoutExpired:
            # Only the process this runner started, by its id.
            process.kill()
            process.wait()
            print("FAIL: the benchmark program did not end within %g s" % options.timeout)
            return 1
        left = leftovers(tmp_dir, home_dir)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    failed = False
    if code != 0:
        print("FAIL: the benchmark program ended with %d" % code)
        failed = True
    for path in left:
        print("FAIL: left behind: %s" % os.path.relpath(path, root))
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
