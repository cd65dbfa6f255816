#!/usr/bin/env bash
# Finds, by bisection, the smallest address space limit (ulimit -v, in KiB) under which
# sinkmark completes on generated basins, at each of a few thread counts.
#
# usage: bench/address_limit.sh [--no-build] [--threads LIST] [--step KIB] [SIZE...]
#   SIZE      N for an N x N basin; default: 2000 6000
#   --threads LIST  thread counts (default "1 4 15 64"); "default" in the list leaves the
#             count to the tool (the processors it may run on)
#   --step KIB  precision of the bisection (default 256)
#   --no-build  skip building the release preset; use the programs already built
#
# The programs are taken from SINKMARK_BUILD_DIR (default build/release). Basins are those
# of bench/run_bench.sh (199 segments, seed 42), kept in build/bench-data/<size>/. A run
# counts as complete when it exits with status 0 and writes raster.dat.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${SINKMARK_BUILD_DIR:-$repo/build/release}
data_root=$repo/build/bench-data
thread_counts="1 4 15 64"
step=256
build=1
sizes=()

die() {
  echo "address_limit: $*" >&2
  exit 1
}

while (($#)); do
  case $1 in
    --no-build)
      build=0
      shift
      ;;
    --threads)
      (($# >= 2)) || die "--threads needs a list of thread counts"
      [[ $2 =~ ^[[:space:]]*(([1-9][0-9]*|default)[[:space:]]*)*$ ]] ||
        die "--threads needs positive counts or \"default\" separated by blanks, not '$2'"
      thread_counts=$2
      shift 2
      ;;
    --step)
      [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || die "--step needs a positive number of KiB"
      step=$2
      shift 2
      ;;
    -*) die "unknown option $1" ;;
    *)
      [[ $1 =~ ^[1-9][0-9]*$ ]] || die "a size is N, not '$1'"
      sizes+=("$1")
      shift
      ;;
  esac
done
((${#sizes[@]})) || sizes=(2000 6000)

tool=$build_dir/sinkmark
generator=$build_dir/bench/sinkmark_gen_basin
if ((build)); then
  (cd "$repo" && cmake --preset release &&
    cmake --build --preset release --target sinkmark sinkmark_gen_basin) >&2 ||
    die "the release build failed"
fi
for program in "$tool" "$generator"; do
  [[ -x $program ]] || die "$program is missing; build the release preset first"
done

ensure_basin() {
  local size=$1 dir=$data_root/$1
  [[ -s $dir/dem.asc && -s $dir/streams.txt && -s $dir/roads.txt ]] && return
  mkdir -p "$data_root"
  echo "generating the $size basin ..." >&2
  rm -rf "$dir.partial"
  "$generator" --cols "$size" --rows "$size" --segments 199 --seed 42 "$dir.partial"
  rm -rf "$dir"
  mv "$dir.partial" "$dir"
}

mkdir -p "$repo/build"
scratch=$(mktemp -d "$repo/build/address-limit.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Whether the tool completes on the basin DIR with THREADS threads under LIMIT KiB.
completes() {
  local dir=$1 threads=$2 limit=$3
  rm -rf "$scratch/run" && mkdir "$scratch/run"
  local -a env_threads=()
  [[ $threads != default ]] && env_threads=("SINKMARK_THREADS=$threads")
  (cd "$scratch/run" && ulimit -v "$limit" && exec env "${env_threads[@]}" "$tool" \
    "$dir/dem.asc" "$dir/streams.txt" "$dir/roads.txt" roads_tagged.txt 1 1 \
    >stdout.txt 2>stderr.txt) && [[ -s $scratch/run/raster.dat ]]
}

# The smallest limit, to within the step, under which the run completes.
smallest_limit() {
  local dir=$1 threads=$2
  local low=0 high=$((64 * 1024 * 1024))
  completes "$dir" "$threads" "$high" || die "no run completes on $dir with $threads threads"
  while ((high - low > step)); do
    local middle=$(((low + high) / 2))
    if completes "$dir" "$threads" "$middle"; then high=$middle; else low=$middle; fi
  done
  echo "$high"
}

printf '%-8s %8s %14s %14s\n' basin threads "limit KiB" "over 1 thread"
for size in "${sizes[@]}"; do
  ensure_basin "$size"
  one=
  for threads in $thread_counts; do
    limit=$(smallest_limit "$data_root/$size" "$threads")
    [[ -z $one && $threads == 1 ]] && one=$limit
    over=-
    [[ -n $one ]] && over=$((limit - one))
    printf '%-8s %8s %14s %14s\n' "${size}x$size" "$threads" "$limit" "$over"
  done
done
