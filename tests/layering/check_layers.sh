#!/usr/bin/env bash
# Checks that every folder of src/ includes only its own headers and those of the
# folders before it in the README's layer table ("## Layout": one row per folder,
# lowest first). Prints each include that reaches up and each folder the table does not
# name. Exit 0 when there is none, 1 when there is one, 2 when the table cannot be read.
#   check_layers.sh README.md SRC-DIR
set -u
readme=$1
src=${2%/}

mapfile -t layers < <(sed -n '/^## Layout/,/^## [^L]/p' "$readme" | grep -oE '^\| `src/[a-z_]+/`' |
  sed -E 's/^\| `src\/([a-z_]+)\/`/\1/')
if [ ${#layers[@]} -eq 0 ]; then
  echo "no layer table under '## Layout' in $readme"
  exit 2
fi
declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done

status=0
for dir in "$src"/*/; do
  name=$(basename "$dir")
  if [ -z "${rank[$name]+x}" ]; then
    echo "src/$name/ is not in the layer table"
    status=1
  fi
done

while IFS=: read -r file line text; do
  own=${file#"$src"/}
  own=${own%%/*}
  target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([a-z_]+)\/.*/\1/' <<<"$text")
  [ -n "${rank[$target]+x}" ] && [ -n "${rank[$own]+x}" ] || continue
  if [ "${rank[$target]}" -gt "${rank[$own]}" ]; then
    echo "${file#"$src"/}:$line: $own includes $target, which lies above it"
    status=1
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' "$src")
exit $status
