// korvex's usage text, as a user sees it, for the end-to-end suites.
#pragma once

#include <string>

#include "common/format/version.h"

inline const std::string kKorvexUsage =
    "\nKORVEX\n  Version " PG2_VERSION
    "\nKORVEX converts a Pacific General map to a Panzer General 2\n"
    "map and generates bitmaps that can be edited and converted with\n"
    "TALBEN to shp files which are used by PG2 \n"
    "USAGE:\n"
    "KORVEX mapname n \n"
    "  mapname is the name of a Tidemark ascii map file\n"
    "  n is the map number of the PG2 file (32-99)\n"
    "     the output will be named pgmapxx etc.\n";
