#!/usr/bin/env bash
# Benchmarks sinkmark on generated basins and compares each run with the floor: the time it
# takes only to convert the basin's elevation grid and the road map's records on every core
# and write a raster of the same size and the road map again in fixed columns, both synced
# to the disk as the tool's outputs are.
#
# usage: bench/run_bench.sh [--runs N] [--no-build] [--no-geotiff] [--baseline PATH]
#                           [--pair-threads N] [--threads LIST] [--segments N]
#                           [--max-length N] [--outputs DIR] [SIZE...]
#   SIZE      N for an N x N basin, or COLSxROWS; default: 2000 5000 10000. With 5000 in
#             the list, the 5000 x 5000 basin is also run with its roads renumbered to
#             ids 1..10, to show how the run time depends on the largest id. Larger basins,
#             such as 20000 (about 3 GB of grid), are run when named.
#   --runs N  runs per measurement; the figures are medians (default 3)
#   --no-build  skip building the release preset; use the programs already built
#   --baseline PATH  another build of sinkmark to compare with: per basin, N pairs of runs,
#             this build with SINKMARK_THREADS=1 against PATH, in alternating order; the
#             ratio is the median of the pairs' ratios
#   --pair-threads N  the pairs run both builds with SINKMARK_THREADS=N
#   --threads LIST  thread counts of the thread table (default "1 2 4 8 16"), made for the
#             10000 x 10000 basin when it is in the list; "" for none
#   --no-geotiff  skip the GeoTIFF comparison, otherwise made for the 10000 x 10000 basin
#             when it is in the list: the run on the grid as a GeoTIFF (32-bit reals,
#             DEFLATE, tiled, predictor 3, made once with gdal_translate) against the run on
#             the text grid, the run with --raster, and gdal_translate -of AAIGrid followed
#             by the run on its text grid
#   --segments N  road segments of the generated basins (default 199); above 199 the tool
#             is run with --max-segment-id N, which a baseline may not know
#   --max-length N  longest road segment in cells (default 2000); with many segments a
#             shorter one keeps the road records within reach: 100000 segments of at
#             most 120 cells make about 5.5 million records
#   --outputs DIR  write the runs' outputs below DIR (default build/); on a tmpfs such
#             as /dev/shm syncing costs nothing, so the figures show the work without
#             the disk's writing
#
# The programs are taken from SINKMARK_BUILD_DIR (default build/release). Basins are
# generated once (seed 42) and kept in build/bench-data/<basin>/. The grid is
# read from the page cache after the first run; the machine may be shared, so all figures
# are medians, and ratios compare runs of the same invocation.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${SINKMARK_BUILD_DIR:-$repo/build/release}
data_root=$repo/build/bench-data
phases=("grid header" "road map" "elevation grid" "stream map" "sink location"
  "tagged road map" "feature raster")
floor_phases=("grid values" "raster" "road map" "sync")
runs=3
build=1
baseline=
pair_threads=
thread_counts="1 2 4 8 16"
geotiff=1
segments=199
max_length=2000
table_basin=10000
outputs_root=$repo/build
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
    --no-geotiff)
      geotiff=0
      shift
      ;;
    --baseline)
      [[ -n ${2:-} ]] || die "--baseline needs the path of a sinkmark program"
      baseline=$(realpath -- "$2") || die "--baseline: no such file: $2"
      [[ -x $baseline ]] || die "--baseline: $2 is not an executable program"
      shift 2
      ;;
    --pair-threads)
      [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || die "--pair-threads needs a positive count"
      pair_threads=$2
      shift 2
      ;;
    --threads)
      (($# >= 2)) || die "--threads needs a list of thread counts"
      [[ $2 =~ ^[[:space:]]*([1-9][0-9]*[[:space:]]*)*$ ]] ||
        die "--threads needs positive counts separated by blanks, not '$2'"
      thread_counts=$2
      shift 2
      ;;
    --segments | --max-length)
      [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || die "$1 needs a positive count"
      if [[ $1 == --segments ]]; then segments=$2; else max_length=$2; fi
      shift 2
      ;;
    --outputs)
      [[ -d ${2:-} && -w ${2:-} ]] || die "--outputs needs a writable directory"
      outputs_root=$(realpath -- "$2")
      shift 2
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
tool_options=()
((segments > 199)) && tool_options=("--max-segment-id=$segments")

tool=$build_dir/sinkmark
generator=$build_dir/bench/sinkmark_gen_basin
floor=$build_dir/bench/sinkmark_read_floor
if ((build)); then
  # Only the three programs: the benchmark needs neither the tests nor the package.
  (cd "$repo" && cmake --preset release &&
    cmake --build --preset release --target sinkmark sinkmark_gen_basin sinkmark_read_floor) >&2 ||
    die "the release build failed"
fi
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
  # About 8 bytes per cell for the grid, 2 for a raster, plus the road and stream maps.
  local needed=$((cols * rows * 10 + 64 * 1024 * 1024))
  local available
  available=$(df --output=avail -B1 "$data_root" | tail -n 1)
  ((available > needed)) || die "not enough disk space for the $name basin ($needed bytes)"
  echo "generating the $name basin ..." >&2
  rm -rf "$dir.partial"
  "$generator" --cols "$cols" --rows "$rows" --segments "$segments" --seed 42 \
    --max-id "$max_id" --max-length "$max_length" "$dir.partial"
  rm -rf "$dir"
  mv "$dir.partial" "$dir"
}

