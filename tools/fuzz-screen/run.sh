#!/bin/bash
# Runs one target of the fuzzing driver for a wall-clock time, starting it again after each crash
# or hang (the corpus folder carries over). Crashes land in OUT/crashes, slow inputs in OUT/slow,
# the log in OUT/log.txt.
#   run.sh FUZZ_SCREEN_BINARY layout|document OUT SECONDS [SEED]
set -u
bin=$1 target=$2 out=$3 seconds=$4 seed=${5:-1}
mkdir -p "$out"
end=$((SECONDS + seconds))
while ((SECONDS < end)); do
    "$bin" fuzz "$target" "$out" $((end - SECONDS)) "$seed" >>"$out/log.txt" 2>&1
    echo "==run.sh== exit $? at $(date -u +%T)" >>"$out/log.txt"
    seed=$((seed + 1))
done
