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
  local target=$1 start=$SECONDS execs=0 rc=0 part=0
  mkdir -p "$work/$target"
  cp "$seeds/$target"/* "$work/$target/" 2>/dev/null
  while :; do
    local left=$((seconds - (SECONDS - start)))
    [ $left -gt 0 ] || break
    part=$((part + 1))
    local log="$work/$target.$part.log"
    (cd "$work" && "$build/fuzz/$target" -max_total_time="$left" -timeout=1 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$findings/$target-" "$work/$target" >"$log" 2>&1)
    rc=$?
    local n
    n=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
    [ -n "$n" ] || n=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#')
    execs=$((execs + ${n:-0}))
    [ $rc -ne 0 ] || break
    # A timeout on a loaded machine is a hang only when the input is slow on its own.
    local slow
    slow=$(grep -o "Test unit written to .*timeout-[0-9a-f]*" "$log" | sed 's/^Test unit written to //')
    if [ -n "$slow" ] && "$build/fuzz/$target" -timeout=1 "$slow" >/dev/null 2>&1 &&
       "$build/fuzz/$target" -timeout=1 "$slow" >/dev/null 2>&1; then
      printf '%-16s note: a timeout under load that the input alone does not repeat\n' "$target"
      mv "$slow" "${slow/timeout-/load-}"
      continue
    fi
    printf '%-16s FAILED  (exit %d)\n' "$target" "$rc"
    grep -E 'ERROR|runtime error|SUMMARY|Test unit written|#[0-9]+ 0x|operation failed' "$log" | head -16 | sed 's/^/    /'
    return 1
  done
  printf '%-16s ok      %s executions\n' "$target" "$execs"
}
export -f run_one
export build seconds seeds work findings

failed=0
xargs -P 2 -I{} bash -c 'run_one {}' < "$build/fuzz_targets.txt" || failed=1
exit $failed
