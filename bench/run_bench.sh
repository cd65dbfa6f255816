#!/usr/bin/env bash
# Benchmarks sinkmark on generated basins and compares each run with the floor: the time it
# takes only to read the basin's elevation grid and write a raster of the same size.
#
# usage: bench/run_bench.sh [--runs N] [--no-build] [SIZE...]
#   SIZE      N for an N x N basin, or COLSxROWS; default: 2000 5000 10000. With 5000 in
#             the list, the 5000 x 5000 basin is also run with its roads renumbered to
#             ids 1..10, to show how the run time depends on the largest id.
#   --runs N  runs per basin; the figures are medians (default 3)
#   --no-build  skip building the release preset; use the programs already built
#
# The programs are taken from SINKMARK_BUILD_DIR (default build/release). Basins are
# generated once (199 segments, seed 42) and kept in build/bench-data/<basin>/.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${SINKMARK_BUILD_DIR:-$repo/build/release}
data_root=$repo/build/bench-data
phases=("elevation grid" "clearing" "stream map" "road map" "sink location" "tagged road map"
  "feature raster")
runs=3
build=1
sizes=()

die() {
  echo "run_bench: $*" >&2
  exit 1
}

while (($#)); do
  case $1 in
    --runs)
      [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || die "--runs needs a positive count"
      runs=$2
      shift 2
      ;;
    --no-build)
      build=0
      shift
      ;;
    -*) die "unknown option $1" ;;
    *)
      [[ $1 =~ ^[0-9]+(x[0-9]+)?$ ]] || die "a size is N or COLSxROWS, not '$1'"
      sizes+=("$1")
      shift
      ;;
  esac
