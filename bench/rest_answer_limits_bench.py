#!/usr/bin/env python3
"""What an answer of hostile size or pace costs mgr_rest_collect: peak memory
(max RSS) and wall time of one run for 10 MiB answers of three shapes (an
array of small numbers, nesting 5 million deep, one long text), the same for
the kinds that write result files (log-sel_result, and info-model-name with
its info-mem copy) at 10 and 64 MiB of two shapes, and the time until a peer that drips
its answer, or sends interim answers without end, is refused. Beside each:
the bound the client keeps (16 times the body plus 16 MiB), a silent peer
(the time-out of one wait) and, with --baseline-ref, the client of an
earlier commit run on the same answers in the same run.

Usage: bench/rest_answer_limits_bench.py [--build-dir DIR] [--baseline-ref REF] [--scale S] [--runs N]
  --build-dir      Release build of this tree (default build/bench-linux-release)
  --baseline-ref   a commit whose client is built (git archive, in a scratch
                   directory) and measured beside this one, e.g. main
  --scale          QARO_TIME_SCALE of the pace runs (default 30: the 300 s
                   deadline lasts 30 real seconds, its floor)
  --runs           runs of each memory case; the largest peak counts (default 3)
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))
sys.path.insert(0, HERE)

from rest_client_bench import build  # noqa: E402

MIB = 1 << 20
BODY = 10 * MIB
DRIP_MS = 100
# The paced answers last 60 s whole, so a client without a deadline shows
# how long it would have waited.
DRIP_BYTES = 600
CONTINUES = 600


def shapes():
    depth = BODY // 2
    return [
        ("small-number array", {"hugeBody": BODY}),
        ("nesting 5M deep", {"bodyText": "[" * depth + "]" * depth}),
        ("one long text", {"bodyText": "\"" + "x" * (BODY - 2) + "\""}),
    ]


# Result-file kinds: (kind, the route's path for a guid and job, the arguments
# after port and flag), on answers of two shapes: an array of small numbers,
# whose indented text is four times the body, and an array of arrays nested
# three deep ([[[0]]] items), whose text is eleven times the body.
RESULT_SIZES = [10 * MIB, 64 * MIB]
START = "202401021530"
NESTED_ITEM = "[[[0]]]"


def nested_body(size):
    """An array of NESTED_ITEM of exactly size bytes (blanks before the end)."""
    count = (size - 2 + 1) // (len(NESTED_ITEM) + 1)
    text = "[" + ",".join([NESTED_ITEM] * count)
    return text + " " * (size - 1 - len(text)) + "]"


def result_shapes():
    return [("numbers", lambda size: {"hugeBody": size}),
            ("3 deep", lambda size: {"bodyText": nested_body(size)})]


def result_kinds():
    return [
        ("log-sel_result", lambda g: "/plaxor/api/components/server/sel/J%s/result" % g,
         lambda g: ["S", g, "J" + g, START, "1"]),
        ("info-model-name", lambda g: "/plaxor/api/components/server/hw/" + g, lambda g: ["S", g, START, "1"]),
    ]


def result_cases():
    """(label, kind, size, guid, answer) of each result-file case."""
    cases = []
    for shape, answer in result_shapes():
        for kind, _, _ in result_kinds():
            for size in RESULT_SIZES:
                guid = "g%s%s%d" % (kind[:4], shape[0], size // MIB)
                cases.append(("%s, %s, %d MiB" % (kind, shape, size // MIB), kind, size, guid, answer))
    return cases


def result_bound_kib(size):
    return (16 * size + 16 * MIB) // 1024


def build_baseline(ref, scratch):
    source = os.path.join(scratch, "baseline-src")
    os.makedirs(source)
    archive = subprocess.run(["git", "-C", SOURCE_DIR, "archive", ref], check=True, stdout=subprocess.PIPE).stdout
    subprocess.run(["tar", "-x", "-C", source], input=archive, check=True)
    return build(os.path.join(scratch, "baseline-build"), source)


def measured(command, cwd, scale=None):
    """Exit status, wall seconds and max RSS (KiB) of one run, measured by
    /usr/bin/time, a small parent, so the figure is the program's own."""
    env = dict(os.environ)
    env.pop("QARO_TIME_SCALE", None)
    if scale is not None:
        env["QARO_TIME_SCALE"] = str(scale)
    with tempfile.NamedTemporaryFile("r") as out:
        started = time.monotonic()
        subprocess.run(["/usr/bin/time", "-f", "%x %M", "-o", out.name] + command, cwd=cwd, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        seconds = time.monotonic() - started
        words = out.read().strip().splitlines()[-1].split()
    return int(words[0]), seconds, int(words[1])


def main(argv):
    parser = argparse.ArgumentParser(description="mgr_rest_collect against answers of hostile size or pace")
    parser.add_argument("--build-dir", default=os.path.join(SOURCE_DIR, "build", "bench-linux-release"))
    parser.add_argument("--baseline-ref")
    parser.add_argument("--scale", type=float, default=30)
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args(argv[1:])
    build_dir, baseline_ref, scale, runs = options.build_dir, options.baseline_ref, options.scale, options.runs
    scratch = tempfile.mkdtemp(prefix="rest-limits-bench-")
    clients = {"this": build(build_dir)}
    if baseline_ref:
        clients[baseline_ref] = build_baseline(baseline_ref, scratch)
    os.environ["QARO_E2E_PROGRAM_mgr_rest_collect"] = clients["this"]
    os.environ["QARO_E2E_TMP"] = scratch
    from harness import FakePlaxor, Installation

    routes = [dict(answer, path="/plaxor/api/job/shape%d" % n) for n, (_, answer) in enumerate(shapes())]
    routes += [
        {"path": "/plaxor/api/job/drip", "dripMs": DRIP_MS, "bodyText": "\"" + "x" * (DRIP_BYTES - 120) + "\""},
        {"path": "/plaxor/api/job/continue", "fault": "endless-continue", "continueEveryMs": DRIP_MS,
         "continueCount": CONTINUES, "body": {}},
        {"path": "/plaxor/api/job/silent", "fault": "never-answer"},
    ]
    paths = {kind: path for kind, path, _ in result_kinds()}
    words = {kind: arguments for kind, _, arguments in result_kinds()}
    routes += [dict(answer(size), path=paths[kind](guid)) for _, kind, size, guid, answer in result_cases()]
    fake = FakePlaxor({"routes": routes})
    installations = {}
    try:
        for name, program in clients.items():
            inst = Installation()
            shutil.copy2(program, inst.rest_client)
            installations[name] = inst
        memory = {}
        for n, (shape, _) in enumerate(shapes()):
            for name, inst in installations.items():
                results = [measured([inst.rest_client, "status", fake.port, "0", "S", "shape%d" % n], inst.root)
                           for _ in range(runs)]
                memory[(shape, name)] = (results[0][0], statistics.median(r[1] for r in results),
                                         max(r[2] for r in results))
        for label, kind, size, guid, _ in result_cases():
            for name, inst in installations.items():
                command = [inst.rest_client, kind, fake.port, "0"] + words[kind](guid)
                results = [measured(command, inst.root) for _ in range(runs)]
                memory[(label, name)] = (results[0][0], statistics.median(r[1] for r in results),
                                         max(r[2] for r in results))
                shutil.rmtree(inst.path("curr"), ignore_errors=True)
        pace = {}
        for job in ("drip", "continue", "silent"):
            for name, inst in installations.items():
                pace[(job, name)] = measured([inst.rest_client, "status", fake.port, "0", "S", job], inst.root, scale)
    finally:
        fake.stop()
        for inst in installations.values():
            inst.remove()
        shutil.rmtree(scratch, ignore_errors=True)

    bound_kib = result_bound_kib(BODY)
    print("10 MiB answers (status kind, printed to /dev/null): exit status, median wall time, peak memory "
          "(max RSS of %d runs); bound 16 x body + 16 MiB = %d KiB" % (runs, bound_kib))
    for shape, _ in shapes():
        row = "  %-20s" % shape
        for name in clients:
            code, seconds, kib = memory[(shape, name)]
            row += "  %s: exit %d, %7.3f s, %8d KiB (%.1f x body)" % (name, code, seconds, kib, kib * 1024.0 / BODY)
        print(row)
    print("result-file kinds (the file written below curr): exit status, median wall time, "
          "peak memory (max RSS of %d runs); bound 16 x body + 16 MiB" % runs)
    for label, _, size, _, _ in result_cases():
        row = "  %-36s" % label
        for name in clients:
            code, seconds, kib = memory[(label, name)]
            row += "  %s: exit %d, %7.3f s, %8d KiB (%.1f x body)" % (name, code, seconds, kib, kib * 1024.0 / size)
        print(row + "  bound %d KiB" % result_bound_kib(size))
    print("paced peers at QARO_TIME_SCALE=%g (deadline 300 s nominal, per wait 30 s nominal; floors 30 s and 10 s): "
          "exit status, wall time from start to exit" % scale)
    labels = {"drip": "drip (1 byte / %d ms, %d s whole)" % (DRIP_MS, DRIP_BYTES * DRIP_MS // 1000),
              "continue": "100 Continue every %d ms (%d s)" % (DRIP_MS, CONTINUES * DRIP_MS // 1000),
              "silent": "silent peer"}
    for job in ("drip", "continue", "silent"):
        row = "  %-34s" % labels[job]
        for name in clients:
            code, seconds, _ = pace[(job, name)]
            row += "  %s: exit %d, %6.2f s" % (name, code, seconds)
        print(row)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
