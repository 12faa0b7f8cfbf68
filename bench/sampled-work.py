#!/usr/bin/env python3
"""The main thread's work in the intervals a benchmark's meter listed, as a
profiler sampled it.

The meter counts the main thread's processor time between two ticks of its
timer. In a virtual machine that reports no steal time, that clock also runs
while the host holds the thread's processor, or while the thread waits in the
kernel with interrupts masked for the hypervisor: an interval can count more
"work" than it lasted. A profiler's processor-clock samples (perf record -F
4000 -k CLOCK_MONOTONIC) land only while the thread runs its own or the
kernel's code, so their sum over an interval is the work done in it.

    sampled-work.py PERF_DATA TOOL_OUTPUT [--comm NAME]

TOOL_OUTPUT holds the meter's "interval ending ..." lines (its standard
error). Prints one line per interval and, last, the longest sampled work."""
import argparse
import bisect
import re
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("perf_data")
    parser.add_argument("tool_output")
    parser.add_argument("--comm", default="tessary-screens")
    args = parser.parse_args()

    # The main thread is the one whose id is the process's.
    script = subprocess.run(["perf", "script", "-i", args.perf_data, "--comm", args.comm, "-F", "pid,tid,time,period"],
                            capture_output=True, text=True, check=True).stdout
    samples = []
    for line in script.splitlines():
        # "PID/TID TIME: PERIOD"
        fields = line.replace(":", " ").split()
        if len(fields) < 3 or "/" not in fields[0]:
            continue
        pid, tid = fields[0].split("/", 1)
        if pid == tid:
            samples.append((float(fields[1]), float(fields[2])))
    samples.sort()
    times = [t for t, _ in samples]

    pattern = re.compile(r"interval ending ([\d.]+) s: wall ([\d.]+) ms, work ([\d.]+) ms")
    longest = 0.0
    counted = 0.0
    n = 0
    with open(args.tool_output, errors="replace") as f:
        for line in f:
            m = pattern.search(line)
            if not m:
                continue
            end, wall, work = float(m.group(1)), float(m.group(2)), float(m.group(3))
            a = bisect.bisect_left(times, end - wall / 1e3)
            b = bisect.bisect_right(times, end)
            sampled = sum(p for _, p in samples[a:b]) / 1e6
            print(f"interval: wall {wall:6.1f} ms, clock's work {work:6.1f} ms, sampled work {sampled:5.1f} ms")
            longest = max(longest, sampled)
            counted = max(counted, work)
            n += 1
    if not samples:
        print("sampled-work: no samples of the main thread", file=sys.stderr)
        return 1
    print(f"main-thread work sampled by perf: longest {longest:.1f} ms in the {n} intervals over 6 ms "
          f"by the thread's clock (the clock's longest {counted:.1f} ms; every other interval counted at most 6 ms)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
