// The tools' whole runs on real inputs against what a safe run cannot avoid, printed as
// ratios in one run of this program.
//
//   tool_bench [--runs N]      N iterations per talben target (default 61); korvex gets
//                              three quarters of them, talben_reference a quarter
//
// Every target is timed as child processes started one after the other in scratch folders,
// each side in a folder of its own: the tool, the true floor (bench/io_floor: read the same
// inputs, write files of the same sizes under a temporary name and rename them over the
// outputs), and a process that does nothing (bench/null_program), and for the matcher's
// worst case bench/talben_reference. The order turns around every iteration (A B C, C B A,
// ...), so that each side starts after each other side as often. Each ratio is the median
// over the iterations of the two sides' times in the same iteration; the times printed are
// the medians of each side.
//
// | target                      | tool run                               | measured against    |
// |-----------------------------|----------------------------------------|---------------------|
// | talben on a korvex slice    | sea, coast and land slices of the      | floor: at most 1.3x |
// |                             | sample map                             |                     |
// | talben on an edited slice   | the coast slice with a gradient, brush | floor: at most 1.3x |
// |                             | strokes and a noisy patch over it      |                     |
// | talben, all colours         | every pixel a different colour         | talben_reference:   |
// |                             |                                        | at least 20x faster |
// | korvex, sample map          | in an empty folder, and in one that    | floor: at most 1.5x |
// |                             | holds the outputs of the run before    | peak RSS <= 8 MB    |
// | talben, other formats       | the coast slice as 32-bit and RLE8 BMP | the same in 24 bits:|
// |                             |                                        | at most 2x          |
//
// A format is "n/a" when talben does not turn it into the shape file of the same picture in
// 24 bits (a reader that takes every bitmap for 24 bits writes another picture).
//
// Inputs come from our own generators: the sample terrain art and text map of sample_art,
// korvex's slices of it, and the pictures of tools/bench_pictures.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bench_pictures.h"
#include "sample_art.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr double kSliceTarget = 1.3;
constexpr double kSpeedupTarget = 20.0;
constexpr double kKorvexTarget = 1.5;
constexpr long kKorvexPeakTargetKb = 8 * 1024;
constexpr double kFormatTarget = 2.0;

// The sample map's slices chosen by what they show: map4500 is nearly all deep and shallow
// sea, map4501 the island's west coast (sea, shallows, beach, green land), map4511 the
// island's middle, land only.
constexpr const char* kSeaSlice = "map4500";
constexpr const char* kCoastSlice = "map4501";
constexpr const char* kLandSlice = "map4511";
const char* const kMapNumber = "45";
const char* const kKorvexInputs[] = {"m45.txt", "pfpdata.idx", "til.pfp"};

struct Run {
    double ms = 0;
    long peak_kb = 0;  // ru_maxrss of the child
    bool ok = false;
};

// Starts `program` with `args` in `folder`, its output thrown away, and waits for it.
Run run_child(const std::string& program, const std::vector<std::string>& args,
              const fs::path& folder) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    int status = 0;
    rusage usage{};
    if (spawned == 0) wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    Run run;
    run.ms = std::chrono::duration<double, std::milli>(end - start).count();
    run.peak_kb = usage.ru_maxrss;
    run.ok = spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    if (n == 0) return 0;
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One side of a comparison: what to run, and what to do untimed before each run.
struct Side {
    std::function<Run()> run;
    std::function<void()> prepare = [] {};
};

struct Timing {
    std::vector<std::vector<double>> ms;  // every side's run times, iteration by iteration
    std::vector<double> median_ms;
    std::vector<long> peak_kb;
    bool failed = false;
    // The median over the iterations of side a's time over side b's in the same iteration:
    // a burst of load from elsewhere that slows both in one iteration cancels out.
    double ratio(std::size_t a, std::size_t b) const {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < ms[a].size(); ++i)
            ratios.push_back(ms[a][i] / ms[b][i]);
        return median(ratios);
    }
};

