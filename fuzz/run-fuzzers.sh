#!/usr/bin/env bash
# Runs every fuzz target for a bounded time from its seed corpus, copied into
# a temporary directory so that nothing is written into the checkout. Prints
# each target's executions; a crash, a sanitizer report or a hang fails.
# Usage: fuzz/run-fuzzers.sh BUILD_DIR SECONDS
set -uo pipefail
build=${1:?build directory}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tarifex-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

targets=(keys presenter telnet dropfile answer rlogin)
pids=()
# The targets run side by side, one core each; the small door readers get a
# third of the time, which covers them, so the run takes no longer.
for t in "${targets[@]}"; do
  time=$seconds
  case $t in telnet|dropfile|rlogin) time=$(( seconds / 3 > 5 ? seconds / 3 : seconds )) ;; esac
  mkdir -p "$work/$t/corpus" "$work/$t/artifacts"
  cp "$here/corpus/$t/"* "$work/$t/corpus/"
  dict=()
  [ -f "$here/$t.dict" ] && dict=(-dict="$here/$t.dict")
  "$build/fuzz/tarifex-fuzz-$t" -max_total_time="$time" -print_final_stats=1 -timeout=20 \
    -rss_limit_mb=2048 -max_len=4096 -artifact_prefix="$work/$t/artifacts/" "${dict[@]}" \
    "$work/$t/corpus" >"$work/$t/log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  wait "${pids[$i]}"
  status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t/log" | tail -1)
  corpus=$(ls "$work/$t/corpus" | wc -l)
  if [ "$status" -ne 0 ]; then
    failed=1
    echo "fuzz $t: FAILED (exit $status) after ${runs:-?} executions"
    tail -n 60 "$work/$t/log"
    for a in "$work/$t/artifacts/"*; do
      [ -f "$a" ] || continue
      echo "input $(basename "$a") as hex:"
      od -An -tx1 -v "$a" | head -n 40
    done
  else
    echo "fuzz $t: ${runs:-?} executions, corpus ${corpus} inputs, no findings"
  fi
done
exit $failed
