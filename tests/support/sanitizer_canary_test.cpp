// The sanitizer build's own check: each kind of fault halts a sanitized program with
// status 86 and a report on standard error, as tests/CMakeLists.txt sets it up.
// Built only in sanitizer builds (PG2_SANITIZE).
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

TEST(SanitizerCanary, EachFaultHaltsWithStatus86AndAReport) {
    const struct {
        const char* kind;
        const char* report;
    } cases[] = {
        {"overflow", "ERROR: AddressSanitizer: heap-buffer-overflow"},
        {"signed", "runtime error: signed integer overflow"},
        {"leak", "ERROR: LeakSanitizer: detected memory leaks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const test_support::ScratchDir dir;
        const auto run = test_support::run_program(SANITIZER_CANARY, {c.kind}, dir.path());
        EXPECT_EQ(run.status, 86);
        EXPECT_NE(run.errors.find(c.report), std::string::npos);
    }
}

}  // namespace
