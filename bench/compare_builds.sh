#!/usr/bin/env bash
# Compares two builds of sinkmark byte for byte: exit status, standard output, standard
# error and every file a run leaves, on generated basins, hand-made bad inputs and the case
# folders of tests/cases, each run at one thread and at four with small chunks.
#
# usage: bench/compare_builds.sh --old PATH --new PATH [--seed N] COUNT
#   COUNT     random basins to generate (20 to 100 cells a side, each grid header written
#             as a legacy file may: see gen_basin --vary-header), besides the fixed cases
#   --seed N  first generator seed (default 1); basin I has seed N + I
#
# Prints one line per run that differs (the case, the run's tuning, the first item that
# differs and the others), with the start of a unified diff, then a summary; exits 1 on any
# difference. The differing cases, their inputs and both runs are kept for reproduction.
# The generator is taken from SINKMARK_BUILD_DIR (default build/release).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
generator=${SINKMARK_BUILD_DIR:-$repo/build/release}/bench/sinkmark_gen_basin
old_tool='' new_tool='' count='' seed=1

die() {
  echo "compare_builds: $*" >&2
  exit 2
}

while (($#)); do
  case $1 in
    --old | --new)
      [[ -n ${2:-} && -x $2 ]] || die "$1 needs the path of a sinkmark program"
      declare "${1#--}_tool=$(realpath -- "$2")"
      shift 2
      ;;
    --seed)
      [[ ${2:-} =~ ^[0-9]+$ ]] || die "--seed needs a whole number"
      seed=$2
      shift 2
      ;;
    -*) die "unknown option $1" ;;
    *)
      [[ $1 =~ ^[0-9]+$ && -z $count ]] || die "one count of basins, not '$1'"
      count=$1
      shift
      ;;
  esac
done
[[ -n $old_tool && -n $new_tool && -n $count ]] ||
  die "usage: compare_builds.sh --old PATH --new PATH [--seed N] COUNT"
[[ -x $generator ]] || die "$generator is missing; build the release preset first"

work=$(mktemp -d "${TMPDIR:-/tmp}/compare_builds.XXXXXX")
trap 'rm -rf "$work"' EXIT
cases=0 runs_made=0 differences=0

# Runs TOOL on a fresh copy of the inputs of the case folder CASE (all but `args` and
# `expected`) with THREADS and CHUNK, and keeps its streams, status and files in RESULT.
# Both builds run in the same directory, $work/run, so that a message naming a path agrees.
run_tool() {
  local tool=$1 case_dir=$2 threads=$3 chunk=$4 result=$5 status=0
  local -a args=()
  mapfile -t args <"$case_dir/args"
  rm -rf "$work/run"
  cp -a "$case_dir" "$work/run"
  rm -rf "$work/run/args" "$work/run/expected"
  mkdir "$result"
  (cd "$work/run" && exec env -i PATH="$PATH" SINKMARK_THREADS="$threads" \
    SINKMARK_CHUNK_BYTES="$chunk" SOURCE_DATE_EPOCH=1700000000 \
    timeout 60 "$tool" "${args[@]}") </dev/null >"$result/stdout" 2>"$result/stderr" || status=$?
  echo "$status" >"$result/status"
  mv "$work/run" "$result/files"
}

# Each entry below DIR: its path, a tab, then its type, mode and link target.
entries() { (cd "$1" && find . -mindepth 1 -printf '%P\t%y %m %l\n' | sed 's/ $//'); }

