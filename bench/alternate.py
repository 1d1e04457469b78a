#!/usr/bin/env python3
"""Whole-process times of several commands, run in turn, one run of each a round.

    python3 bench/alternate.py ROUNDS NAME=COMMAND...

hyperfine runs all runs of one command before the next, so on a machine
shared with other work a change of load between two blocks shows as a
difference between the commands. Here every round runs each command once, so
that each sees the same load; the first command is the one the others are
measured against. Before every run SCENE.2FC and SCENE are removed from the
current directory (as bench/compare.sh does). Prints the median and least
wall time, the median processor time (user and system) and the median minor
page faults of each command, and each as a multiple of the first command's.
"""
import os
import shlex
import statistics
import sys
import time

WARMUP_ROUNDS = 5


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    rounds = int(sys.argv[1])
    commands = []
    for argument in sys.argv[2:]:
        name, _, command = argument.partition("=")
        commands.append((name, shlex.split(command)))
    wall = {name: [] for name, _ in commands}
    cpu = {name: [] for name, _ in commands}
    faults = {name: [] for name, _ in commands}
    devnull = os.open(os.devnull, os.O_WRONLY)
    for round_number in range(rounds + WARMUP_ROUNDS):
        for name, argv in commands:
            for output in ("SCENE.2FC", "SCENE"):
                try:
                    os.unlink(output)
                except FileNotFoundError:
                    pass
            start = time.perf_counter()
            pid = os.posix_spawn(argv[0], argv, os.environ,
                                 file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1)])
            _, status, usage = os.wait4(pid, 0)
            end = time.perf_counter()
            if os.waitstatus_to_exitcode(status) != 0:
                print(f"alternate.py: {name} failed", file=sys.stderr)
                return 1
            if round_number >= WARMUP_ROUNDS:
                wall[name].append((end - start) * 1000)
                cpu[name].append((usage.ru_utime + usage.ru_stime) * 1000)
                faults[name].append(usage.ru_minflt)
    first = commands[0][0]
    base = (statistics.median(wall[first]), min(wall[first]), statistics.median(cpu[first]))
    print(f"{'command':12s} {'median ms':>10s} {'least ms':>10s} {'cpu ms':>10s} {'faults':>7s}")
    for name, _ in commands:
        median, least, processor = (statistics.median(wall[name]), min(wall[name]),
                                    statistics.median(cpu[name]))
        print(f"{name:12s} {median:10.3f} {least:10.3f} {processor:10.3f} "
              f"{statistics.median(faults[name]):7.0f}   "
              f"x {median / base[0]:.2f} / {least / base[1]:.2f} / {processor / base[2]:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
