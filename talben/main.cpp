// talben: turns a BMP picture (any of the common formats) into a PG2 shape file in the PG2 map
// palette.
#include "talben/driver.h"

int main(int argc, char* argv[]) {
    return talben::run_talben(argc, argv);
}
