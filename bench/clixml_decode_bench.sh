#!/usr/bin/env bash
# com::decodeCliXmlStream on PowerShell error streams of the shapes that
# stress it (bench/clixml_decode_bench.cpp), each shape at a row of sizes
# beside one counting pass over the same text, medians of N runs: whether the
# decode time grows linearly with the size, on the Linux build (our own scanner) or
# the Windows build under Wine (XmlLite). Each shape runs in a process of its
# own, so that a crash ends that shape's row only. Prints the figures last.
#   bench/clixml_decode_bench.sh [--build linux|windows] [--build-dir DIR] [--runs N] [--sizes MIB,...]
#                                [--budget S] [--limit S] [--shapes NAME,...]
#   (defaults: linux, build/bench-linux-release or build/bench-windows, 5 runs, 1,2,4,8 MiB,
#    budget 20 s, limit 60 s, every shape)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

usage() {
  echo "usage: $0 [--build linux|windows] [--build-dir DIR] [--runs N] [--sizes MIB,...]" \
       "[--budget S] [--limit S] [--shapes NAME,...]" >&2
  exit 2
}

build=linux
build_dir=""
runs=5
sizes=1,2,4,8
budget=20
limit=60
shapes=""
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case "$1" in
    --build) build="$2" ;;
    --build-dir) build_dir="$(realpath -m "$2")" ;;
    --runs) runs="$2" ;;
    --sizes) sizes="$2" ;;
    --budget) budget="$2" ;;
    --limit) limit="$2" ;;
    --shapes) shapes="$2" ;;
    *) usage ;;
  esac
  shift 2
done

work="$(mktemp -d "${TMPDIR:-/tmp}/clixml-decode-bench.XXXXXX")"
cleanup() { rm -rf "$work"; }
trap cleanup EXIT

case "$build" in
  linux)
    [ -n "$build_dir" ] || build_dir="$root/build/bench-linux-release"
    cmake --preset linux-release -B "$build_dir" >/dev/null
    cmake --build "$build_dir" --target com plat >/dev/null
    bench_bin="$build_dir/clixml_decode_bench"
    g++ -std=c++17 -O2 -I"$root" -I"$root/platform/include" "$root/bench/clixml_decode_bench.cpp" \
      "$build_dir/common/libcom.a" "$build_dir/platform/libplat.a" \
      $(pkg-config --libs openssl) -pthread -o "$bench_bin"
    # The heap keeps what it was given (no block of up to 32 MiB of its own
    # mapping, nothing handed back to the system), as a long-running
    # program's heap does, so that no size pays for first touches of pages
    # that another does not: left to glibc's moving thresholds, 1 MiB of
    # markers took 13.7 ms on its own and 1.2 ms after an 8 MiB run.
    export GLIBC_TUNABLES=glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=1073741824
    run=("$bench_bin")
    ;;
  windows)
    # The Windows build's libraries (Release, MinGW-w64), linked as its test
    # programs are: statically, with the XmlLite import library that the
    # platform library's build makes with dlltool and the system libraries
    # the platform layer names.
    [ -n "$build_dir" ] || build_dir="$root/build/bench-windows"
    cmake --preset windows -B "$build_dir" >/dev/null
    cmake --build "$build_dir" --target com plat >/dev/null
    bench_bin="$build_dir/clixml_decode_bench.exe"
    x86_64-w64-mingw32-g++-posix -std=c++17 -O2 -static -I"$root" -I"$root/platform/include" \
      "$root/bench/clixml_decode_bench.cpp" \
      "$build_dir/common/libcom.a" "$build_dir/platform/libplat.a" "$build_dir/platform/libxmllite.a" \
      -lbcrypt -lcrypt32 -lsecur32 -lws2_32 -ladvapi32 -lshell32 -lole32 -lshlwapi -luserenv -loleaut32 -luuid \
      -o "$bench_bin"
    # A Wine prefix of this run's own, made as scripts/test makes its prefix.
    WINEPREFIX="$work/wine"
    mkdir -p "$WINEPREFIX"
    export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    unset DISPLAY
    cleanup() { wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"; }
    wineserver -p
    "$root/cmake/wine-run" wineboot -i </dev/null >/dev/null 2>&1
    # A crash of the XML reader is one of the results: no debugger, whose dump
    # would go to standard output, into the table. Wine then says one line on
    # stderr and the process ends with the exception's code.
    "$root/cmake/wine-run" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
      /v Debugger /d none /f </dev/null >/dev/null 2>&1
    run=("$root/cmake/wine-run" "$bench_bin")
    ;;
  *) usage ;;
esac

if [ -z "$shapes" ]; then
  shapes="$("${run[@]}" --list | tr -d '\r' | paste -sd, -)"
fi
size_count="$(echo "$sizes" | tr ',' '\n' | wc -l)"
# Beyond the program's own limit: a process that does not end after its
# last run was stopped (Wine hung on the way out) is ended from here.
shape_cap=$(awk -v n="$size_count" -v b="$budget" -v l="$limit" 'BEGIN { printf "%d", n * (b + l) + 120 }')

rows="$work/rows"
notes="$work/notes"
: >"$rows"
: >"$notes"
IFS=, read -r -a shape_list <<<"$shapes"
for shape in "${shape_list[@]}"; do
  started=$SECONDS
  status=0
  timeout --kill-after=10 "$shape_cap" "${run[@]}" --runs "$runs" --sizes "$sizes" --budget "$budget" \
    --limit "$limit" "$shape" >"$work/out" 2>"$work/err" </dev/null || status=$?
  tr -d '\r' <"$work/out" >>"$rows"
  if [ "$status" -ne 0 ]; then
    case "$status" in
      124|137) what="timed out after $shape_cap s" ;;
      *) what="crashed (exit $status)" ;;
    esac
    # A crash mid-size leaves the row of that size begun: it is finished
    # here. A crash elsewhere gets a row of its own.
    if [ -s "$work/out" ] && [ "$(tail -c 1 "$work/out")" != "" ]; then
      printf '%4s | %12s | %10s | %9s | %s |\n' - - - - "$what" >>"$rows"
    else
      printf '| %-15s | %6s | %10s | %4s | %12s | %10s | %9s | %s |\n' "$shape" - - - - - - "$what" >>"$rows"
    fi
  fi
  tr -d '\r' <"$work/err" | sed "s/^/$shape: /" >>"$notes"
  echo "$shape: $((SECONDS - started)) s, exit $status" >&2
done

echo
echo "Build: $build ($build_dir), $runs runs per size, sizes $sizes MiB, budget $budget s per size, limit $limit s per run"
if [ -s "$notes" ]; then
  echo "What the program said on stderr:"
  cat "$notes"
fi
echo
"${run[@]}" --header | tr -d '\r'
cat "$rows"
