// pg2-slices: puts the twelve slices of a map together into one picture for painting, cuts
// the painted map back into slices, and shows the twelve shape files of a map as one picture.
#include "slices/driver.h"

int main(int argc, char* argv[]) {
    return slices::run_pg2_slices(argc, argv);
}
