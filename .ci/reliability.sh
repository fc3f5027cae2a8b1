#!/usr/bin/env bash
# Reliability part of CI (docs/developers.md, section Reliability): the whole test suite built with clang's
# AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer, then every fuzz target
# for a bounded time. Fails on any sanitizer report, failed test or fuzz finding.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/build.sh

fuzz_seconds=${PG2_FUZZ_SECONDS:-30}

# clang and its runtimes (sanitizers, libFuzzer) are not on every fresh machine.
missing=()
command -v clang++ >/dev/null || missing+=(clang)
if ! command -v clang++ >/dev/null ||
    [ ! -f "$(clang++ -print-runtime-dir 2>/dev/null)/libclang_rt.fuzzer-x86_64.a" ]; then
    missing+=(libclang-rt-14-dev)
fi
if [ ${#missing[@]} -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

start=$SECONDS
echo "== reliability: test suite under ASan + UBSan + LSan (build/ci-sanitize)"
ci_build sanitize
ci_test sanitize
echo "== reliability: sanitizer suite took $((SECONDS - start)) s"

start=$SECONDS
echo "== reliability: fuzz targets, ${fuzz_seconds} s each (build/ci-fuzz)"
ci_build fuzz
PG2_FUZZ_BUILD="$PWD/build/ci-fuzz" bash fuzz/run_fuzzers.sh "$fuzz_seconds"
echo "== reliability: fuzzing took $((SECONDS - start)) s"
