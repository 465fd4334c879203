#!/usr/bin/env bash
# The process runner of QARO_WATCH_PS (bench/runner_bench.cpp) with
# qaro_test_child as the command: eight overlapping calls on children
# sleeping 20 s (real clock), then the cost per call beside a bare
# start-and-wait of the same child (clock scaled 1000 times, so the runner's
# one-second check interval is 1 ms). Prints the figures last.
#   bench/runner_bench.sh [--build-dir DIR] [--calls N]   (default: build/bench-linux-release, 300 calls)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

build_dir="$root/build/bench-linux-release"
calls=300
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build_dir="$(realpath -m "$2")"; shift 2 ;;
    --calls) calls="$2"; shift 2 ;;
    *) echo "usage: $0 [--build-dir DIR] [--calls N]" >&2; exit 2 ;;
  esac
done

cmake --preset linux-release -B "$build_dir" >/dev/null
cmake --build "$build_dir" --target watch_ps_core com plat qaro_test_child >/dev/null
bench_bin="$build_dir/runner_bench"
g++ -std=c++17 -O2 -I"$root" -I"$root/platform/include" "$root/bench/runner_bench.cpp" \
  "$build_dir/watch_ps/libwatch_ps_core.a" "$build_dir/common/libcom.a" "$build_dir/platform/libplat.a" \
  $(pkg-config --libs openssl) -pthread -o "$bench_bin"
child="$build_dir/tests/fakes/qaro_test_child"

work="$(mktemp -d "${TMPDIR:-/tmp}/runner-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/temp"
cd "$work"

overlap="$("$bench_bin" overlap "$child")"
percall="$(QARO_TIME_SCALE=1000 "$bench_bin" percall "$child" "$calls")"
leftover="$(find temp -name '*.dat' | wc -l)"

echo "$overlap"
echo "$percall"
echo "work files left in temp: $leftover"
