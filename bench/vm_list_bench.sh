#!/usr/bin/env bash
# getVmlist (the VM-list parser of QARO_WATCH_PS) on generated dummyData
# outputs of 200 and 2,000 VMs (bench/vm_list_bench.cpp): time and heap per
# VM beside a plain line split and the std::regex record split of the same
# text, interleaved, medians of N runs. Prints the figures last.
#   bench/vm_list_bench.sh [--build-dir DIR] [--runs N]   (default: build/bench-linux-release, 51 runs)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

build_dir="$root/build/bench-linux-release"
runs=51
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build_dir="$(realpath -m "$2")"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    *) echo "usage: $0 [--build-dir DIR] [--runs N]" >&2; exit 2 ;;
  esac
done

cmake --preset linux-release -B "$build_dir" >/dev/null
cmake --build "$build_dir" --target watch_ps_core com plat >/dev/null
bench_bin="$build_dir/vm_list_bench"
g++ -std=c++17 -O2 -I"$root" -I"$root/platform/include" -I"$root/tests/unit" "$root/bench/vm_list_bench.cpp" \
  "$root/tests/unit/support/vm_list_output.cpp" \
  "$build_dir/watch_ps/libwatch_ps_core.a" "$build_dir/common/libcom.a" "$build_dir/platform/libplat.a" \
  $(pkg-config --libs openssl) -pthread -o "$bench_bin"

"$bench_bin" "$runs" 200 2000
