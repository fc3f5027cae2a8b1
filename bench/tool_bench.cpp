// The tools' whole runs against what they cannot avoid, each pair measured side by side in
// one run of this program. Every iteration starts the tool and its baseline as child
// processes, one after the other, in a scratch folder; the medians of the two are compared.
//
// clang-format off
// | benchmark               | tool run                       | baseline run                             | target            |
// |-------------------------|--------------------------------|------------------------------------------|-------------------|
// | talben_distinct_colours | talben, 640 x 480 pixels all   | talben_reference on the same picture     | speed-up >= 20    |
// |                         | of different colours           | (256-entry scan, one file call per byte) |                   |
// | talben_colour_runs      | talben, 640 x 480 pixels of    | io_floor: read the bitmap, write a file  | ratio <= 1.5      |
// |                         | <= 256 colours in runs         | of the shape file's size                 |                   |
// | korvex_sample_map       | korvex m45.txt 45              | io_floor: write 13 files of the sizes    | ratio <= 2,       |
// |                         |                                | korvex writes (11 MB)                    | peak <= 8 MB      |
// clang-format on
//
// Inputs come from our own generators: the sample terrain art and text map of sample_art,
// and the two pictures of tools/bench_pictures.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_pictures.h"
#include "sample_art.h"

namespace {

namespace fs = std::filesystem;

constexpr double kSpeedupTarget = 20.0;
constexpr double kRunsRatioTarget = 1.5;
constexpr double kKorvexRatioTarget = 2.0;
constexpr long kKorvexPeakTargetKb = 8 * 1024;
constexpr int kMapNumber = 45;

struct ChildRun {
    double seconds = 0;
    long peak_kb = 0;  // ru_maxrss of the child
    int status = -1;
};

// Starts `program` with `args` in `cwd`, output thrown away, and waits for it.
ChildRun run_child(const std::string& program, const std::vector<std::string>& args,
                   const fs::path& cwd) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(127);
        if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    ChildRun run;
    run.seconds = std::chrono::duration<double>(end - start).count();
    run.peak_kb = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The scratch folder with every input, made once for the whole run.
struct Inputs {
    fs::path dir;
    Inputs() {
        std::string templ = (fs::temp_directory_path() / "pg2bench-XXXXXX").string();
        if (mkdtemp(templ.data()) == nullptr) std::abort();
        dir = templ;
        for (const char* sub : {"korvex", "floor", "talben", "reference"})
            fs::create_directory(dir / sub);
        write_bytes(dir / "korvex" / "pfpdata.idx", sample_art::make_tile_index());
        write_bytes(dir / "korvex" / "til.pfp", sample_art::make_tile_library());
        write_text(dir / "korvex" / "m45.txt", sample_art::make_sample_map());
        for (const char* sub : {"talben", "reference", "floor"}) {
            write_bytes(dir / sub / "distinct.bmp", bench::make_distinct_colour_picture());
            write_bytes(dir / sub / "runs.bmp", bench::make_run_colour_picture());
        }
    }
    ~Inputs() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

Inputs& inputs() {
    static Inputs made;
    return made;
}

struct PairResult {
    const char* name;
    double tool_ms;
    double baseline_ms;
    double ratio;
    const char* ratio_meaning;
    bool met;
};
std::vector<PairResult> results;
long korvex_peak_kb = 0;

// Runs the tool and its baseline once per iteration and reports both medians. The order
// goes tool-baseline, baseline-tool, ..., so that each runs as often right after the other
// as right after itself: a run that follows a long busy one starts slower (caches, clock),
// and the order must not hand that to one side. Both are run once before timing so that
// the files they overwrite already exist.
template <typename Tool, typename Baseline>
void time_pair(benchmark::State& state, Tool&& tool, Baseline&& baseline, bool& failed) {
    tool();
    baseline();
    std::vector<double> tool_times, baseline_times;
    bool tool_first = true;
    for (auto _ : state) {
        ChildRun t, b;
        if (tool_first) {
            t = tool();
            b = baseline();
        } else {
            b = baseline();
            t = tool();
        }
        tool_first = !tool_first;
        if (t.status != 0 || b.status != 0) failed = true;
        tool_times.push_back(t.seconds);
        baseline_times.push_back(b.seconds);
        state.SetIterationTime(t.seconds);
    }
    state.counters["tool_ms"] = median(tool_times) * 1e3;
    state.counters["baseline_ms"] = median(baseline_times) * 1e3;
}

void talben_distinct_colours(benchmark::State& state) {
    const fs::path& dir = inputs().dir;
    bool failed = false;
    time_pair(
        state, [&] { return run_child(TALBEN_EXE, {"distinct"}, dir / "talben"); },
        [&] { return run_child(TALBEN_REFERENCE_EXE, {"distinct"}, dir / "reference"); }, failed);
    if (failed) state.SkipWithError("a run failed");
    const double tool = state.counters["tool_ms"];
    const double reference = state.counters["baseline_ms"];
    state.counters["speedup"] = reference / tool;
    results.push_back({"1 talben, all colours different", tool, reference, reference / tool,
                       "reference / talben, at least 20", reference / tool >= kSpeedupTarget});
}

void talben_colour_runs(benchmark::State& state) {
    const fs::path& dir = inputs().dir;
    run_child(TALBEN_EXE, {"runs"}, dir / "talben");
    const std::string shape_size = std::to_string(fs::file_size(dir / "talben" / "runs.shp"));
    bool failed = false;
    time_pair(
        state, [&] { return run_child(TALBEN_EXE, {"runs"}, dir / "talben"); },
        [&] {
            return run_child(IO_FLOOR_EXE, {"read", "runs.bmp", "write", "runs.shp", shape_size},
                             dir / "floor");
        },
        failed);
    if (failed) state.SkipWithError("a run failed");
    const double tool = state.counters["tool_ms"];
    const double floor = state.counters["baseline_ms"];
    state.counters["ratio"] = tool / floor;
    results.push_back({"2 talben, colours in runs", tool, floor, tool / floor,
                       "talben / read+write, at most 1.5", tool / floor <= kRunsRatioTarget});
}

void korvex_sample_map(benchmark::State& state) {
    const fs::path& dir = inputs().dir;
    const std::string map_number = std::to_string(kMapNumber);
    run_child(KORVEX_EXE, {"m45.txt", map_number}, dir / "korvex");
    // The 13 files korvex writes, with their sizes.
    std::vector<std::string> writes;
    for (const auto& entry : fs::directory_iterator(dir / "korvex")) {
        const std::string name = entry.path().filename().string();
        if (name == "pfpdata.idx" || name == "til.pfp" || name == "m45.txt") continue;
        writes.insert(writes.end(), {"write", name, std::to_string(entry.file_size())});
    }
    long peak = 0;
    bool failed = writes.size() != 13 * 3;
    time_pair(
        state,
        [&] {
            const ChildRun run = run_child(KORVEX_EXE, {"m45.txt", map_number}, dir / "korvex");
            peak = std::max(peak, run.peak_kb);
            return run;
        },
        [&] { return run_child(IO_FLOOR_EXE, writes, dir / "floor"); }, failed);
    if (failed) state.SkipWithError("a run failed");
    const double tool = state.counters["tool_ms"];
    const double floor = state.counters["baseline_ms"];
    state.counters["ratio"] = tool / floor;
    state.counters["peak_kB"] = static_cast<double>(peak);
    korvex_peak_kb = peak;
    results.push_back({"3 korvex, sample map", tool, floor, tool / floor,
                       "korvex / write 13 files, at most 2", tool / floor <= kKorvexRatioTarget});
}

BENCHMARK(talben_distinct_colours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(talben_colour_runs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(korvex_sample_map)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%-34s %10s %12s %8s  %s\n", "target", "tool ms", "baseline ms", "ratio",
                "(median of the iterations)");
    for (const PairResult& r : results) {
        std::printf("%-34s %10.2f %12.2f %8.2f  %s: %s\n", r.name, r.tool_ms, r.baseline_ms,
                    r.ratio, r.ratio_meaning, r.met ? "met" : "NOT MET");
    }
    if (korvex_peak_kb > 0) {
        std::printf("%-34s %10ld kB peak resident                at most %ld kB: %s\n",
                    "3 korvex, peak memory", korvex_peak_kb, kKorvexPeakTargetKb,
                    korvex_peak_kb <= kKorvexPeakTargetKb ? "met" : "NOT MET");
    }
    return 0;
}