done
((${#sizes[@]})) || sizes=(2000 5000 10000)

if ((build)); then
  (cd "$repo" && cmake --preset release && cmake --build --preset release) >&2 ||
    die "the release build failed"
fi
tool=$build_dir/sinkmark
generator=$build_dir/bench/sinkmark_gen_basin
floor=$build_dir/bench/sinkmark_read_floor
for program in "$tool" "$generator" "$floor"; do
  [[ -x $program ]] || die "$program is missing; build the release preset first"
done

# Generates a basin into build/bench-data/NAME unless it is there already. The files are
# written to a scratch directory first, so an interrupted run leaves no partial basin behind.
ensure_basin() {
  local name=$1 cols=$2 rows=$3 max_id=$4
  local dir=$data_root/$name
  [[ -s $dir/dem.asc && -s $dir/streams.txt && -s $dir/roads.txt ]] && return
  mkdir -p "$data_root"
  # About 8 bytes per cell for the grid, plus the road and stream maps.
  local needed=$((cols * rows * 8 + 64 * 1024 * 1024))
  local available
  available=$(df --output=avail -B1 "$data_root" | tail -n 1)
  ((available > needed)) || die "not enough disk space for the $name basin ($needed bytes)"
  echo "generating the $name basin ..." >&2
  rm -rf "$dir.partial"
  "$generator" --cols "$cols" --rows "$rows" --segments 199 --seed 42 --max-id "$max_id" \
    "$dir.partial"
  rm -rf "$dir"
  mv "$dir.partial" "$dir"
}

now_ns() { date +%s%N; }
seconds_since() { awk -v s="$1" -v e="$(now_ns)" 'BEGIN { printf "%.3f", (e - s) / 1e9 }'; }

# One timed run of the tool in the working directory WORKDIR; appends "key<TAB>value" samples.
run_tool() {
  local dir=$1 workdir=$2 samples=$3
  rm -rf "$workdir" && mkdir -p "$workdir"
  local start status=0
  start=$(now_ns)
  (cd "$workdir" && SINKMARK_TIMING=1 /usr/bin/time -f '%M' -o rss.txt "$tool" \
    "$dir/dem.asc" "$dir/streams.txt" "$dir/roads.txt" roads_tagged.txt 1 1 \
    >stdout.txt 2>stderr.txt) || status=$?
  local wall
  wall=$(seconds_since "$start")
  if ((status != 0)) || [[ ! -s $workdir/raster.dat || ! -s $workdir/roads_tagged.txt ]]; then
    echo "run_bench: sinkmark did not complete on $dir (exit status $status):" >&2
    tail -n 5 "$workdir/stdout.txt" "$workdir/stderr.txt" >&2
    exit 1
  fi
  {
    printf 'wall\t%s\n' "$wall"
    # /usr/bin/time puts any note of its own first; the figure is on the last line.
    printf 'rss_kib\t%s\n' "$(tail -n 1 "$workdir/rss.txt")"
    # A timing line may follow text the log left unfinished, such as the blank that the
    # tagged road map's banner leaves at the start of the next line.
    sed -n 's/^.*sinkmark: timing: \(.*\) \([0-9.]*\) s$/\1\t\2/p' "$workdir/stderr.txt"
  } >>"$samples"
}

run_floor() {
  local dir=$1 workdir=$2 samples=$3
  rm -rf "$workdir" && mkdir -p "$workdir"
  local start
  start=$(now_ns)
  "$floor" "$dir/dem.asc" "$workdir/raster.dat" >/dev/null
  printf 'floor\t%s\n' "$(seconds_since "$start")" >>"$samples"
}

# Median of the samples of one key, or "-" when the tool reported none.
median() {
  awk -F '\t' -v key="$1" '$1 == key { print $2 }' "$2" | sort -g |
    awk '{ v[NR] = $1 }
      END {
        if (NR == 0) print "-"
        else if (NR % 2) print v[(NR + 1) / 2]
        else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2
      }'
}

mkdir -p "$repo/build"
scratch=$(mktemp -d "$repo/build/bench-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
summary=()

bench_basin() {
  local name=$1 cols=$2 rows=$3 max_id=$4
  ensure_basin "$name" "$cols" "$rows" "$max_id"
  local dir=$data_root/$name samples=$scratch/samples-$name
  : >"$samples"
  local run
  for ((run = 1; run <= runs; run++)); do
    echo "$name: run $run of $runs" >&2
    run_tool "$dir" "$scratch/run" "$samples"
    run_floor "$dir" "$scratch/run" "$samples"
  done
  rm -rf "$scratch/run"

  local cells=$((cols * rows)) wall rss floor_time
  wall=$(median wall "$samples")
  rss=$(median rss_kib "$samples")
  floor_time=$(median floor "$samples")
  local memory bytes_per_cell ratio
  memory=$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')
  bytes_per_cell=$(awk -v k="$rss" -v n="$cells" 'BEGIN { printf "%.2f", k * 1024 / n }')
  ratio=$(awk -v w="$wall" -v f="$floor_time" 'BEGIN { printf "%.2f", (f > 0 ? w / f : 0) }')

  echo
  echo "${cols}x${rows} basin, ids up to $max_id, $cells cells: median of $runs runs"
  printf '  %-32s %10s s\n' "whole run" "$wall"
  printf '  %-32s %10s MiB (%s bytes per cell)\n' "peak resident memory" "$memory" \
    "$bytes_per_cell"
  local phase
  for phase in "${phases[@]}"; do
    printf '  %-32s %10s s\n' "phase: $phase" "$(median "$phase" "$samples")"
  done
  printf '  %-32s %10s s\n' "floor (read grid, write raster)" "$floor_time"
  printf '  %-32s %10s\n' "whole run / floor" "$ratio"
  summary+=("$(printf '%-12s %6s %11s %9s %7s %10s %11s' "${cols}x${rows}" "$max_id" "$wall" \
    "$floor_time" "$ratio" "$memory" "$bytes_per_cell")")
}

for size in "${sizes[@]}"; do
  cols=${size%x*}
  rows=${size#*x}
  bench_basin "$size" "$cols" "$rows" 199
  if [[ $size == 5000 ]]; then
    bench_basin 5000-maxid10 5000 5000 10
  fi
done

echo
printf '%-12s %6s %11s %9s %7s %10s %11s\n' basin "max id" "whole run s" "floor s" ratio \
  "peak MiB" "bytes/cell"
printf '%s\n' "${summary[@]}"
