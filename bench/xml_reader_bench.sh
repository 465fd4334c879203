#!/usr/bin/env bash
# plat::XmlReader and com::decodeCliXmlStream (bench/xml_reader_bench.cpp),
# one case per process, on the Linux build (our own scanner) or the Windows build
# under Wine (XmlLite):
# - memory: the peak resident memory each consumer adds to its input, on
#   PowerShell-like documents of 8 and 64 MiB;
# - time: how the time grows with the size on elements read with many
#   namespace declarations in scope (1 and 4 MiB) and on UTF-16 documents
#   (1 to 8 MiB), medians of N runs beside one pass over the same text.
# Prints the tables last.
#   bench/xml_reader_bench.sh [--build linux|windows] [--build-dir DIR] [--part memory|time|all]
#                             [--memory-sizes MIB,...] [--time-sizes MIB,...] [--runs N] [--budget S] [--limit S]
#   (defaults: linux, build/bench-linux-release or build/bench-windows, all, 8,64 MiB,
#    each time case's own sizes, 5 runs, budget 20 s, limit 60 s)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

usage() {
  echo "usage: $0 [--build linux|windows] [--build-dir DIR] [--part memory|time|all]" \
       "[--memory-sizes MIB,...] [--time-sizes MIB,...] [--runs N] [--budget S] [--limit S]" >&2
  exit 2
}

build=linux
build_dir=""
part=all
memory_sizes=8,64
time_sizes=""
runs=5
budget=20
limit=60
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case "$1" in
    --build) build="$2" ;;
    --build-dir) build_dir="$(realpath -m "$2")" ;;
    --part) part="$2" ;;
    --memory-sizes) memory_sizes="$2" ;;
    --time-sizes) time_sizes="$2" ;;
    --runs) runs="$2" ;;
    --budget) budget="$2" ;;
    --limit) limit="$2" ;;
    *) usage ;;
  esac
  shift 2
done
case "$part" in memory|time|all) ;; *) usage ;; esac

# The memory shapes, each read by both consumers.
memory_shapes=(progress a-space nil error-records one-text)
# The time cases: shape, consumer, sizes in MiB.
time_cases=(
  "namespaces reader 1,4"
  "namespaces decoder 1,4"
  "utf16-attributes reader 1,2,4,8"
  "utf16-records reader 1,2,4,8"
)

sources=(xml_reader_bench.cpp xml_bench_documents.cpp xml_bench_consumers.cpp xml_bench_memory.cpp xml_bench_time.cpp)

work="$(mktemp -d "${TMPDIR:-/tmp}/xml-reader-bench.XXXXXX")"
cleanup() { rm -rf "$work"; }
trap cleanup EXIT

case "$build" in
  linux)
    [ -n "$build_dir" ] || build_dir="$root/build/bench-linux-release"
    cmake --preset linux-release -B "$build_dir" >/dev/null
    cmake --build "$build_dir" --target com plat >/dev/null
    bench_bin="$build_dir/xml_reader_bench"
    g++ -std=c++17 -O2 -I"$root" -I"$root/platform/include" "${sources[@]/#/$root/bench/}" \
      "$root/bench/peak_memory_posix.cpp" "$build_dir/common/libcom.a" "$build_dir/platform/libplat.a" \
      $(pkg-config --libs openssl) -pthread -o "$bench_bin"
    run=("$bench_bin")
    # The time runs keep glibc's heap from giving memory back (no block of
    # up to 32 MiB of its own mapping, no trimming), as the decoding
    # benchmark does, so that no run pays for first touches of pages that
    # another does not. The memory runs keep glibc's defaults, as the
    # programs run: their figure is the peak, which the tunables would only
    # raise by what they keep.
    time_env=(env GLIBC_TUNABLES=glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=1073741824)
    ;;
  windows)
    # Linked as bench/clixml_decode_bench.sh links its program, with psapi
    # for the peak working set.
    [ -n "$build_dir" ] || build_dir="$root/build/bench-windows"
    cmake --preset windows -B "$build_dir" >/dev/null
    cmake --build "$build_dir" --target com plat >/dev/null
    bench_bin="$build_dir/xml_reader_bench.exe"
    x86_64-w64-mingw32-g++-posix -std=c++17 -O2 -static -I"$root" -I"$root/platform/include" \
      "${sources[@]/#/$root/bench/}" "$root/bench/peak_memory_win32.cpp" \
      "$build_dir/common/libcom.a" "$build_dir/platform/libplat.a" "$build_dir/platform/libxmllite.a" \
      -lbcrypt -lcrypt32 -lsecur32 -lws2_32 -ladvapi32 -lshell32 -lole32 -lshlwapi -luserenv -loleaut32 -luuid \
      -lpsapi -o "$bench_bin"
    # A Wine prefix of this run's own, as bench/clixml_decode_bench.sh makes
    # it, without a debugger: a crash ends its case with the exception's code.
    WINEPREFIX="$work/wine"
    mkdir -p "$WINEPREFIX"
    export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    unset DISPLAY
    cleanup() { wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"; }
    wineserver -p
    "$root/cmake/wine-run" wineboot -i </dev/null >/dev/null 2>&1
    "$root/cmake/wine-run" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
      /v Debugger /d none /f </dev/null >/dev/null 2>&1
    run=("$root/cmake/wine-run" "$bench_bin")
    time_env=()
    ;;
  *) usage ;;
esac

notes="$work/notes"
: >"$notes"