// Runs every side once untimed (so that the files they overwrite exist and the programs
// are in the page cache), then `iterations` times in turning order.
Timing time_sides(const std::vector<Side>& sides, int iterations) {
    Timing timing;
    timing.peak_kb.assign(sides.size(), 0);
    std::vector<std::vector<double>> times(sides.size());
    for (const Side& side : sides) {
        side.prepare();
        if (!side.run().ok) timing.failed = true;
    }
    for (int i = 0; i < iterations; ++i) {
        for (std::size_t k = 0; k < sides.size(); ++k) {
            const std::size_t s = i % 2 == 0 ? k : sides.size() - 1 - k;
            sides[s].prepare();
            const Run run = sides[s].run();
            if (!run.ok) timing.failed = true;
            times[s].push_back(run.ms);
            timing.peak_kb[s] = std::max(timing.peak_kb[s], run.peak_kb);
        }
    }
    for (const auto& t : times)
        timing.median_ms.push_back(median(t));
    timing.ms = times;
    return timing;
}

struct Paths {
    std::string korvex, talben, reference, floor, null_program;
};

class Bench {
  public:
    Bench(const Paths& paths, int runs) : paths_(paths), runs_(runs) {
        std::string templ = (fs::temp_directory_path() / "pg2bench-XXXXXX").string();
        if (mkdtemp(templ.data()) == nullptr) std::abort();
        dir_ = templ;
    }
    ~Bench() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // The sample map's inputs and korvex's slices of it, made once.
    bool make_inputs() {
        const fs::path sample = folder("sample");
        write_bytes(sample / "pfpdata.idx", sample_art::make_tile_index());
        write_bytes(sample / "til.pfp", sample_art::make_tile_library());
        const std::string map = sample_art::make_sample_map();
        write_bytes(sample / "m45.txt", Bytes(map.begin(), map.end()));
        if (!run_child(paths_.korvex, {"m45.txt", kMapNumber}, sample).ok) return false;
        for (const auto& entry : fs::directory_iterator(sample))
            korvex_outputs_.push_back(entry.path().filename().string());
        std::erase_if(korvex_outputs_, [](const std::string& name) {
            return std::find_if(std::begin(kKorvexInputs), std::end(kKorvexInputs),
                                [&](const char* input) { return name == input; }) !=
                   std::end(kKorvexInputs);
        });
        std::sort(korvex_outputs_.begin(), korvex_outputs_.end());
        return korvex_outputs_.size() == 13;
    }

    void talben_on_slices() {
        const Bytes coast = read_bytes(folder("sample") / (std::string(kCoastSlice) + ".bmp"));
        for (const char* slice : {kSeaSlice, kCoastSlice, kLandSlice}) {
            const std::string what = slice == kSeaSlice     ? "sea"
                                     : slice == kCoastSlice ? "coast"
                                                            : "land";
            talben_against_floor("talben, " + what + " slice " + slice,
                                 read_bytes(folder("sample") / (std::string(slice) + ".bmp")));
        }
        talben_against_floor("talben, edited coast slice", bench::make_edited_slice(coast));
    }

    void talben_on_distinct_colours() {
        const Bytes bmp = bench::make_distinct_colour_picture();
        const fs::path tool = picture_folder("distinct-tool", bmp);
        const fs::path reference = picture_folder("distinct-reference", bmp);
        const fs::path floor = picture_folder("distinct-floor", bmp);
        const std::string shape_size = first_shape_size(tool);
        const Timing t = time_sides(
            {talben_side(tool), side(paths_.reference, {"picture"}, reference),
             side(paths_.floor, {"read", "picture.bmp", "write", "picture.shp", shape_size}, floor),
             side(paths_.null_program, {}, floor)},
            std::max(5, runs_ / 4));
        print_floor_line("talben, all colours different", t, 0, 2, 3);
        const double speedup = t.ratio(1, 0);
        std::printf("  %-36s %8.2f ms\n", "  talben_reference", t.median_ms[1]);
        print_target("  reference / talben", speedup, "at least 20", speedup >= kSpeedupTarget,
                     t.failed);
    }