# The items of two results that differ, in order: status, stdout, stderr, then each file
# (present in one only, of another type, mode or link target, or of other bytes).
differing_items() {
  local old=$1 new=$2 item name
  for item in status stdout stderr; do cmp -s "$old/$item" "$new/$item" || echo "$item"; done
  local -A old_entry=() new_entry=()
  while IFS=$'\t' read -r name item; do old_entry[$name]=$item; done < <(entries "$old/files")
  while IFS=$'\t' read -r name item; do new_entry[$name]=$item; done < <(entries "$new/files")
  while read -r name; do
    [[ -n $name ]] || continue
    if [[ ${old_entry[$name]:-none} != "${new_entry[$name]:-none}" ]]; then
      echo "files/$name (old: ${old_entry[$name]:-none}, new: ${new_entry[$name]:-none})"
    elif [[ ${old_entry[$name]} == f* ]] && ! cmp -s "$old/files/$name" "$new/files/$name"; then
      echo "files/$name"
    fi
  done < <(printf '%s\n' "${!old_entry[@]}" "${!new_entry[@]}" | LC_ALL=C sort -u)
}

# The start of a unified diff of ITEM between the results OLD and NEW, indented; for bytes
# that are not text, where they first differ.
short_diff() {
  local item=$1 old=$2/$1 new=$3/$1
  if diff -q --label x --label y "$old" "$new" | grep -q '^Binary'; then
    cmp "$old" "$new" | sed 's/^/    /' || true
  else
    diff -u --label "old $item" --label "new $item" "$old" "$new" | sed -n '3,12s/^/    /p' || true
  fi
}