now_ns() { date +%s%N; }
seconds_since() { awk -v s="$1" -v e="$(now_ns)" 'BEGIN { printf "%.3f", (e - s) / 1e9 }'; }

# One timed run of PROGRAM (the tool or the baseline) on the basin DIR in the working
# directory WORKDIR, with THREADS threads ("" for the default); appends "key<TAB>value"
# samples, keys prefixed by PREFIX.
# DEM names the grid in DIR (default dem.asc), or an absolute path; OPTION... go before the
# six arguments.
run_tool() {
  local program=$1 dir=$2 workdir=$3 samples=$4 threads=$5 prefix=$6 dem=${7:-dem.asc}
  local -a options=("${@:8}")
  [[ $dem == /* ]] || dem=$dir/$dem
  rm -rf "$workdir" && mkdir -p "$workdir"
  local -a env_threads=()
  [[ -n $threads ]] && env_threads=("SINKMARK_THREADS=$threads")
  local start status=0
  start=$(now_ns)
  (cd "$workdir" && env "${env_threads[@]}" SINKMARK_TIMING=1 /usr/bin/time -f '%M' \
    -o rss.txt "$program" "${tool_options[@]}" "${options[@]}" "$dem" "$dir/streams.txt" \
    "$dir/roads.txt" roads_tagged.txt 1 1 >stdout.txt 2>stderr.txt) || status=$?
  local wall
  wall=$(seconds_since "$start")
  if ((status != 0)) || [[ ! -s $workdir/raster.dat || ! -s $workdir/roads_tagged.txt ]]; then
    echo "run_bench: $program did not complete on $dir (exit status $status):" >&2
    tail -n 5 "$workdir/stdout.txt" "$workdir/stderr.txt" >&2
    exit 1
  fi
  {
    printf '%swall\t%s\n' "$prefix" "$wall"
    # /usr/bin/time puts any note of its own first; the figure is on the last line.
    printf '%srss_kib\t%s\n' "$prefix" "$(tail -n 1 "$workdir/rss.txt")"
    # A timing line may follow text the log left unfinished, such as the blank that the
    # tagged road map's banner leaves at the start of the next line.
    sed -n "s/^.*sinkmark: timing: \(.*\) \([0-9.]*\) s$/$prefix\1\t\2/p" "$workdir/stderr.txt"
  } >>"$samples"
}

run_floor() {
  local dir=$1 workdir=$2 samples=$3 threads=$4 prefix=$5
  rm -rf "$workdir" && mkdir -p "$workdir"
  local -a env_threads=()
  [[ -n $threads ]] && env_threads=("SINKMARK_THREADS=$threads")
  local start
  start=$(now_ns)
  env "${env_threads[@]}" "$floor" "$dir/dem.asc" "$workdir/raster.dat" "$dir/roads.txt" \
    "$workdir/roads_tagged.txt" >"$workdir/stdout.txt" 2>"$workdir/stderr.txt" || die "the floor program failed on $dir: $(cat "$workdir/stderr.txt")"
  {
    printf '%sfloor\t%s\n' "$prefix" "$(seconds_since "$start")"
    sed -n "s/^read_floor: timing: \(.*\) \([0-9.]*\) s$/${prefix}floor \1\t\2/p" \
      "$workdir/stderr.txt"
  } >>"$samples"
}

# The basin's grid as a GeoTIFF of 32-bit reals, DEFLATE with the floating-point
# predictor, in tiles, made once beside its text grid.
ensure_geotiff() {
  local dir=$1
  [[ -s $dir/dem.tif ]] && return
  command -v gdal_translate >/dev/null || die "gdal_translate (gdal-bin) is needed for the GeoTIFF"
  echo "making the GeoTIFF of $dir/dem.asc ..." >&2
  gdal_translate -q -of GTiff -ot Float32 -co COMPRESS=DEFLATE -co PREDICTOR=3 -co TILED=YES \
    -co NUM_THREADS=ALL_CPUS "$dir/dem.asc" "$dir/dem.tif.partial" || die "gdal_translate failed"
  mv "$dir/dem.tif.partial" "$dir/dem.tif"
}

# The conversion a user would otherwise make: the GeoTIFF to a text grid with gdal_translate,
# timed, into WORKDIR; appends its seconds.
run_conversion() {
  local dir=$1 workdir=$2 samples=$3
  mkdir -p "$workdir"
  rm -f "$workdir/converted.asc"
  local start
  start=$(now_ns)
  gdal_translate -q -of AAIGrid "$dir/dem.tif" "$workdir/converted.asc" || die "gdal_translate failed"
  printf 'conversion\t%s\n' "$(seconds_since "$start")" >>"$samples"
}

# Median of the samples of one key, or "-" when there are none.
median() {
  awk -F '\t' -v key="$1" '$1 == key { print $2 }' "$2" | sort -g |
    awk '{ v[NR] = $1 }
      END {
        if (NR == 0) print "-"
        else if (NR % 2) print v[(NR + 1) / 2]
        else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2
      }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
mebibytes() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
bytes_per_cell() { awk -v k="$1" -v n="$2" 'BEGIN { printf "%.2f", k * 1024 / n }'; }
percent() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b > 0 ? 100 * a / b : 0) }'; }

mkdir -p "$repo/build"
scratch=$(mktemp -d "$outputs_root/bench-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
summary=()
paired=()

bench_basin() {
  local name=$1 cols=$2 rows=$3 max_id=$4
  ensure_basin "$name" "$cols" "$rows" "$max_id"
  local dir=$data_root/$name samples=$scratch/samples-$name
  : >"$samples"
  local run
  for ((run = 1; run <= runs; run++)); do
    echo "$name: run $run of $runs" >&2
    run_tool "$tool" "$dir" "$scratch/run" "$samples" "" ""
    run_floor "$dir" "$scratch/run" "$samples" "" ""
    # Each run against the floor run right after it, which the same load weighs on.
    awk -F '\t' '$1 == "wall" { w = $2 } $1 == "floor" { f = $2 }
      END { printf "floor pair ratio\t%.4f\n", w / f }' "$samples" >>"$samples"
  done
  rm -rf "$scratch/run"

  local cells=$((cols * rows)) wall rss floor_time
  wall=$(median wall "$samples")
  rss=$(median rss_kib "$samples")
  floor_time=$(median floor "$samples")
  local memory per_cell run_ratio sink_share
  memory=$(mebibytes "$rss")
  per_cell=$(bytes_per_cell "$rss" "$cells")
  run_ratio=$(ratio "$wall" "$floor_time")
  sink_share=$(percent "$(median "sink location" "$samples")" "$wall")

  echo
  echo "${cols}x${rows} basin, ids up to $max_id, $cells cells: median of $runs runs" \
    "($(nproc) processors)"
  printf '  %-34s %10s s\n' "whole run" "$wall"
  printf '  %-34s %10s MiB (%s bytes per cell)\n' "peak resident memory" "$memory" "$per_cell"
  local phase
  for phase in "${phases[@]}"; do
    printf '  %-34s %10s s\n' "phase: $phase" "$(median "$phase" "$samples")"
  done
  printf '  %-34s %10s %%\n' "sink location / whole run" "$sink_share"
  printf '  %-34s %10s s\n' "floor (parse, write, sync)" "$floor_time"
  for phase in "${floor_phases[@]}"; do
    printf '  %-34s %10s s\n' "floor: $phase" "$(median "floor $phase" "$samples")"
  done
  printf '  %-34s %10s\n' "whole run / floor" "$run_ratio"
  printf '  %-34s %10.2f\n' "whole run / floor (pairs)" "$(median "floor pair ratio" "$samples")"
  summary+=("$(printf '%-12s %6s %11s %9s %7s %10s %11s %7s' "${cols}x${rows}" "$max_id" \
    "$wall" "$floor_time" "$run_ratio" "$memory" "$per_cell" "$sink_share")")

  [[ -n $baseline ]] && bench_baseline "$name" "$cols" "$rows" "$dir"
  [[ $name == "$table_basin" && -n ${thread_counts// /} ]] && bench_threads "$name" "$dir"
  [[ $name == "$table_basin" ]] && ((geotiff)) && bench_geotiff "$name" "$dir"
  return 0
}

# The run on the GeoTIFF against the run on the text grid, in turn within each round, at
# the tool's own thread count; the run with --raster; and the conversion to a text grid
# followed by the run on it.
bench_geotiff() {
  local name=$1 dir=$2
  ensure_geotiff "$dir"
  local samples=$scratch/geotiff-$name run
  : >"$samples"
  for ((run = 1; run <= runs; run++)); do
    echo "$name: GeoTIFF round $run of $runs" >&2
    run_tool "$tool" "$dir" "$scratch/run" "$samples" "" "text " dem.asc
    run_tool "$tool" "$dir" "$scratch/run" "$samples" "" "tif " dem.tif
    run_tool "$tool" "$dir" "$scratch/run" "$samples" "" "raster " dem.tif --raster classes.tif
    [[ -s $scratch/run/classes.tif ]] || die "--raster wrote no classes.tif"
    run_conversion "$dir" "$scratch/convert" "$samples"
    run_tool "$tool" "$dir" "$scratch/run" "$samples" "" "converted " "$scratch/convert/converted.asc"
  done
  rm -rf "$scratch/run" "$scratch/convert"
  local text tif raster conversion converted
  text=$(median "text wall" "$samples")
  tif=$(median "tif wall" "$samples")
  raster=$(median "raster wall" "$samples")
  conversion=$(median conversion "$samples")
  converted=$(median "converted wall" "$samples")
  local end_to_end
  end_to_end=$(awk -v a="$conversion" -v b="$converted" 'BEGIN { printf "%.3f", a + b }')
  echo
  echo "$name basin as a GeoTIFF ($(du -h "$dir/dem.tif" | cut -f1): 32-bit reals, DEFLATE," \
    "predictor 3, tiled), median of $runs rounds"
  printf '  %-40s %10s s  %8s MiB\n' "run on the text grid" "$text" \
    "$(mebibytes "$(median "text rss_kib" "$samples")")"
  printf '  %-40s %10s s  %8s MiB\n' "run on the GeoTIFF" "$tif" \
    "$(mebibytes "$(median "tif rss_kib" "$samples")")"
  printf '  %-40s %10s s\n' "GeoTIFF phase: elevation grid" "$(median "tif elevation grid" "$samples")"
  printf '  %-40s %10s\n' "GeoTIFF run / text run" "$(ratio "$tif" "$text")"
  printf '  %-40s %10s s  %8s MiB\n' "run on the GeoTIFF with --raster" "$raster" \
    "$(mebibytes "$(median "raster rss_kib" "$samples")")"
  printf '  %-40s %10s\n' "with --raster / without" "$(ratio "$raster" "$tif")"
  printf '  %-40s %10s s\n' "gdal_translate -of AAIGrid" "$conversion"
  printf '  %-40s %10s s\n' "run on its text grid" "$converted"
  printf '  %-40s %10s\n' "conversion and run / GeoTIFF run" "$(ratio "$end_to_end" "$tif")"
}

# Pairs of runs, one thread (or --pair-threads) against the baseline build; the order
# alternates between pairs, so that a drift in the machine's load weighs on both sides alike.
bench_baseline() {
  local name=$1 cols=$2 rows=$3 dir=$4
  local samples=$scratch/baseline-$name pair
  local one_threads=${pair_threads:-1} base_threads=$pair_threads
  : >"$samples"
  for ((pair = 1; pair <= runs; pair++)); do
    echo "$name: pair $pair of $runs against the baseline" >&2
    if ((pair % 2)); then
      run_tool "$tool" "$dir" "$scratch/run" "$samples" "$one_threads" "one "
      run_tool "$baseline" "$dir" "$scratch/run" "$samples" "$base_threads" "base "
    else
      run_tool "$baseline" "$dir" "$scratch/run" "$samples" "$base_threads" "base "
      run_tool "$tool" "$dir" "$scratch/run" "$samples" "$one_threads" "one "
    fi
    local one base
    one=$(awk -F '\t' '$1 == "one wall" { v = $2 } END { print v }' "$samples")
    base=$(awk -F '\t' '$1 == "base wall" { v = $2 } END { print v }' "$samples")
    printf 'pair ratio\t%s\n' "$(awk -v a="$one" -v b="$base" 'BEGIN { printf "%.4f", a / b }')" \
      >>"$samples"
  done
  rm -rf "$scratch/run"
  local one_wall base_wall one_rss base_rss
  one_wall=$(median "one wall" "$samples")
  base_wall=$(median "base wall" "$samples")
  one_rss=$(median "one rss_kib" "$samples")
  base_rss=$(median "base rss_kib" "$samples")
  echo
  echo "${cols}x${rows} basin: SINKMARK_THREADS=$one_threads against $baseline" \
    "(SINKMARK_THREADS=${base_threads:-its default}), median of $runs pairs"
  printf '  %-34s %10s s  %8s MiB\n' "this build, $one_threads thread(s)" "$one_wall" "$(mebibytes "$one_rss")"
  printf '  %-34s %10s s  %8s MiB\n' "baseline" "$base_wall" "$(mebibytes "$base_rss")"
  local phase
  for phase in "${phases[@]}"; do
    printf '  %-34s %10s s\n' "this build phase: $phase" "$(median "one $phase" "$samples")"
  done
  for phase in "elevation grid" "clearing" "stream map" "road map" "sink location" \
    "tagged road map" "feature raster"; do
    local base_phase
    base_phase=$(median "base $phase" "$samples")
    [[ $base_phase == - ]] || printf '  %-34s %10s s\n' "baseline phase: $phase" "$base_phase"
  done
  local pair_ratio
  pair_ratio=$(median "pair ratio" "$samples")
  printf '  %-34s %10.3f\n' "this build / baseline (pairs)" "$pair_ratio"
  paired+=("$(printf '%-12s %11s %11s %7s' "$name" "$one_wall" "$base_wall" \
    "$(awk -v r="$pair_ratio" 'BEGIN { printf "%.3f", r }')")")
}

# The whole run and the floor at each thread count of the table.
bench_threads() {
  local name=$1 dir=$2
  local samples=$scratch/threads-$name threads run
  local -a counts
  read -ra counts <<<"$thread_counts"
  : >"$samples"
  for threads in "${counts[@]}"; do
    for ((run = 1; run <= runs; run++)); do
      echo "$name: $threads threads, run $run of $runs" >&2
      run_tool "$tool" "$dir" "$scratch/run" "$samples" "$threads" "$threads "
      run_floor "$dir" "$scratch/run" "$samples" "$threads" "$threads "
    done
  done
  rm -rf "$scratch/run"
  echo
  echo "$name basin by threads (SINKMARK_THREADS), median of $runs runs"
  printf '  %7s %11s %9s %9s %9s %9s %7s %9s\n' threads "whole run s" "grid s" "raster s" \
    "floor s" speedup "/floor" "peak MiB"
  local one_thread
  one_thread=$(median "${counts[0]} wall" "$samples")
  for threads in "${counts[@]}"; do
    local wall
    wall=$(median "$threads wall" "$samples")
    printf '  %7s %11s %9s %9s %9s %9s %7s %9s\n' "$threads" "$wall" \
      "$(median "$threads elevation grid" "$samples")" \
      "$(median "$threads feature raster" "$samples")" "$(median "$threads floor" "$samples")" \
      "$(ratio "$one_thread" "$wall")" "$(ratio "$wall" "$(median "$threads floor" "$samples")")" \
      "$(mebibytes "$(median "$threads rss_kib" "$samples")")"
  done
  echo "  (speedup: the first count's whole run over this one's)"
}

for size in "${sizes[@]}"; do
  cols=${size%x*}
  rows=${size#*x}
  if ((segments == 199 && max_length == 2000)); then
    bench_basin "$size" "$cols" "$rows" 199
  else
    bench_basin "$size-s$segments-l$max_length" "$cols" "$rows" "$segments"
  fi
  if [[ $size == 5000 ]]; then
    bench_basin 5000-maxid10 5000 5000 10
  fi
done

echo
printf '%-12s %6s %11s %9s %7s %10s %11s %7s\n' basin "max id" "whole run s" "floor s" ratio \
  "peak MiB" "bytes/cell" "sinks %"
printf '%s\n' "${summary[@]}"
if ((${#paired[@]})); then
  echo
  printf '%-12s %11s %11s %7s\n' basin "this build s" "baseline s" ratio
  printf '%s\n' "${paired[@]}"
fi
