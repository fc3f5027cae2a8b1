// sanitizer_canary KIND: commits one fault of the kind the sanitizer build must catch, so
// that a test can show the build's sanitizers are really on and halt with status 86.
//   overflow  reads one element past a heap array (AddressSanitizer)
//   signed    overflows a signed int (UndefinedBehaviorSanitizer)
//   leak      drops the only pointer to a heap block (LeakSanitizer, at exit)
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
void* volatile kept;
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int extra = argc - 2;  // 0, unknown to the compiler
    if (std::strcmp(argv[1], "overflow") == 0) {
        int* values = new int[4]();
        int value = 0;
        std::memcpy(&value, values + 4 + extra, sizeof value);
        delete[] values;
        return value;
    }
    if (std::strcmp(argv[1], "signed") == 0) {
        volatile int largest = INT_MAX;
        return largest + 1 + extra > 0 ? 0 : 1;
    }
    if (std::strcmp(argv[1], "leak") == 0) {
        kept = std::malloc(64);
        kept = nullptr;
        return 0;
    }
    return 2;
}
