// make_sample [folder]   (installed as pg2-make-sample; make_sample.exe on Windows)
//
// Writes the sample terrain art (pfpdata.idx, til.pfp) and the sample text map
// (m45.txt) into the folder, the current one by default, so that `korvex m45.txt 45`
// has something to convert, and beside them the PG2 map palette for paint programs
// (palette_files.h). Prints one line per file written.
//
// A map maker who types the program's name alone to see its help may stand in the folder
// of the game's own terrain art: the sample never replaces terrain art or a text map that
// is not its own. Before anything is written, each of pfpdata.idx, til.pfp and m45.txt that
// stands in the folder must hold the sample's bytes, whole (a run over the sample's own
// folder writes it again); anything else at one of those names (other art, a folder, a file
// that cannot be read) stops the run with nothing written and no folder made. The palette
// files are the tool's own, made from the PG2 palette, and are replaced as always.
//
// | Status | When                                          | Prints                              |
// |--------|-----------------------------------------------|-------------------------------------|
// | 0      | all seven files written                       | `wrote <file> <size> bytes` for each|
// | 0      | --help as the only argument; no folder is     | `usage: pg2-make-sample [folder]`,  |
// |        | made                                          | `More in the manual page            |
// |        |                                               | pg2-make-sample(1) (REFERENCE.txt   |
// |        |                                               | on Windows) and in README.md.`      |
// | 0      | --version as the only argument                | `pg2-make-sample <version>`         |
// | 1      | a file cannot be written                      | `Could not write <file>.`           |
// | 2      | more than one argument, or one beginning with | `usage: pg2-make-sample [folder]`   |
// |        | '-', such as -h; no folder is made            |                                     |
// | 3      | pfpdata.idx, til.pfp or m45.txt in the folder | `<file> is not the sample's:        |
// |        | is not the sample's (the first of the three   | nothing was written.`               |
// |        | in that order); nothing is written, no folder | `To write the sample into a folder  |
// |        | is made                                       | of its own: pg2-make-sample sample` |
//
// On Windows the usage line, the suggested command and --version name make_sample.exe. <file>
// is the name alone for the current folder, and the folder and the name for a folder given.
// On Windows, in a console window of its own (make_sample.exe double-clicked), it asks for
// Enter before it ends, whatever the status (common/io/console_pause.h).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/io/console_pause.h"
#include "common/io/standard_options.h"
#include "palette_files.h"
#include "sample_art.h"

namespace {

constexpr int kOk = 0;
constexpr int kWriteFailed = 1;
constexpr int kUsage = 2;
constexpr int kNotTheSamplesFolder = 3;

// The program under the name a user types (tools/CMakeLists.txt): the Windows zip keeps the
// build's name, make_sample.exe; the Linux packages install it as pg2-make-sample.
constexpr const char* kProgramName = PG2_SAMPLE_PROGRAM;
// The name of its manual page, that of the Linux packages.
constexpr const char* kManualPage = "pg2-make-sample";

// The folder the map maker is told to give instead of one that holds other art.
constexpr const char* kSuggestedFolder = "sample";

struct File {
    const char* name;
    sample_art::Bytes bytes;
    bool keeps_others;  // replaces only a file of the same bytes (terrain art, text map)
};

// The seven files in the order they are written: the sample art and map, then the palette
// files.
std::vector<File> sample_files() {
    std::vector<File> files = {{"pfpdata.idx", sample_art::make_tile_index(), true},
                               {"til.pfp", sample_art::make_tile_library(), true}};
    const std::string map = sample_art::make_sample_map();
    files.push_back({"m45.txt", sample_art::Bytes(map.begin(), map.end()), true});
    for (const palette_files::File& palette_file : palette_files::kFiles)
        files.push_back({palette_file.name, palette_file.make(), false});
    return files;
}

// True when nothing stands at `path` (nor at the folder holding it), or a file that holds
// `bytes` and nothing more. A folder, a link that leads nowhere, a file that cannot be read
// or is longer than `bytes` is false. At most one byte more than the sample is read, so a
// large file of the game's costs no more than the sample's own.
bool free_for_the_sample(const std::filesystem::path& path, const sample_art::Bytes& bytes) {
    std::error_code ec;
    if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found)
        return true;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    sample_art::Bytes read(bytes.size() + 1);
    in.read(reinterpret_cast<char*>(read.data()), static_cast<std::streamsize>(read.size()));
    read.resize(static_cast<std::size_t>(in.gcount()));
    return read == bytes;
}

// The first file that the sample must not replace, or nullptr when the folder is free.
const File* first_file_kept(const std::filesystem::path& folder, const std::vector<File>& files) {
    for (const File& file : files)
        if (file.keeps_others && !free_for_the_sample(folder / file.name, file.bytes)) return &file;
    return nullptr;
}

bool write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

std::string_view as_chars(const sample_art::Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void usage() {
    std::printf("usage: %s [folder]\n", kProgramName);
}

int run(int argc, const char* const argv[]) {
    if (pg2::answer_standard_option(argc, argv, {kProgramName, kManualPage, usage})) return kOk;
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        usage();
        return kUsage;
    }
    const bool folder_given = argc == 2;
    const std::filesystem::path folder = folder_given ? argv[1] : ".";
    const std::vector<File> files = sample_files();

    if (const File* kept = first_file_kept(folder, files)) {
        const std::string shown = folder_given ? (folder / kept->name).string() : kept->name;
        std::printf("%s is not the sample's: nothing was written.\n", shown.c_str());
        std::printf("To write the sample into a folder of its own: %s %s\n", kProgramName,
                    kSuggestedFolder);
        return kNotTheSamplesFolder;
    }

    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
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

}  // namespace

int main(int argc, char* argv[]) {
    const int status = run(argc, argv);
    pg2::pause_if_window_is_ours();
    return status;
}
