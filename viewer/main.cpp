// shp2bmp: shows PG2 shape files as 24-bit BMP pictures in the PG2 map palette.
#include "common/io/console_pause.h"
#include "viewer/driver.h"

int main(int argc, char* argv[]) {
    const int status = viewer::run_shp2bmp(argc, argv);
    pg2::pause_if_window_is_ours();
    return status;
}
