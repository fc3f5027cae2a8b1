// make_palette_files FOLDER
//
// Writes the palette files for paint programs (palette_files.h) into FOLDER, which must
// exist; the build runs it. Prints nothing when all four are written.
//
// Exit status: 0 all four files written; 1 a file could not be written; 2 wrong arguments.
#include <cstdio>
#include <string>

#include "palette_files.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: make_palette_files FOLDER\n");
        return 2;
    }
    for (const palette_files::File& file : palette_files::kFiles) {
        const std::string path = std::string(argv[1]) + "/" + file.name;
        const palette_files::Bytes bytes = file.make();
        std::FILE* out = std::fopen(path.c_str(), "wb");
        const bool written =
            out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        if (out == nullptr || std::fclose(out) != 0 || !written) {
            std::printf("Could not write %s.\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
