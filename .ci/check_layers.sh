#!/usr/bin/env bash
# Checks that includes between the folders of src/ run one way only: a file
# includes headers of its own layer or of an earlier one in LAYERS, never of a
# later one, so that the layers never include each other in a circle; and
# that GDAL's headers are included only by the sources of GDAL's module, in
# gdal/, so that the tool itself never links GDAL.
set -euo pipefail
cd "$(dirname "$0")/../src"

LAYERS=(support model gdal input output app)

rank_of() {
  local i
  for i in "${!LAYERS[@]}"; do
    [[ ${LAYERS[$i]} == "$1" ]] && { echo "$i"; return; }
  done
  echo -1
}

failures=0
for file in */*.cpp */*.hpp; do
  own=$(rank_of "${file%%/*}")
  if ((own < 0)); then
    echo "check_layers: src/$file: folder is not a layer (${LAYERS[*]})" >&2
    failures=$((failures + 1))
    continue
  fi
  while IFS=: read -r line target; do
    folder=${target%%/*}
    [[ $target == */* ]] || continue
    included=$(rank_of "$folder")
    if ((included > own)); then
      echo "check_layers: src/$file:$line: includes $target of a later layer" >&2
      failures=$((failures + 1))
    fi
  done < <(grep -n '^#include "' "$file" | sed -E 's/^([0-9]+):#include "([^"]+)".*/\1:\2/')
done
while IFS=: read -r file line target; do
  if [[ $file != gdal/* ]]; then
    echo "check_layers: src/$file:$line: includes GDAL's $target outside gdal/" >&2
    failures=$((failures + 1))
  fi
done < <(grep -n -E '^#include <(gdal|ogr|cpl_)' */*.cpp */*.hpp | sed -E 's/^([^:]+):([0-9]+):#include <([^>]+)>.*/\1:\2:\3/')
if ((failures)); then exit 1; fi
echo "check_layers: every include runs from a later layer to an earlier one, GDAL's from gdal/ alone"
