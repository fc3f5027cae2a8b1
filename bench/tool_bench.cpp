// The tools' whole runs on real inputs against what a safe run cannot avoid, printed as
// ratios in one run of this program.
//
//   tool_bench [--runs N]      N iterations per talben target (default 61); korvex gets
//                              three quarters of them, talben_reference a quarter, the
//                              big folder four times as many
//
// Every target is timed as child processes started one after the other in scratch folders,
// each side in a folder of its own: the tool, the true floor (bench/io_floor: read the same
// inputs, write files of the same sizes under a temporary name and rename them over the
// outputs, in the write calls a tool makes of them), and a process that does
// nothing (bench/null_program), and for the matcher's worst case bench/talben_reference. The
// order turns around every iteration (A B C, C B A, ...), so that each side starts after each
// other side as often. Each ratio is the median over the iterations of the two sides' times
// in the same iteration, printed with its spread (the middle half of those ratios and all of
// them); the times printed are the medians of each side. Peak memory is taken in a run of
// its own, untimed: the tool's own high-water mark, read from /proc as it exits.
//
// | target                      | tool run                               | measured against    |
// |-----------------------------|----------------------------------------|---------------------|
// | talben on a korvex slice    | sea, coast and land slices of the      | floor: at most 1.6x |
// |                             | sample map                             |                     |
// | talben on an edited slice   | the coast slice with a gradient, brush | floor: at most 2x   |
// |                             | strokes and a noisy patch over it      |                     |
// | talben, all colours         | every pixel a different colour         | talben_reference:   |
// |                             |                                        | at least 25x faster |
// | talben, twelve slices       | the sample's twelve slices in one run  | floor, and the time |
// |                             | (`talben map45??.bmp`)                 | per slice over it   |
// | talben in a big folder      | the coast slice, and the twelve slices | the same among the  |
// |                             | in one run, among 3,000 other files    | inputs only: at     |
// |                             |                                        | most 1.05x          |
// | korvex, sample map          | in a folder holding the outputs of the | floor: at most 1.5x |
// |                             | run before, and in an empty one        | floor: at most 2x   |
// | korvex over edited slices   | the twelve slices edited as a paint    | the same without    |
// |                             | program leaves them, with the record   | the record (each    |
// |                             | of the run before (each merged)        | kept): at most 1.7x |
// | talben, other formats       | the coast slice as 32-bit and RLE8 BMP | the same in 24 bits:|
// |                             |                                        | at most 2x          |
// | peak resident memory        | every run of either tool above but the | at most 8 MB        |
// |                             | merge (two hex canvases: a figure)     |                     |
//
// The floor of the twelve slices is one io_floor process that reads each slice and writes
// its shape file's size in turn, as talben does with twelve names. The other files of the
// big folder are empty, named as a map maker's folder holds them: other maps' slices, shape
// files and views, joined maps, map files, text maps and notes; made once per run of this
// program.
//
// A format is "n/a" when talben does not turn it into the shape file of the same picture in
// 24 bits (a reader that takes every bitmap for 24 bits writes another picture).
//
// Inputs come from our own generators: the sample terrain art and text map of sample_art,
// korvex's slices of it, and the pictures of fixtures/bench_pictures.
#include <elf.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

constexpr double kSliceTarget = 1.6;
constexpr double kEditedTarget = 2.0;
constexpr double kSpeedupTarget = 25.0;
constexpr double kKorvexFullTarget = 1.5;
constexpr double kKorvexEmptyTarget = 2.0;
constexpr double kKorvexMergeTarget = 1.7;
constexpr long kPeakTargetKb = 8 * 1024;
constexpr double kFormatTarget = 2.0;
constexpr double kBigFolderTarget = 1.05;
constexpr int kOtherFiles = 3000;
constexpr int kBigFolderRunsFactor = 4;

// The sample map's slices chosen by what they show: map4500 is nearly all deep and shallow
// sea, map4501 the island's west coast (sea, shallows, beach, green land), map4511 the
// island's middle, land only.
constexpr const char* kSeaSlice = "map4500";
constexpr const char* kCoastSlice = "map4501";
constexpr const char* kLandSlice = "map4511";
const char* const kMapNumber = "45";
const char* const kKorvexInputs[] = {"m45.txt", "pfpdata.idx", "til.pfp"};
constexpr int kSlicesAcross = 3;
constexpr int kSlicesDown = 4;
constexpr int kSliceCount = kSlicesAcross * kSlicesDown;

