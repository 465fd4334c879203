#!/usr/bin/env bash
# com::decodeCliXmlStream on PowerShell error streams of the shapes that
# stress it (bench/clixml_decode_bench.cpp), beside one counting pass over
# the same text, medians of N runs. Prints the figures last.
#   bench/clixml_decode_bench.sh [--build-dir DIR] [--runs N] [--mib M]
#   (default: build/bench-linux-release, 5 runs, 1 MiB)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

build_dir="$root/build/bench-linux-release"
runs=5
mib=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build_dir="$(realpath -m "$2")"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --mib) mib="$2"; shift 2 ;;
    *) echo "usage: $0 [--build-dir DIR] [--runs N] [--mib M]" >&2; exit 2 ;;
  esac
done

cmake --preset linux-release -B "$build_dir" >/dev/null
cmake --build "$build_dir" --target com plat >/dev/null
bench_bin="$build_dir/clixml_decode_bench"
g++ -std=c++17 -O2 -I"$root" -I"$root/platform/include" "$root/bench/clixml_decode_bench.cpp" \
  "$build_dir/common/libcom.a" "$build_dir/platform/libplat.a" \
  $(pkg-config --libs libxml-2.0 openssl) -pthread -o "$bench_bin"

"$bench_bin" "$runs" "$mib"
