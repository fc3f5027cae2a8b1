// korvex mapname n: converts a Tidemark ASCII map with the Pacific General
// terrain art in the working folder into a PG2 map file and twelve bitmap slices.
#include "korvex/driver.h"

int main(int argc, char** argv) {
    return korvex::run_korvex(argc, argv);
}