// The sample map's slices, map4500 ... map4523, in the order korvex writes them and a shell
// sorts map45??.bmp.
std::vector<std::string> all_slices() {
    std::vector<std::string> slices;
    for (int i = 0; i < kSlicesAcross; ++i)
        for (int j = 0; j < kSlicesDown; ++j)
            slices.push_back(std::string("map") + kMapNumber + std::to_string(i) +
                             std::to_string(j));
    return slices;
}

// The names of the big folder's other files: maps 46 to 99, each with its twelve slices,
// their shape files and views, the joined map and its view, the map file and the text map;
// then notes up to kOtherFiles.
std::vector<std::string> other_files() {
    std::vector<std::string> names;
    for (int map = 46; map <= 99 && static_cast<int>(names.size()) < kOtherFiles; ++map) {
        const std::string nn = std::to_string(map);
        for (int i = 0; i < kSlicesAcross; ++i) {
            for (int j = 0; j < kSlicesDown; ++j) {
                const std::string slice = "map" + nn + std::to_string(i) + std::to_string(j);
                names.insert(names.end(), {slice + ".bmp", slice + ".shp", slice + ".view.bmp"});
            }
        }
        names.insert(names.end(), {"map" + nn + ".bmp", "map" + nn + ".view.bmp",
                                   "Map" + nn + ".map", "m" + nn + ".txt"});
    }
    for (int note = 1; static_cast<int>(names.size()) < kOtherFiles; ++note)
        names.push_back("notes " + std::to_string(note) + ".txt");
    names.resize(kOtherFiles);
    return names;
}

// The text map `text` with hex (column, row) made tile 0 of terrain set 3 (fields 12 and 14 of
// its cell line). Cell lines follow the three header lines and the lines they pass over, row
// by row; comments are not counted.
Bytes with_hex_changed(const std::string& text, int column, int row) {
    std::string out;
    int counted = 0, width = 0, pass_over = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line[0] != ';') {
            if (counted == 0) width = std::atoi(line.c_str());
            if (counted == 2) pass_over = std::atoi(line.c_str());
            if (counted - 3 - pass_over == row * width + column && line.size() >= 44) {
                line.replace(36, 2, "00");  // field 12: two digits and a blank each
                line.replace(42, 2, "03");  // field 14
            }
            ++counted;
        }
        out += line + '\n';
    }
    return Bytes(out.begin(), out.end());
}

struct Run {
    double ms = 0;
    bool ok = false;
};

std::vector<char*> argument_vector(const std::string& program,
                                   const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Starts `program` with `args` in `folder`, its output thrown away, and waits for it.
Run run_child(const std::string& program, const std::vector<std::string>& args,
              const fs::path& folder) {
    std::vector<char*> argv = argument_vector(program, args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    int status = 0;
    if (spawned == 0) waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    Run run;
    run.ms = std::chrono::duration<double, std::milli>(end - start).count();
    run.ok = spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The VmHWM line of /proc/<pid>/status, in kB; 0 when there is none.
long high_water_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

// The peak resident memory of `program` run with `args` in `folder`, in kB (0 when it cannot
// be taken). wait4's ru_maxrss would not do: the kernel carries the high-water mark of the
// process that started the child over exec. So the child is traced, stopped as it exits,
// and its own mark read then.
long peak_kb(const std::string& program, const std::vector<std::string>& args,
             const fs::path& folder) {
    std::vector<char*> argv = argument_vector(program, args);
    const pid_t pid = fork();
    if (pid < 0) return 0;
    if (pid == 0) {
        const int out = open("/dev/null", O_WRONLY);
        if (out < 0 || dup2(out, 1) < 0 || chdir(folder.c_str()) != 0 ||
            ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(127);
        execve(program.c_str(), argv.data(), environ);
        _exit(127);
    }
    long peak = 0;
    int status = 0;
    // The first stop is at the exec; then every stop until the exit one passes its signal on.
    while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
        int pass_on = 0;
        if (status >> 8 == (SIGTRAP | PTRACE_EVENT_EXIT << 8)) {
            peak = high_water_kb(pid);
        } else if (WSTOPSIG(status) == SIGTRAP && peak == 0) {
            ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT);
        } else {
            pass_on = WSTOPSIG(status);
        }
        ptrace(PTRACE_CONT, pid, nullptr, pass_on);
    }
    return peak;
}

// Whether `program` is linked dynamically: its ELF file names a program interpreter.
bool dynamically_linked(const std::string& program) {
    std::ifstream in(program, std::ios::binary);
    Elf64_Ehdr header{};
    if (!in.read(reinterpret_cast<char*>(&header), sizeof header)) return false;
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        in.seekg(static_cast<std::streamoff>(header.e_phoff + i * sizeof segment));
        if (!in.read(reinterpret_cast<char*>(&segment), sizeof segment)) return false;
        if (segment.p_type == PT_INTERP) return true;
    }
    return false;
}

// The value at fraction `at` (0 to 1) of the sorted `values`, between neighbours.
double quantile(std::vector<double> values, double at) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const double place = at * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(place);
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (place - static_cast<double>(below));
}