    void korvex_on_sample_map() {
        for (const bool full : {false, true}) {
            const fs::path tool = korvex_folder(full ? "korvex-full" : "korvex-empty");
            const fs::path floor = korvex_folder(full ? "floor-full" : "floor-empty");
            std::vector<std::string> floor_args;
            for (const char* input : kKorvexInputs)
                floor_args.insert(floor_args.end(), {"read", input});
            for (const std::string& output : korvex_outputs_) {
                const auto size = fs::file_size(folder("sample") / output);
                floor_args.insert(floor_args.end(), {"write", output, std::to_string(size)});
            }
            Side korvex = side(paths_.korvex, {"m45.txt", kMapNumber}, tool);
            Side io_floor = side(paths_.floor, floor_args, floor);
            if (!full) {
                korvex.prepare = [this, tool] { remove_outputs(tool); };
                io_floor.prepare = [this, floor] { remove_outputs(floor); };
            }
            const Timing t =
                time_sides({korvex, io_floor, side(paths_.null_program, {}, floor)}, runs_ * 3 / 4);
            const std::string name =
                std::string("korvex, sample map, ") + (full ? "full folder" : "empty folder");
            print_floor_line(name, t, 0, 1, 2);
            const double ratio = t.ratio(0, 1);
            print_target("  korvex / floor", ratio, "at most 1.5", ratio <= kKorvexTarget,
                         t.failed);
            std::printf("  %-36s %8ld kB   at most %ld kB: %s\n", "  korvex peak resident",
                        t.peak_kb[0], kKorvexPeakTargetKb,
                        t.peak_kb[0] <= kKorvexPeakTargetKb ? "met" : "NOT MET");
        }
    }

    void talben_on_other_formats() {
        const Bytes coast = read_bytes(folder("sample") / (std::string(kCoastSlice) + ".bmp"));
        const fs::path plain = picture_folder("format-24", coast);
        const Bytes shape = read_shape_of(plain);
        const struct {
            const char* name;
            Bytes bmp;
        } formats[] = {{"32-bit", bench::to_32_bit(coast)}, {"RLE8", bench::to_rle8(coast)}};
        for (const auto& format : formats) {
            const fs::path other = picture_folder(std::string("format-") + format.name, format.bmp);
            const std::string name = std::string("talben, coast slice ") + format.name;
            if (format.bmp.empty() || read_shape_of(other) != shape) {
                std::printf("%-38s n/a: talben does not read this format as the same picture\n",
                            name.c_str());
                continue;
            }
            const Timing t = time_sides({talben_side(other), talben_side(plain)}, runs_);
            std::printf("%-38s %8.2f ms, in 24 bits %.2f ms\n", name.c_str(), t.median_ms[0],
                        t.median_ms[1]);
            const double ratio = t.ratio(0, 1);
            print_target("  format / 24 bits", ratio, "at most 2", ratio <= kFormatTarget,
                         t.failed);
        }
    }

    // The start of a process alone, against itself: what the turning order leaves as noise.
    void null_against_null() {
        const fs::path f = folder("null");
        const Timing t = time_sides({side(paths_.null_program, {}, f), side(paths_.null_program, {}, f)},
                                    runs_);
        std::printf("%-38s %8.2f ms, again %.2f ms\n", "null program (process start)",
                    t.median_ms[0], t.median_ms[1]);
    }

  private:
    fs::path folder(const std::string& name) {
        const fs::path path = dir_ / name;
        fs::create_directories(path);
        return path;
    }

