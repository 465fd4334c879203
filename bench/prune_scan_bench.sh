#!/usr/bin/env bash
# The size and age scan of the pruning (bench/prune_scan_bench.cpp) over a
# generated curr tree of 100,000 result files in 1,000 directories, beside
# `du -sb` on the same tree, interleaved run by run. Prints the medians, the
# ratio and the peak memory of both last.
#   bench/prune_scan_bench.sh [--build-dir DIR] [--runs N]   (default: build/bench-linux-release, 11 runs)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

build_dir="$root/build/bench-linux-release"
runs=11
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build_dir="$(realpath -m "$2")"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    *) echo "usage: $0 [--build-dir DIR] [--runs N]" >&2; exit 2 ;;
  esac
done

cmake --preset linux-release -B "$build_dir" >/dev/null
cmake --build "$build_dir" --target com plat >/dev/null
bench_bin="$build_dir/prune_scan_bench"
g++ -std=c++17 -O2 -I"$root" -I"$root/platform/include" "$root/bench/prune_scan_bench.cpp" \
  "$build_dir/common/libcom.a" "$build_dir/platform/libplat.a" \
  $(pkg-config --libs openssl) -pthread -o "$bench_bin"

work="$(mktemp -d "${TMPDIR:-/tmp}/prune-scan-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# 1,000 host directories of 100 result files each, dated over 14 months
# (across a year end), a few hundred bytes to a few kilobytes each.
python3 - "$work" <<'PY'
import os, random, sys
random.seed(7)
root = os.path.join(sys.argv[1], "curr")
kinds = ["res-cpu", "res-mem", "res-disk", "res-net", "hw-temp-bmc", "hw-fan-bmc", "log-sel", "info-raid-bmc"]
for d in range(1000):
    host = os.path.join(root, "%08X-0000-4000-8000-%012X" % (d * 7919, d))
    os.makedirs(host)
    for f in range(100):
        month = random.randrange(14)
        year, mon = 2023 + (month + 10) // 12, (month + 10) % 12 + 1
        name = "%s_%04d%02d%02d%02d00_%d_esxi.log" % (random.choice(kinds), year, mon, random.randint(1, 28),
                                                     random.randrange(24), f)
        with open(os.path.join(host, name), "wb") as out:
            out.write(b"x" * random.randint(200, 4000))
PY

cd "$work"
now_ns() { date +%s%N; }
# Warm the page cache for both.
du -sb curr >/dev/null
"$bench_bin" >/dev/null

scan_times=()
du_times=()
for ((i = 0; i < runs; i++)); do
  t0=$(now_ns); "$bench_bin" >/dev/null; t1=$(now_ns)
  du -sb curr >/dev/null; t2=$(now_ns)
  scan_times+=($(( (t1 - t0) / 1000 )))
  du_times+=($(( (t2 - t1) / 1000 )))
done

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
scan_us=$(median "${scan_times[@]}")
du_us=$(median "${du_times[@]}")
scan_kb=$(/usr/bin/time -f %M "$bench_bin" 2>&1 >/dev/null | tail -1)
du_kb=$(/usr/bin/time -f %M du -sb curr 2>&1 >/dev/null | tail -1)

echo "scan result: $("$bench_bin")"
echo "du -sb:      $(du -sb curr)"
echo
echo "runs: $runs (interleaved, medians)"
printf '%-22s %10s %12s\n' "" "time" "peak memory"
printf '%-22s %8.1f ms %9d kB\n' "size and age scan" "$(echo "$scan_us / 1000" | bc -l)" "$scan_kb"
printf '%-22s %8.1f ms %9d kB\n' "du -sb" "$(echo "$du_us / 1000" | bc -l)" "$du_kb"
printf 'ratio scan/du: %.2f\n' "$(echo "$scan_us / $du_us" | bc -l)"