double median(const std::vector<double>& values) {
    return quantile(values, 0.5);
}

// A ratio of two sides: the median of the ratios of the single iterations, their middle half
// and their whole range.
struct Ratio {
    double median = 0, lower_quartile = 0, upper_quartile = 0, least = 0, most = 0;
};

Ratio ratio_of(const std::vector<double>& ratios) {
    return {median(ratios), quantile(ratios, 0.25), quantile(ratios, 0.75), quantile(ratios, 0),
            quantile(ratios, 1)};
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
    bool failed = false;
    // Side a's time over side b's in the same iteration, over the iterations: a burst of load
    // from elsewhere that slows both in one iteration cancels out.
    Ratio ratio(std::size_t a, std::size_t b) const {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < ms[a].size(); ++i)
            ratios.push_back(ms[a][i] / ms[b][i]);
        return ratio_of(ratios);
    }
    // Side a's time over side b's in the same iteration, shared among `count` items, in
    // microseconds, over the iterations.
    Ratio excess_us(std::size_t a, std::size_t b, int count) const {
        std::vector<double> excess;
        for (std::size_t i = 0; i < ms[a].size(); ++i)
            excess.push_back((ms[a][i] - ms[b][i]) * 1000 / count);
        return ratio_of(excess);
    }
};

// Runs every side once untimed (so that the files they overwrite exist and the programs
// are in the page cache), then `iterations` times in turning order.
Timing time_sides(const std::vector<Side>& sides, int iterations) {
    Timing timing;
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
        return korvex_outputs_.size() == 14;
    }

    void talben_on_slices() {
        const Bytes coast = read_bytes(folder("sample") / (std::string(kCoastSlice) + ".bmp"));
        for (const char* slice : {kSeaSlice, kCoastSlice, kLandSlice}) {
            const std::string what = slice == kSeaSlice     ? "sea"
                                     : slice == kCoastSlice ? "coast"
                                                            : "land";
            talben_against_floor("talben, " + what + " slice " + slice,
                                 read_bytes(folder("sample") / (std::string(slice) + ".bmp")),
                                 kSliceTarget);
        }
        talben_against_floor("talben, edited coast slice", bench::make_edited_slice(coast),
                             kEditedTarget);
    }

    void talben_on_distinct_colours() {
        const Bytes bmp = bench::make_distinct_colour_picture();
        const fs::path tool = picture_folder("distinct-tool", bmp);
        const fs::path reference = picture_folder("distinct-reference", bmp);
        const fs::path floor = picture_folder("distinct-floor", bmp);
        const std::string shape_size = first_shape_size(tool);
        const Timing t = time_sides(
            {talben_side(tool), side(paths_.reference, {"picture"}, reference),
             floor_side({"read", "picture.bmp", "write", "picture.shp", shape_size}, floor),
             side(paths_.null_program, {}, floor)},
            std::max(5, runs_ / 4));
        print_floor_line("talben, all colours different", t, 0, 2, 3);
        std::printf("  %-36s %8.2f ms\n", "  talben_reference", t.median_ms[1]);
        print_at_least("  reference / talben", t.ratio(1, 0), kSpeedupTarget, t.failed);
        print_peak("  talben peak resident", peak_kb(paths_.talben, {"picture"}, tool));
    }

    // talben on the twelve slices in one run, as a map maker runs it on korvex's output.
    void talben_on_all_slices() {
        const std::vector<std::string> slices = all_slices();
        const fs::path tool = slices_folder("batch-tool", slices);
        const fs::path floor = slices_folder("batch-floor", slices);
        const std::vector<std::string> args = bmp_names(slices);
        run_child(paths_.talben, args, tool);
        std::vector<std::string> floor_args;
        for (const std::string& slice : slices) {
            std::error_code no_shape;  // a failed run is reported with the timing
            const auto size = fs::file_size(tool / (slice + ".shp"), no_shape);
            floor_args.insert(floor_args.end(), {"read", slice + ".bmp", "write", slice + ".shp",
                                                 std::to_string(no_shape ? 0 : size)});
        }
        const Timing t = time_sides({side(paths_.talben, args, tool), floor_side(floor_args, floor),
                                     side(paths_.null_program, {}, floor)},
                                    runs_);
        print_floor_line("talben, twelve slices in one run", t, 0, 1, 2);
        print_figure("  talben / floor", t.ratio(0, 1), "", t.failed);
        print_figure("  per slice over the floor", t.excess_us(0, 1, kSliceCount), " us", t.failed);
        print_peak("  talben peak resident", peak_kb(paths_.talben, args, tool));
    }

    // talben on one slice and on the twelve in a folder that holds 3,000 other files, against
    // the same runs in a folder of the inputs only.
    void talben_in_a_big_folder() {
        const std::vector<std::string> others = other_files();
        std::printf("big folder: the inputs and %zu other files, empty (%s, %s, ... %s)\n",
                    others.size(), others.front().c_str(), others[1].c_str(),
                    others.back().c_str());
        for (const bool twelve : {false, true}) {
            const std::vector<std::string> slices =
                twelve ? all_slices() : std::vector<std::string>{kCoastSlice};
            const std::string label = twelve ? "twelve" : "one";
            const fs::path small = slices_folder("inputs-only-" + label, slices);
            const fs::path big = slices_folder("big-folder-" + label, slices);
            for (const std::string& name : others)
                write_bytes(big / name, {});
            const std::vector<std::string> args = bmp_names(slices);
            const Timing t =
                time_sides({side(paths_.talben, args, big), side(paths_.talben, args, small)},
                           runs_ * kBigFolderRunsFactor);
            std::printf(
                "%-38s %8.2f ms, inputs only %.2f ms\n",
                twelve ? "talben, twelve slices, big folder" : "talben, coast slice, big folder",
                t.median_ms[0], t.median_ms[1]);
            print_at_most("  big folder / inputs only", t.ratio(0, 1), kBigFolderTarget, t.failed);
        }
    }

    void korvex_on_sample_map() {
        for (const bool full : {true, false}) {
            const fs::path tool = korvex_folder(full ? "korvex-full" : "korvex-empty");
            const fs::path floor = korvex_folder(full ? "floor-full" : "floor-empty");
            std::vector<std::string> floor_args;
            for (const char* input : kKorvexInputs)
                floor_args.insert(floor_args.end(), {"read", input});
            for (const std::string& output : korvex_outputs_) {
                const auto size = fs::file_size(folder("sample") / output);
                floor_args.insert(floor_args.end(), {"write", output, std::to_string(size)});
            }
            const std::vector<std::string> args = {"m45.txt", kMapNumber};
            Side korvex = side(paths_.korvex, args, tool);
            Side io_floor = floor_side(floor_args, floor);
            if (!full) {
                korvex.prepare = [this, tool] { remove_outputs(tool); };
                io_floor.prepare = [this, floor] { remove_outputs(floor); };
            }
            const Timing t =
                time_sides({korvex, io_floor, side(paths_.null_program, {}, floor)}, runs_ * 3 / 4);
            const std::string name =
                std::string("korvex, sample map, ") + (full ? "full folder" : "empty folder");
            print_floor_line(name, t, 0, 1, 2);
            print_at_most("  korvex / floor", t.ratio(0, 1),
                          full ? kKorvexFullTarget : kKorvexEmptyTarget, t.failed);
            korvex.prepare();
            print_peak("  korvex peak resident", peak_kb(paths_.korvex, args, tool));
        }
    }

    // korvex run again over the twelve slices, each edited as a paint program leaves it, after
    // one hex of the text map was changed: with the record of the run before, korvex paints
    // the previous map again and merges every slice; without, it keeps every slice aside and
    // writes its own.
    void korvex_over_edited_slices() {
        std::vector<Bytes> edited;
        for (const std::string& slice : all_slices())
            edited.push_back(
                bench::make_edited_slice(read_bytes(folder("sample") / (slice + ".bmp"))));
        // The record of the map before the change: hex (20, 14) of another terrain set.
        const fs::path before = korvex_folder("edited-map-before");
        write_bytes(before / "m45.txt", with_hex_changed(sample_art::make_sample_map(), 20, 14));
        run_child(paths_.korvex, {"m45.txt", kMapNumber}, before);
        const Bytes record = read_bytes(before / (std::string("map") + kMapNumber + ".korvex"));
        const auto edited_folder = [&](const std::string& name, bool with_record) {
            const fs::path path = korvex_folder(name);
            Side korvex = side(paths_.korvex, {"m45.txt", kMapNumber}, path);
            korvex.prepare = [path, with_record, &edited, &record] {
                const std::vector<std::string> slices = all_slices();
                for (std::size_t k = 0; k < slices.size(); ++k) {
                    fs::remove(path / (slices[k] + ".edit1.bmp"));
                    write_bytes(path / (slices[k] + ".bmp"), edited[k]);
                }
                const fs::path at = path / (std::string("map") + kMapNumber + ".korvex");
                if (with_record) write_bytes(at, record);
                if (!with_record) fs::remove(at);
            };
            return korvex;
        };
        const Timing t = time_sides(
            {edited_folder("edited-record", true), edited_folder("edited-no-record", false)},
            runs_ * 3 / 4);
        std::printf("%-38s %8.2f ms, without the record %.2f ms\n", "korvex, twelve edited slices",
                    t.median_ms[0], t.median_ms[1]);
        print_at_most("  merged / kept", t.ratio(0, 1), kKorvexMergeTarget, t.failed);
        // Two hex canvases, the previous map's and the new one's: the 8 MB bound is for runs
        // without a record.
        Side merging = edited_folder("edited-record", true);
        merging.prepare();
        std::printf("  %-36s %8ld kB\n", "  korvex peak resident, merging",
                    peak_kb(paths_.korvex, {"m45.txt", kMapNumber}, dir_ / "edited-record"));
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
            print_at_most("  format / 24 bits", t.ratio(0, 1), kFormatTarget, t.failed);
            print_peak("  talben peak resident", peak_kb(paths_.talben, {"picture"}, other));
        }
    }

    // What the floor is and how the programs are linked, checked on the programs themselves.
    void describe_floor() {
        struct stat status {};
        const long block = stat(folder("sample").c_str(), &status) == 0 ? status.st_blksize : 0;
        std::printf(
            "floor: bench/io_floor reads the inputs in 64 KiB blocks and writes files of the\n"
            "  outputs' sizes as the tools write theirs: each handed in one fwrite to a\n"
            "  stream with the C library's buffer (%ld bytes here), so that its whole blocks\n"
            "  go out in one write call and the rest at the close; each under a temporary\n"
            "  name renamed over the output\n",
            block);
        const struct {
            const char* name;
            const std::string& path;
        } programs[] = {{"korvex", paths_.korvex},
                        {"talben", paths_.talben},
                        {"io_floor", paths_.floor},
                        {"null_program", paths_.null_program}};
        std::string dynamic, other;
        for (const auto& program : programs)
            (dynamically_linked(program.path) ? dynamic : other) += std::string(" ") + program.name;
        std::printf("linked: dynamically (C library only, built with the tools' options):%s\n",
                    dynamic.c_str());
        if (!other.empty()) std::printf("linked: statically, UNLIKE THE TOOLS:%s\n", other.c_str());
    }

    // The start of a process alone, against itself: what the turning order leaves as noise.
    void null_against_null() {
        const fs::path f = folder("null");
        const Timing t =
            time_sides({side(paths_.null_program, {}, f), side(paths_.null_program, {}, f)}, runs_);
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

    // A folder holding the sample's slices `slices` under their own names.
    fs::path slices_folder(const std::string& name, const std::vector<std::string>& slices) {
        const fs::path path = folder(name);
        for (const std::string& slice : slices)
            fs::copy_file(folder("sample") / (slice + ".bmp"), path / (slice + ".bmp"),
                          fs::copy_options::overwrite_existing);
        return path;
    }

    static std::vector<std::string> bmp_names(const std::vector<std::string>& slices) {
        std::vector<std::string> names;
        for (const std::string& slice : slices)
            names.push_back(slice + ".bmp");
        return names;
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

    Side floor_side(std::vector<std::string> args, const fs::path& cwd) {
        return side(paths_.floor, std::move(args), cwd);
    }

    void talben_against_floor(const std::string& name, const Bytes& bmp, double target) {
        const fs::path tool = picture_folder(name.substr(name.rfind(' ') + 1) + "-tool", bmp);
        const fs::path floor = picture_folder(name.substr(name.rfind(' ') + 1) + "-floor", bmp);
        const std::string shape_size = first_shape_size(tool);
        const Timing t = time_sides(
            {talben_side(tool),
             floor_side({"read", "picture.bmp", "write", "picture.shp", shape_size}, floor),
             side(paths_.null_program, {}, floor)},
            runs_);
        print_floor_line(name, t, 0, 1, 2);
        print_at_most("  talben / floor", t.ratio(0, 1), target, t.failed);
        print_peak("  talben peak resident", peak_kb(paths_.talben, {"picture"}, tool));
    }

    // The medians of the tool, the floor and the null program, and the two ratios.
    static void print_floor_line(const std::string& name, const Timing& t, std::size_t tool,
                                 std::size_t floor, std::size_t null_program) {
        std::printf("%-38s %8.2f ms, floor %.2f ms, null %.2f ms; tool / null %.2f\n", name.c_str(),
                    t.median_ms[tool], t.median_ms[floor], t.median_ms[null_program],
                    t.ratio(tool, null_program).median);
    }

    // A ratio, its spread, the target and whether it is met.
    static void print_target(const char* what, const Ratio& ratio, const char* bound, double target,
                             bool met, bool failed) {
        std::printf("  %-36s %8.2f  (middle half %.2f-%.2f, all %.2f-%.2f)   %s %g: %s\n", what,
                    ratio.median, ratio.lower_quartile, ratio.upper_quartile, ratio.least,
                    ratio.most, bound, target,
                    failed ? "a run FAILED"
                    : met  ? "met"
                           : "NOT MET");
    }
    // A figure and its spread, where no target is set.
    static void print_figure(const char* what, const Ratio& figure, const char* unit, bool failed) {
        std::printf("  %-36s %8.2f%s  (middle half %.2f-%.2f, all %.2f-%.2f)%s\n", what,
                    figure.median, unit, figure.lower_quartile, figure.upper_quartile, figure.least,
                    figure.most, failed ? "   a run FAILED" : "");
    }
    static void print_at_most(const char* what, const Ratio& ratio, double target, bool failed) {
        print_target(what, ratio, "at most", target, ratio.median <= target, failed);
    }
    static void print_at_least(const char* what, const Ratio& ratio, double target, bool failed) {
        print_target(what, ratio, "at least", target, ratio.median >= target, failed);
    }
    static void print_peak(const char* what, long kb) {
        std::printf("  %-36s %8ld kB   at most %ld kB: %s\n", what, kb, kPeakTargetKb,
                    kb > 0 && kb <= kPeakTargetKb ? "met" : "NOT MET");
    }

    Paths paths_;
    int runs_;
    fs::path dir_;
    std::vector<std::string> korvex_outputs_;
};

// The first three figures of /proc/loadavg.
std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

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
        std::printf("korvex did not write its 14 files on the sample map\n");
        return 1;
    }
    std::printf(
        "medians of %d runs (korvex %d, talben_reference %d, big folder %d); load average %s\n",
        runs, runs * 3 / 4, std::max(5, runs / 4), runs * kBigFolderRunsFactor,
        load_average().c_str());
    bench.describe_floor();
    std::printf(
        "ratios: the median of the single runs' ratios, the middle half and all of them\n\n");
    bench.null_against_null();
    bench.talben_on_slices();
    bench.talben_on_distinct_colours();
    bench.talben_on_all_slices();
    bench.talben_in_a_big_folder();
    bench.korvex_on_sample_map();
    bench.korvex_over_edited_slices();
    bench.talben_on_other_formats();
    std::printf("\nload average at the end %s\n", load_average().c_str());
    return 0;
}