    // A folder holding `bmp` as picture.bmp.
    fs::path picture_folder(const std::string& name, const Bytes& bmp) {
        const fs::path path = folder(name);
        write_bytes(path / "picture.bmp", bmp);
        return path;
    }

    fs::path korvex_folder(const std::string& name) {
        const fs::path path = folder(name);
        for (const char* input : kKorvexInputs)
            fs::copy_file(folder("sample") / input, path / input,
                          fs::copy_options::overwrite_existing);
        return path;
    }

    void remove_outputs(const fs::path& path) {
        for (const std::string& output : korvex_outputs_)
            fs::remove(path / output);
    }

    Side side(const std::string& program, std::vector<std::string> args, const fs::path& cwd) {
        return {[=] { return run_child(program, args, cwd); }};
    }
    Side talben_side(const fs::path& cwd) { return side(paths_.talben, {"picture"}, cwd); }

    Bytes read_shape_of(const fs::path& cwd) {
        fs::remove(cwd / "picture.shp");
        if (!run_child(paths_.talben, {"picture"}, cwd).ok) return {};
        return read_bytes(cwd / "picture.shp");
    }

    std::string first_shape_size(const fs::path& cwd) {
        return std::to_string(read_shape_of(cwd).size());
    }

    void talben_against_floor(const std::string& name, const Bytes& bmp) {
        const fs::path tool = picture_folder(name.substr(name.rfind(' ') + 1) + "-tool", bmp);
        const fs::path floor = picture_folder(name.substr(name.rfind(' ') + 1) + "-floor", bmp);
        const std::string shape_size = first_shape_size(tool);
        const Timing t = time_sides(
            {talben_side(tool),
             side(paths_.floor, {"read", "picture.bmp", "write", "picture.shp", shape_size}, floor),
             side(paths_.null_program, {}, floor)},
            runs_);
        print_floor_line(name, t, 0, 1, 2);
        const double ratio = t.ratio(0, 1);
        print_target("  talben / floor", ratio, "at most 1.3", ratio <= kSliceTarget, t.failed);
    }

    // The medians of the tool, the floor and the null program, and the two ratios.
    static void print_floor_line(const std::string& name, const Timing& t, std::size_t tool,
                                 std::size_t floor, std::size_t null_program) {
        std::printf("%-38s %8.2f ms, floor %.2f ms, null %.2f ms; tool / floor %.2f, tool / null %.2f\n",
                    name.c_str(), t.median_ms[tool], t.median_ms[floor], t.median_ms[null_program],
                    t.ratio(tool, floor), t.ratio(tool, null_program));
    }

    static void print_target(const char* what, double ratio, const char* target, bool met,
                             bool failed) {
        std::printf("  %-36s %8.2f      %s: %s\n", what, ratio, target,
                    failed ? "a run FAILED" : met ? "met" : "NOT MET");
    }

    Paths paths_;
    int runs_;
    fs::path dir_;
    std::vector<std::string> korvex_outputs_;
};

}  // namespace

int main(int argc, char** argv) {
    int runs = 61;
    if (argc == 3 && std::strcmp(argv[1], "--runs") == 0) {
        runs = std::max(1, std::atoi(argv[2]));
    } else if (argc != 1) {
        std::printf("usage: tool_bench [--runs N]\n");
        return 2;
    }
    Bench bench({KORVEX_EXE, TALBEN_EXE, TALBEN_REFERENCE_EXE, IO_FLOOR_EXE, NULL_PROGRAM_EXE},
                runs);
    if (!bench.make_inputs()) {
        std::printf("korvex did not write its 13 files on the sample map\n");
        return 1;
    }
    std::printf("medians of %d runs (korvex %d, talben_reference %d)\n\n", runs, runs * 3 / 4,
                std::max(5, runs / 4));
    bench.null_against_null();
    bench.talben_on_slices();
    bench.talben_on_distinct_colours();
    bench.korvex_on_sample_map();
    bench.talben_on_other_formats();
    return 0;
}
