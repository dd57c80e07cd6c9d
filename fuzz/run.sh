#!/usr/bin/env bash
# run.sh <build-dir> <seconds>: runs every fuzz target built in <build-dir> for
# <seconds>, two at a time, each on a copy of its seed corpus (the committed seeds
# stay as they are). Over a second for one input is a hang. Prints each target's
# executions; a finding's input is kept in <build-dir>/findings/ and fails the run.
set -uo pipefail
build=$(cd "$1" && pwd)
seconds=$2
seeds=$(cd "$(dirname "$0")/corpus" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrand-fuzz-run.XXXXXX")
# The targets' data files: off the disk when /dev/shm exists.
if [ -d /dev/shm ]; then scratch=$(mktemp -d /dev/shm/kestrand-fuzz-run.XXXXXX); else scratch="$work/scratch"; mkdir "$scratch"; fi
export KESTRAND_FUZZ_SCRATCH="$scratch"
trap 'rm -rf "$work" "$scratch"' EXIT
findings="$build/findings"
mkdir -p "$findings"

run_one() {
  local target=$1
  mkdir -p "$work/$target"
  cp "$seeds/$target"/* "$work/$target/" 2>/dev/null
  (cd "$work" && "$build/fuzz/$target" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 \
     -print_final_stats=1 -artifact_prefix="$findings/$target-" "$work/$target" >"$work/$target.log" 2>&1)
  local rc=$?
  local execs
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$target.log" | grep -o '[0-9]*$')
  if [ $rc -eq 0 ]; then
    printf '%-16s ok      %s executions\n' "$target" "${execs:-?}"
  else
    printf '%-16s FAILED  (exit %d)\n' "$target" "$rc"
    grep -E 'ERROR|runtime error|SUMMARY|Test unit written|#[0-9]+ 0x' "$work/$target.log" | head -16 | sed 's/^/    /'
    return 1
  fi
}
export -f run_one
export build seconds seeds work findings

failed=0
xargs -P 2 -I{} bash -c 'run_one {}' < "$build/fuzz_targets.txt" || failed=1
exit $failed
