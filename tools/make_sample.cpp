// make_sample [folder]
//
// Writes the sample terrain art (pfpdata.idx, til.pfp) and the sample text map
// (m45.txt) into the folder, the current one by default, so that `korvex m45.txt 45`
// has something to convert. Prints one line per file written.
//
// Exit status: 0 all three files written; 1 a file could not be written;
// 2 wrong arguments.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "sample_art.h"

namespace {

constexpr int kOk = 0;
constexpr int kWriteFailed = 1;
constexpr int kUsage = 2;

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
    if (argc > 2) {
        std::printf("usage: make_sample [folder]\n");
        return kUsage;
    }
    const std::filesystem::path folder = argc == 2 ? argv[1] : ".";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);

    const sample_art::Bytes index = sample_art::make_tile_index();
    const sample_art::Bytes library = sample_art::make_tile_library();
    const std::string map = sample_art::make_sample_map();
    const struct {
        const char* name;
        std::string_view bytes;
    } files[] = {
        {"pfpdata.idx", as_chars(index)}, {"til.pfp", as_chars(library)}, {"m45.txt", map}};

    for (const auto& file : files) {
        const std::filesystem::path path = folder / file.name;
        if (!write_whole_file(path, file.bytes)) {
            std::printf("make_sample: could not write %s\n", path.string().c_str());
            return kWriteFailed;
        }
        std::printf("wrote %-12s %8zu bytes\n", file.name, file.bytes.size());
    }
    return kOk;
}