# Runs both builds on the case folder DIR, named NAME, at one thread and at four, with
# chunks of CHUNK bytes; reports each run that differs and keeps the case and both runs.
compare_case() {
  local name=$1 dir=$2 chunk=$3 threads runs=$work/runs
  cases=$((cases + 1))
  for threads in 1 4; do
    rm -rf "$runs" && mkdir "$runs"
    run_tool "$old_tool" "$dir" "$threads" "$chunk" "$runs/old"
    run_tool "$new_tool" "$dir" "$threads" "$chunk" "$runs/new"
    runs_made=$((runs_made + 1))
    local -a items=()
    mapfile -t items < <(differing_items "$runs/old" "$runs/new")
    ((${#items[@]})) || continue
    differences=$((differences + 1))
    local kept=$work/differences/$name
    mkdir -p "$kept"
    [[ -d $kept/case ]] || cp -a "$dir" "$kept/case"
    mv "$runs" "$kept/threads-$threads"
    local line="DIFF $name (SINKMARK_THREADS=$threads SINKMARK_CHUNK_BYTES=$chunk): ${items[0]}"
    local item also=
    for item in "${items[@]:1}"; do also+=" ${item%% (*}"; done
    echo "$line${also:+; also:$also}"
    local first=${items[0]%% (*}
    if [[ -f $kept/threads-$threads/old/$first && -f $kept/threads-$threads/new/$first ]]; then
      short_diff "$first" "$kept/threads-$threads/old" "$kept/threads-$threads/new"
    fi
  done
}

# The base of the hand-made cases: a small basin with five segments.
base=$work/base
"$generator" --cols 24 --rows 20 --segments 5 --max-length 20 --seed 5 "$base" 2>/dev/null ||
  die "the generator failed"
printf '%s\n' dem.asc streams.txt roads.txt roads_tagged.txt 1 1 >"$base/args"

# Helpers for the hand-made cases, run in the case's folder.
args() { printf '%s\n' "$@" >args; }
# The usual six arguments after the options given.
options() { args "$@" dem.asc streams.txt roads.txt roads_tagged.txt 1 1; }
# The usual arguments with the stream and road header counts given.
counts() { args dem.asc streams.txt roads.txt roads_tagged.txt "$@"; }
# Sets field FIELD of line LINE of FILE to TEXT.
set_field() {
  awk -v line="$2" -v field="$3" -v text="$4" 'NR == line { $field = text } 1' "$1" >"$1.new"
  mv "$1.new" "$1"
}
# Appends to roads.txt a copy of its first record for each of the ids given.
on_first_road_cell() {
  local col row rest id
  read -r col row _ rest < <(sed -n 2p roads.txt)
  for id; do echo "$col $row $id $rest"; done >>roads.txt
}
# Makes every cell of the grid FILE a cell without data.
without_data() {
  awk 'NR > 6 { for (i = 1; i <= NF; i++) $i = -9999 } 1' "$1" >"$1.new"
  mv "$1.new" "$1"
}
# Writes the projection file FILE: WGS 84, UTM zone 33N, as ESRI WKT.
projection() {
  printf '%s' 'PROJCS["WGS_1984_UTM_Zone_33N",GEOGCS["GCS_WGS_1984",DATUM["D_WGS_1984",SPHEROID["WGS_1984",6378137.0,298.257223563]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],PARAMETER["False_Easting",500000.0],PARAMETER["False_Northing",0.0],PARAMETER["Central_Meridian",15.0],PARAMETER["Scale_Factor",0.9996],PARAMETER["Latitude_Of_Origin",0.0],UNIT["Meter",1.0]]' >"$1"
}

# A copy of the base basin named NAME, changed in its folder by the shell command EDIT.
bad() {
  local dir=$work/case/$1
  rm -rf "$dir" && mkdir -p "$work/case"
  cp -a "$base" "$dir"
  (cd "$dir" && eval "$2")
  compare_case "$1" "$dir" $((1 + cases % 7))
  rm -rf "$dir"
}

# The edits are shell text, expanded in the case's folder.
# shellcheck disable=SC2016
hand_made_cases() {
  bad as-generated ':'
  # Truncated grids.
  bad grid-cut-in-header 'head -c 30 dem.asc >t && mv t dem.asc'
  bad grid-cut-after-header 'head -n 6 dem.asc >t && mv t dem.asc'
  bad grid-cut-in-values 'head -c 1000 dem.asc >t && mv t dem.asc'
  bad grid-cut-in-last-value 'head -c -3 dem.asc >t && mv t dem.asc'
  bad grid-without-last-line-end 'truncate -s -1 dem.asc'
  bad grid-without-last-row 'sed -i "\$d" dem.asc'
  bad grid-values-after-last-cell 'echo 1 2 3 >>dem.asc'
  # Bad numbers, in a cell and in the header.
  local token i=0
  for token in 1.2.3 nan inf -inf 0x1A 1e999 1e-999 1,5 +-3 . - 16.777217 3.5e38 -0 +7 .5 5. \
    1e 1e+ -9999.0 -9999.00001 12abc; do
    bad "grid-cell-$((i += 1))-$token" "set_field dem.asc 10 5 '$token'"
  done
  bad grid-ncols-word 'set_field dem.asc 1 2 two'
  bad grid-nrows-negative 'set_field dem.asc 2 2 -1'
  bad grid-nrows-real 'set_field dem.asc 2 2 20.0'
  bad grid-ncols-beyond-32-bits 'set_field dem.asc 1 2 99999999999'
  bad grid-ncols-largest 'set_field dem.asc 1 2 2147483647'
  bad grid-xllcorner-beyond-range 'set_field dem.asc 3 2 1e999'
  bad grid-cellsize-zero 'set_field dem.asc 5 2 0'
  bad grid-cellsize-negative 'set_field dem.asc 5 2 -10'
  bad grid-nodata-word 'set_field dem.asc 6 2 none'
  bad grid-nodata-of-cells 'set_field dem.asc 6 2 0; sed -i "10s/ [^ ]* / 0 /" dem.asc'
  bad grid-xllcenter 'set_field dem.asc 3 1 XLLCENTER; set_field dem.asc 4 1 yllcenter'
  bad grid-dx-dy 'sed -i "5s/.*/dx 10\ndy 10/" dem.asc'
  bad grid-five-item-header 'sed -i 6d dem.asc'
  bad grid-byte-order-mark 'printf "\xef\xbb\xbf" | cat - dem.asc >t && mv t dem.asc'
  bad road-real-word 'set_field roads.txt 3 4 x'
  bad road-id-real 'set_field roads.txt 3 3 1.5'
  bad road-column-negative 'set_field roads.txt 3 1 -1'
  bad road-column-at-edge 'set_field roads.txt 3 1 23'
  bad road-column-outside 'set_field roads.txt 3 1 24'
  bad road-row-beyond-32-bits 'set_field roads.txt 3 2 2147483648'
  bad stream-words 'set_field streams.txt 3 1 a'
  bad stream-column-only 'sed -i "3s/ .*//" streams.txt'
  bad stream-column-beyond-32-bits 'set_field streams.txt 3 1 99999999999'
  # Line ends.
  bad all-crlf 'sed -i "s/\$/\r/" dem.asc streams.txt roads.txt'
  bad maps-crlf 'sed -i "s/\$/\r/" streams.txt roads.txt'
  bad streams-lone-cr 'tr "\n" "\r" <streams.txt >t && mv t streams.txt'
  bad roads-lone-cr 'tr "\n" "\r" <roads.txt >t && mv t roads.txt'
  bad grid-lone-cr 'tr "\n" "\r" <dem.asc >t && mv t dem.asc'
  bad maps-blank-lines-and-tabs 'sed -i "3s/ /\t/g; 4s/^/\n\n/" streams.txt roads.txt'
  bad maps-without-last-line-end 'truncate -s -1 streams.txt roads.txt'
  # Extra and missing fields.
  bad road-eight-fields 'sed -i "3s/\$/ 9/" roads.txt'
  bad road-six-fields 'sed -i "3s/ [^ ]*\$//" roads.txt'
  bad stream-extra-fields 'sed -i "3s/\$/ and more text/" streams.txt'
  bad header-line-of-300-characters \
    'sed -i "1s/\$/ $(printf "%0300d" 0)/" roads.txt streams.txt'
  # Ids and cells at the limits.
  for token in 0 -1 1 199 200 2147483647 2147483648 -2147483649; do
    bad "road-id-$token" "set_field roads.txt 3 3 '$token'"
  done
  bad road-five-on-one-cell 'on_first_road_cell 1 2 3 4'
  bad road-six-on-one-cell 'on_first_road_cell 1 2 3 4 5'
  bad road-id-200-on-full-cell 'on_first_road_cell 1 2 3 4 200'
  # Header counts.
  bad stream-header-beyond-file 'counts 100000 1'
  bad road-header-beyond-file 'counts 1 100000'
  bad road-header-whole-file "counts 1 \$(wc -l <roads.txt)"
  bad header-counts-zero 'counts 0 0'
  bad header-counts-odd 'counts " +2x" -5'
  bad header-counts-beyond-32-bits 'counts 99999999999 1'
  # Empty files.
  bad grid-empty ': >dem.asc'
  bad streams-empty ': >streams.txt'
  bad roads-empty ': >roads.txt'
  bad all-empty ': >dem.asc; : >streams.txt; : >roads.txt'
  bad maps-one-line-end 'echo >streams.txt; echo >roads.txt'
  bad roads-header-only 'head -n 1 roads.txt >t && mv t roads.txt'
  # Binary bytes.
  bad grid-gzipped 'gzip -n dem.asc && mv dem.asc.gz dem.asc'
  bad grid-cell-bytes "sed -i '10s/ [^ ]* / \x01\xff\x7f /' dem.asc"
  bad road-nul-byte "printf '3 3 1 1\0 2 3 4\n' >>roads.txt"
  bad streams-binary "printf '\x89PNG\r\n\x1a\n\0\0\0\rIHDR' >streams.txt"
  # Projections, sinks files and the command line.
  bad sinks-csv-and-projection 'projection dem.prj; options --sinks sinks.csv'
  bad sinks-on-cells-without-data 'without_data dem.asc; options --sinks=sinks.csv'
  bad projection-empty ': >dem.prj; options --sinks sinks.csv'
  bad projection-garbage 'echo not a projection >dem.prj; options --sinks sinks.csv'
  bad projection-upper-case \
    'mv dem.asc DEM.ASC; projection DEM.PRJ; sed -i s/^dem.asc/DEM.ASC/ args'
  bad raster-prj-left 'echo earlier >raster.prj'
  bad sinks-gpkg 'projection dem.prj; options --sinks sinks.gpkg'
  bad sinks-other-extension 'options --sinks sinks.txt'
  bad sinks-without-name 'args dem.asc streams.txt roads.txt roads_tagged.txt 1 1 --sinks'
  bad option-after-arguments 'args dem.asc streams.txt roads.txt roads_tagged.txt 1 1 --sinks s.csv'
  bad help-among-arguments 'args dem.asc --help'
  bad unknown-option 'options --foo'
  bad missing-grid 'rm dem.asc'
  bad missing-output-directory 'args dem.asc streams.txt roads.txt no/roads_tagged.txt 1 1'
  bad output-replaces-input 'args dem.asc streams.txt roads.txt streams.txt 1 1'
  bad road-map-is-a-directory 'rm roads.txt && mkdir roads.txt'
}

# Basin INDEX: a random size, segment count and road length, a grid header in any words,
# numbers as keywords, any line breaks, blank lines, CRLF, signs and exponents (from the
# basin's seed), some with a projection, a sinks table, CRLF line ends, renumbered ids or
# other header counts. A basin has room for about one segment per 40 cells; one the
# generator finds too crowded gets half as many.
random_basin() {
  local name=basin-$1 dir=$work/case/basin-$1
  local cols=$((20 + RANDOM % 81)) rows=$((20 + RANDOM % 81))
  local segments=$((1 + RANDOM % (cols * rows / 40 < 199 ? cols * rows / 40 : 199)))
  local -a options=(--cols "$cols" --rows "$rows" --max-length $((20 + RANDOM % 100))
    --seed $((seed + $1)) --vary-header)
  ((RANDOM % 4)) || options+=(--max-id $((1 + RANDOM % 20)))
  rm -rf "$dir" && mkdir -p "$work/case"
  until "$generator" "${options[@]}" --segments "$segments" "$dir" 2>/dev/null; do
    ((segments > 1)) || die "the generator failed: ${options[*]}"
    segments=$((segments / 2))
  done
  options+=(--segments "$segments")
  local -a args=(dem.asc streams.txt roads.txt roads_tagged.txt 1 1)
  ((RANDOM % 2)) || args=(--sinks sinks.csv "${args[@]}")
  ((RANDOM % 3)) || projection "$dir/dem.prj"
  ((RANDOM % 8)) || sed -i 's/$/\r/' "$dir/dem.asc" "$dir/streams.txt" "$dir/roads.txt"
  if ! ((RANDOM % 8)); then
    local counts=(0 1 2 5)
    args[-2]=${counts[RANDOM % 4]} args[-1]=${counts[RANDOM % 4]}
  fi
  printf '%s\n' "${args[@]}" >"$dir/args"
  echo "${options[*]}" >"$work/case/$name.options"
  compare_case "$name" "$dir" $((1 + RANDOM % 64))
  [[ ! -d $work/differences/$name ]] || mv "$work/case/$name.options" "$work/differences/$name/"
  rm -rf "$dir" "$work/case/$name.options"
}

RANDOM=$seed
hand_made_cases
for ((i = 1; i <= count; i++)); do random_basin "$i"; done
for folder in "$repo"/tests/cases/*/; do
  compare_case "cases/$(basename "$folder")" "$folder" $((1 + cases % 7))
done
rm -rf "$work/runs" "$work/case" "$work/base"

echo "compare_builds: $cases cases, $runs_made runs of each build, $differences runs differ"
if ((differences)); then
  echo "compare_builds: the differing cases and both runs of each are in $work/differences"
  trap - EXIT
  exit 1
fi
