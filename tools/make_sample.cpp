// make_sample [folder]   (installed as pg2-make-sample; make_sample.exe on Windows)
//
// Writes the sample terrain art (pfpdata.idx, til.pfp) and the sample text map
// (m45.txt) into the folder, the current one by default, so that `korvex m45.txt 45`
// has something to convert, and beside them the PG2 map palette for paint programs
// (palette_files.h). Prints one line per file written.
//
// Exit status: 0 all seven files written; 1 a file could not be written;
// 2 wrong arguments (more than one, or one beginning with '-', such as --help): the usage
// line, and no folder is made.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "palette_files.h"
#include "sample_art.h"

namespace {

constexpr int kOk = 0;
constexpr int kWriteFailed = 1;
constexpr int kUsage = 2;

// The program under the name a user types: the Windows zip keeps the build's name, the
// Linux packages install it as pg2-make-sample.
#ifdef _WIN32
constexpr const char* kProgramName = "make_sample.exe";
#else
constexpr const char* kProgramName = "pg2-make-sample";
#endif

bool write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

std::string_view as_chars(const sample_art::Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::printf("usage: %s [folder]\n", kProgramName);
        return kUsage;
    }
    const std::filesystem::path folder = argc == 2 ? argv[1] : ".";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);

    struct File {
        const char* name;
        sample_art::Bytes bytes;
    };
    std::vector<File> files = {{"pfpdata.idx", sample_art::make_tile_index()},
                               {"til.pfp", sample_art::make_tile_library()}};
    const std::string map = sample_art::make_sample_map();
    files.push_back({"m45.txt", sample_art::Bytes(map.begin(), map.end())});
    for (const palette_files::File& palette_file : palette_files::kFiles)
        files.push_back({palette_file.name, palette_file.make()});

    for (const File& file : files) {
        const std::filesystem::path path = folder / file.name;
        if (!write_whole_file(path, as_chars(file.bytes))) {
            std::printf("Could not write %s.\n", path.string().c_str());
            return kWriteFailed;
        }
        std::printf("wrote %-20s %8zu bytes\n", file.name, file.bytes.size());
    }
    return kOk;
}
