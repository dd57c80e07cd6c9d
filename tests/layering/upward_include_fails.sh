#!/usr/bin/env bash
# The layering check must notice an include that reaches up: it is run on a copy of
# the sources in which the driver includes a header of the tables layer.
#   upward_include_fails.sh REPOSITORY
set -u
repo=${1%/}
here=$(dirname "$0")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$repo/README.md" "$tmp/"
cp -r "$repo/src" "$tmp/src"
bash "$here/check_layers.sh" "$tmp/README.md" "$tmp/src" >/dev/null || {
  echo "the unchanged copy fails the check"
  exit 1
}
echo '#include "tables/table_name.h"' >>"$tmp/src/driver/driver.h"
output=$(bash "$here/check_layers.sh" "$tmp/README.md" "$tmp/src")
if [ $? -ne 1 ] || ! grep -q 'driver/driver.h:.*driver includes tables' <<<"$output"; then
  echo "the upward include went unnoticed: $output"
  exit 1
fi
exit 0
