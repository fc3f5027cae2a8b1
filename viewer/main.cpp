// shp2bmp: shows a PG2 shape file as a 24-bit BMP picture in the PG2 map palette.
#include "viewer/driver.h"

int main(int argc, char* argv[]) {
    return viewer::run_shp2bmp(argc, argv);
}
