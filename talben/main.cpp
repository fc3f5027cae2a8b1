// talben: turns BMP pictures (any of the common formats) into PG2 shape files in the PG2 map
// palette.
#include "common/io/console_pause.h"
#include "talben/driver.h"

int main(int argc, char* argv[]) {
    const int status = talben::run_talben(argc, argv);
    pg2::pause_if_window_is_ours();
    return status;
}
