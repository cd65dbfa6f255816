#!/usr/bin/env bash
# Builds the fuzz targets and runs each one for a bounded time on a copy of its
# seed corpus, then prints the executions per target. Exits non-zero when any
# target reports a finding (crash, leak, timeout, out of memory) or does not run.
#
#   fuzz/run_smoke.sh            12 seconds per target, about a minute in all
#   fuzz/run_smoke.sh 600        600 seconds per target
#
# Inputs that caused a finding are kept under build/fuzz/findings/.
set -euo pipefail

seconds="${1:-12}"
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [seconds per target]" >&2
  exit 2
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
targets=(fuzz_text_reader fuzz_elevation_grid fuzz_stream_map fuzz_road_map fuzz_whole_run
  fuzz_raster_input)

cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_targets

work="$(mktemp -d "${TMPDIR:-/tmp}/sinkmark-smoke-XXXXXX")"
trap 'rm -rf "$work"' EXIT
findings="$root/build/fuzz/findings"
mkdir -p "$findings"

# Freed memory waits in a quarantine of 16 MiB, not the default 256 MiB: far more
# than one input ever allocates, so a use after free within an input is still
# caught, while new allocations reuse memory already faulted in instead of
# touching fresh pages (a quarter of each input's time with the default).
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=16}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

failed=0
summary=()
for target in "${targets[@]}"; do
  corpus="$work/corpus/$target"
  mkdir -p "$corpus" "$work/tmp/$target" "$work/artifacts/$target"
  cp -R "$root/fuzz/corpus/$target/." "$corpus/"
  log="$work/$target.log"
  echo "== $target: ${seconds} s"
  status=0
  # The targets make their private directories under TMPDIR, so that a target
  # killed on a finding leaves nothing outside this run's work directory.
  # GDAL's drivers ask for vast blocks on a bad header and go on when they get
  # none, as they do outside the sanitizer.
  target_asan="$ASAN_OPTIONS"
  [[ $target == fuzz_raster_input ]] && target_asan+=":allocator_may_return_null=1"
  ASAN_OPTIONS="$target_asan" TMPDIR="$work/tmp/$target" "$root/build/fuzz/fuzz/$target" "$corpus" \
    -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/$target/" >"$log" 2>&1 || status=$?
  executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  artifacts=("$work/artifacts/$target"/*)
  if [[ $status -ne 0 || -e "${artifacts[0]}" || -z "$executions" ]]; then
    failed=1
    summary+=("$(printf '%-22s %12s  FINDING (exit %d)' "$target" "${executions:-?}" "$status")")
    echo "-- $target reported a finding; the end of its log:"
    grep -E 'ERROR|SUMMARY|finding|runtime error|out-of-memory|timeout|leak' "$log" | head -n 20 || true
    tail -n 30 "$log"
    for artifact in "${artifacts[@]}"; do
      [[ -e "$artifact" ]] || continue
      cp "$artifact" "$findings/$target-$(basename "$artifact")"
      echo "-- input kept as $findings/$target-$(basename "$artifact")"
    done
    cp "$log" "$findings/$target.log"
  else
    summary+=("$(printf '%-22s %12s  ok' "$target" "$executions")")
  fi
done

echo
printf '%-22s %12s  %s\n' target executions result
printf '%s\n' "${summary[@]}"
exit "$failed"
