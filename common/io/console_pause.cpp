// The pause before a console window of the tool's own closes (console_pause.h).
#include "common/io/console_pause.h"

#include <cstdio>

namespace pg2 {

void pause_if_window_is_ours() {
    if (!pause_wanted(this_console())) return;
    std::fputs(kPausePrompt, stdout);
    std::fflush(stdout);
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
    }
}

}  // namespace pg2
