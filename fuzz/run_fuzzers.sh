#!/usr/bin/env bash
# Runs every fuzz target of the `fuzz` preset for a bounded time and fails on any finding.
#
#   fuzz/run_fuzzers.sh [-p] SECONDS [TARGET...]
#
#   -p        run the targets side by side (one process, one core each) instead of in turn
#   SECONDS   time per target
#   TARGET    text_map, tile_index, tile_library, bmp_shape, map_record (default: all five)
#
# Expects `cmake --workflow --preset fuzz` to have built build/fuzz (or $PG2_FUZZ_BUILD).
# Each target works on
# build/fuzz/corpus/<target> (kept between runs, grown by the fuzzer) with the seeds from
# build/fuzz/fuzz/seeds/<target>; a finding is written to build/fuzz/findings/<target>/ and
# the log of each run to build/fuzz/logs/<target>.log. Prints one line per target:
# executions, executions per second, corpus size and findings.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

parallel=0
if [ "${1:-}" = "-p" ]; then
    parallel=1
    shift
fi
seconds=${1:?usage: fuzz/run_fuzzers.sh [-p] SECONDS [TARGET...]}
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(text_map tile_index tile_library bmp_shape map_record)

build=${PG2_FUZZ_BUILD:-$root/build/fuzz}
mkdir -p "$build/logs"

run_one() {
    local target=$1
    local exe=$build/fuzz/fuzz_$target
    local corpus=$build/corpus/$target
    local findings=$build/findings/$target
    mkdir -p "$corpus" "$findings"
    # -timeout: an input that takes longer is a finding (a hang); -rss_limit_mb likewise
    # for memory; leaks are findings through LeakSanitizer.
    "$exe" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 -print_final_stats=1 \
        -artifact_prefix="$findings/" "$corpus" "$build/fuzz/seeds/$target" \
        >"$build/logs/$target.log" 2>&1
}

report() {
    local target=$1 status=$2
    local log=$build/logs/$target.log
    local execs rate corpus found
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    corpus=$(find "$build/corpus/$target" -type f | wc -l)
    found=$(find "$build/findings/$target" -type f | wc -l)
    printf '%-13s status %-3s %10s execs %8s exec/s %6s corpus files %3s findings\n' \
        "$target" "$status" "${execs:-?}" "${rate:-?}" "$corpus" "$found"
    if [ "$status" != 0 ] || [ "$found" != 0 ]; then
        echo "---- $target: finding (log $log) ----"
        grep -E 'ERROR|SUMMARY|fuzz check failed|Test unit written|^    #[0-9]+ ' "$log" | head -40
        return 1
    fi
    return 0
}

failed=0
if [ $parallel = 1 ]; then
    declare -A pids
    for target in "${targets[@]}"; do
        run_one "$target" &
        pids[$target]=$!
    done
    for target in "${targets[@]}"; do
        wait "${pids[$target]}"
        report "$target" $? || failed=$((failed + 1))
    done
else
    for target in "${targets[@]}"; do
        run_one "$target"
        report "$target" $? || failed=$((failed + 1))
    done
fi
echo "fuzz: $(( ${#targets[@]} - failed )) passed, $failed failed"
[ $failed = 0 ]
