// make_overview folder n factor out.bmp
//
// Puts the twelve 640 x 480 slices map<n>00.bmp ... map<n>23.bmp that korvex wrote into
// `folder` back together into the 1920 x 1920 painted map, shrinks it by `factor` (each
// output pixel the mean of a factor x factor square) and writes it as a 24-bit BMP. The
// README's picture of the sample map is made with it (docs/developers.md, "The README's
// picture").
//
// Exit status: 0 written; 1 a slice is missing or is not a slice as korvex writes it, or
// the output cannot be written; 2 wrong arguments.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/format/bmp_header.h"
#include "common/format/little_endian.h"
#include "common/format/slice_layout.h"

namespace {

using pg2::kMapSide;
using pg2::kSliceFileSize;
using pg2::kSliceHeight;
using pg2::kSlicesAcross;
using pg2::kSlicesDown;
using pg2::kSliceWidth;
constexpr std::size_t kHeaderSize = pg2::kBmpHeaderSize;
constexpr std::size_t kSliceRowSize = pg2::kSliceRowBytes;

std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return pg2::get_le32(&bytes[at]);
}

// A slice as korvex writes it: 921654 bytes, pixels at 54, 640 x 480, 24 bits, bottom row
// first. Anything else is refused rather than read.
bool read_slice(const std::string& name, std::vector<std::uint8_t>& bytes) {
    std::ifstream in(name, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return bytes.size() == kSliceFileSize && bytes[0] == 'B' && bytes[1] == 'M' &&
           le32(bytes, 10) == kHeaderSize && le32(bytes, 18) == kSliceWidth &&
           le32(bytes, 22) == kSliceHeight && bytes[28] == 24 && bytes[29] == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int factor = argc == 5 ? std::atoi(argv[3]) : 0;
    const int map_number = argc == 5 ? std::atoi(argv[2]) : 0;
    if (factor < 1 || kMapSide % factor != 0 || map_number < 32 || map_number > 99) {
        std::printf(
            "usage: make_overview folder n factor out.bmp\n"
            "  n: the map number (32-99); factor: 1 to 1920, dividing 1920\n");
        return 2;
    }
    // The painted map, top row first, blue, green, red.
    std::vector<std::uint8_t> map(static_cast<std::size_t>(kMapSide) * kMapSide * 3);
    std::vector<std::uint8_t> slice;
    for (int i = 0; i < kSlicesAcross; ++i) {
        for (int j = 0; j < kSlicesDown; ++j) {
            pg2::FileName name;
            pg2::name_slice(name, map_number, i, j);  // a map number of two digits fits
            const std::string path = std::string(argv[1]) + "/" + name.c_str();
            if (!read_slice(path, slice)) {
                std::printf("make_overview: %s is missing or not a korvex slice\n", path.c_str());
                return 1;
            }
            for (int k = 0; k < kSliceHeight; ++k) {
                const std::size_t from = kHeaderSize + kSliceRowSize * (kSliceHeight - 1 - k);
                const std::size_t to =
                    (static_cast<std::size_t>(kSliceHeight * j + k) * kMapSide + kSliceWidth * i) *
                    3;
                std::copy(slice.begin() + from, slice.begin() + from + kSliceRowSize,
                          map.begin() + to);
            }
        }
    }

    const int side = kMapSide / factor;
    const auto row_size = static_cast<std::size_t>(pg2::bmp_row_size(side, 24));
    std::vector<std::uint8_t> out(kHeaderSize + row_size * side, 0);
    pg2::put_bmp_header(
        out.data(),
        {.file_size = static_cast<std::uint32_t>(out.size()), .width = side, .height = side});
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            for (int c = 0; c < 3; ++c) {
                unsigned sum = 0;
                for (int dy = 0; dy < factor; ++dy)
                    for (int dx = 0; dx < factor; ++dx)
                        sum += map[((static_cast<std::size_t>(y) * factor + dy) * kMapSide +
                                    static_cast<std::size_t>(x) * factor + dx) *
                                       3 +
                                   c];
                const unsigned count = static_cast<unsigned>(factor) * factor;
                out[kHeaderSize + row_size * (side - 1 - y) + 3 * x + c] =
                    static_cast<std::uint8_t>((sum + count / 2) / count);
            }
        }
    }
    std::ofstream file(argv[4], std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    file.close();
    if (!file) {
        std::printf("make_overview: could not write %s\n", argv[4]);
        return 1;
    }
    return 0;
}