# Runs one case: its line of fields in $line, its exit status in $status,
# what it said on stderr kept for the notes. A process still going after
# its runs' budget, one run's limit and two minutes more is ended here.
run_case() {
  local cap
  cap=$(awk -v b="$budget" -v l="$limit" 'BEGIN { printf "%d", b + l + 120 }')
  status=0
  timeout --kill-after=10 "$cap" "$@" >"$work/out" 2>"$work/err" </dev/null || status=$?
  tr -d '\r' <"$work/err" | sed "s/^/$case_name: /" >>"$notes"
  line="$(tr -d '\r' <"$work/out")"
}

what_failed() {
  case "$1" in
    124|137) echo "timed out" ;;
    *) echo "crashed (exit $1)" ;;
  esac
}

kib() { awk -v b="$1" 'BEGIN { printf "%.0f", b / 1024 }'; }

memory_rows="$work/memory"
: >"$memory_rows"
if [ "$part" != time ]; then
  IFS=, read -r -a sizes <<<"$memory_sizes"
  for size in "${sizes[@]}"; do
    for shape in "${memory_shapes[@]}"; do
      for consumer in reader decoder; do
        case_name="memory $shape $consumer $size MiB"
        started=$SECONDS
        run_case "${run[@]}" memory "$consumer" "$shape" "$size"
        echo "$case_name: $((SECONDS - started)) s, exit $status" >&2
        if [ "$status" -ne 0 ] || [ -z "$line" ]; then
          printf '| %-13s | %-8s | %4s | %10s | %10s | %10s | %10s | %13s | %s |\n' \
            "$shape" "$consumer" "$size" - - - - - "$(what_failed "$status")" >>"$memory_rows"
          continue
        fi
        IFS=$'\t' read -r bytes before after result <<<"$line"
        above=$((after - before))
        ratio=$(awk -v a="$above" -v b="$bytes" 'BEGIN { printf "%.1fx", a / b }')
        printf '| %-13s | %-8s | %4s | %10s | %10s | %10s | %10s | %13s | %s |\n' "$shape" "$consumer" "$size" \
          "$bytes" "$(kib "$before")" "$(kib "$after")" "$(kib "$above")" "$ratio" "$result" >>"$memory_rows"
      done
    done
  done
fi

time_rows="$work/time"
: >"$time_rows"
if [ "$part" != memory ]; then
  for time_case in "${time_cases[@]}"; do
    read -r shape consumer sizes <<<"$time_case"
    [ -z "$time_sizes" ] || sizes="$time_sizes"
    IFS=, read -r -a size_list <<<"$sizes"
    previous_ms=""
    previous_mib=""
    skip=""
    for size in "${size_list[@]}"; do
      row_start="$(printf '| %-16s | %-8s | %4s' "$shape" "$consumer" "$size")"
      if [ -n "$skip" ]; then
        printf '%s | %10s | %4s | %10s | %6s | %10s | %8s | %s |\n' "$row_start" - - - - - - "$skip" >>"$time_rows"
        continue
      fi
      case_name="time $shape $consumer $size MiB"
      started=$SECONDS
      run_case "${time_env[@]}" "${run[@]}" time --runs "$runs" --budget "$budget" --limit "$limit" \
        "$consumer" "$shape" "$size"
      echo "$case_name: $((SECONDS - started)) s, exit $status" >&2
      if [ "$status" -ne 0 ] || [ -z "$line" ]; then
        printf '%s | %10s | %4s | %10s | %6s | %10s | %8s | %s |\n' "$row_start" - - - - - - \
          "$(what_failed "$status")" >>"$time_rows"
        skip="skipped (previous size failed)"
        continue
      fi
      IFS=$'\t' read -r bytes made ms floor budget_state result <<<"$line"
      size_ratio="-"
      time_ratio="-"
      if [ -n "$previous_ms" ]; then
        size_ratio=$(awk -v a="$size" -v b="$previous_mib" 'BEGIN { printf "%.0f", a / b }')
        time_ratio=$(awk -v a="$ms" -v b="$previous_ms" 'BEGIN { printf "%.2f", a / b }')
      fi
      case "$budget_state" in
        stopped)
          ms="> $ms"
          [ "$time_ratio" = "-" ] || time_ratio="> $time_ratio"
          skip="skipped (previous size stopped)"
          ;;
        over) skip="skipped (previous size over budget)" ;;
      esac
      printf '%s | %10s | %4s | %10s | %6s | %10s | %8s | %s |\n' "$row_start" "$bytes" "$made" "$ms" \
        "$size_ratio" "$time_ratio" "$floor" "$result" >>"$time_rows"
      previous_ms="${ms#> }"
      previous_mib="$size"
    done
  done
fi

echo
echo "Build: $build ($build_dir)"
[ "$part" = time ] || echo "Memory: $memory_sizes MiB"
[ "$part" = memory ] || echo "Time: $runs runs per size, budget $budget s per size, limit $limit s per run"
if [ -s "$notes" ]; then
  echo "What the program said on stderr:"
  cat "$notes"
fi
if [ -s "$memory_rows" ]; then
  echo
  echo "| shape         | consumer |  MiB |      bytes | before KiB |   peak KiB |  added KiB | added / input | result |"
  echo "|---------------|----------|------|------------|------------|------------|------------|---------------|--------|"
  cat "$memory_rows"
fi
if [ -s "$time_rows" ]; then
  echo
  echo "| shape            | consumer |  MiB |      bytes | runs |  median ms | x size | x previous | floor ms | result |"
  echo "|------------------|----------|------|------------|------|------------|--------|------------|----------|--------|"
  cat "$time_rows"
fi
