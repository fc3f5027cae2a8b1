// The documentation agrees with the programs: for each tool, the EXIT STATUS section of its
// manual page, the table in the opening comment of its driver and the printf formats of its
// sources hold the same messages and statuses; the manual page's usage text is what the built
// program prints, and so is what --help prints before the line naming the manual page, which
// exists; --version gives the project version; shp2bmp's damage reasons are the viewer's own and talben's BMP reasons the
// decoder's; the output policy names the output set's limits; REFERENCE.txt is the manual
// pages as text, every message and usage line in it, the policy once, CR LF line ends; the
// package names the documents quote carry the project version; the sample generator's lines
// they quote are what it prints; the built manual pages hold no control characters. The forms
// these checks read are described in docs/developers.md.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/format/version.h"
#include "common/io/output_set.h"
#include "common/io/shape_reader.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const fs::path kSourceDir = PG2_SOURCE_DIR;
const fs::path kManDir = PG2_MAN_DIR;  // the manual pages as the build made them
const fs::path kReferenceText = PG2_REFERENCE_TEXT;

struct Tool {
    const char* name;
    const char* sources;  // the folder of the tool's sources
    const char* driver;   // the file of its driver there, which opens with its message table
    const char* program;
};
constexpr Tool kTools[] = {
    {"korvex", "korvex", "main.cpp", KORVEX_PATH},
    {"talben", "talben", "main.cpp", TALBEN_PATH},
    {"shp2bmp", "viewer", "main.cpp", SHP2BMP_PATH},
    {"pg2-slices", "slices", "main.cpp", PG2_SLICES_PATH},
};

// A message as the documentation gives it: its status and its text, every part that varies
// (a placeholder, a printf conversion) written as '*'.
using Message = std::pair<int, std::string>;

std::string read_text(const fs::path& path) {
    const test_support::Bytes bytes = test_support::read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

Lines split_lines(const std::string& text) {
    Lines lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string trim_end(std::string line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
        line.pop_back();
    return line;
}

std::string trim(const std::string& text) {
    const std::string end_trimmed = trim_end(text);
    return end_trimmed.substr(std::min(end_trimmed.find_first_not_of(' '), end_trimmed.size()));
}

// The lines with their end blanks taken off and the empty lines at both ends dropped.
Lines normalised(Lines lines) {
    for (std::string& line : lines)
        line = trim_end(line);
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    lines.erase(lines.begin(),
                std::find_if(lines.begin(), lines.end(), [](const auto& l) { return !l.empty(); }));
    return lines;
}

std::size_t line_starting(const Lines& lines, const std::string& start, std::size_t from = 0) {
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].rfind(start, 0) == 0) return i;
    return lines.size();
}

// True when `text` matches `pattern`, in which '*' stands for any text.
bool glob_match(const std::string& pattern, const std::string& text) {
    std::size_t p = 0, t = 0, star = std::string::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// ---- message tables: the drivers' ----

// A row of a message table: its status (the first cell) and its last cell.
struct TableRow {
    int status;
    std::string last_cell;
};

// The rows of the Markdown table whose first row is line `first` of `lines`. A row whose
// first cell is empty goes on with the row above it: a long cell wrapped in a source comment,
// joined with a blank.
std::vector<TableRow> table_rows(const Lines& lines, std::size_t first) {
    std::vector<TableRow> rows;
    for (std::size_t i = first; i < lines.size() && lines[i].rfind('|', 0) == 0; ++i) {
        const std::string row = trim_end(lines[i]);
        const std::size_t last_bar = row.size() - 1, before_last = row.rfind('|', last_bar - 1);
        const std::string first_cell = trim(row.substr(1, row.find('|', 1) - 1));
        const std::string last_cell = trim(row.substr(before_last + 1, last_bar - before_last - 1));
        if (!first_cell.empty()) {
            rows.push_back({std::stoi(first_cell), last_cell});
        } else if (rows.empty()) {
            ADD_FAILURE() << "a table continues a row it does not have: " << row;
        } else if (!last_cell.empty()) {
            std::string& joined = rows.back().last_cell;
            joined += (joined.empty() ? "" : " ") + last_cell;
        }
    }
    return rows;
}

// The messages of the rows: the code spans of each last cell, `<placeholder>` standing for a
// part that varies.
std::vector<Message> table_messages(const std::vector<TableRow>& rows) {
    std::vector<Message> messages;
    const std::regex code_span("`([^`]*)`"), placeholder("<[^>]*>");
    for (const TableRow& row : rows) {
        const std::string& cell = row.last_cell;
        for (std::sregex_iterator span(cell.begin(), cell.end(), code_span), end; span != end;
             ++span)
            messages.emplace_back(row.status,
                                  std::regex_replace((*span)[1].str(), placeholder, "*"));
    }
    return messages;
}

std::set<int> table_statuses(const std::vector<TableRow>& rows) {
    std::set<int> statuses;
    for (const TableRow& row : rows)
        statuses.insert(row.status);
    return statuses;
}

// ---- README.md ----

const Lines& readme() {
    static const Lines lines = split_lines(read_text(kSourceDir / "README.md"));
    return lines;
}

// ---- man/TOOL.1 ----

// Text as groff prints it, for the escapes the pages use.
std::string unescape_groff(std::string text) {
    for (const auto& [escape, plain] : {std::pair<std::string, std::string>{"\\-", "-"},
                                        {"\\fB", ""},
                                        {"\\fI", ""},
                                        {"\\fR", ""},
                                        {"\\fP", ""},
                                        {"\\&", ""}}) {
        for (std::size_t at; (at = text.find(escape)) != std::string::npos;)
            text.replace(at, escape.size(), plain);
    }
    return text;
}

// The arguments of a request line: quoted or separated by blanks.
Lines groff_arguments(const std::string& line) {
    Lines arguments;
    std::size_t i = line.find(' ');
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        if (i >= line.size()) break;
        const bool quoted = line[i] == '"';
        const std::size_t start = quoted ? i + 1 : i;
        const std::size_t end = line.find(quoted ? '"' : ' ', start);
        arguments.push_back(unescape_groff(line.substr(start, end - start)));
        i = end == std::string::npos ? line.size() : end + (quoted ? 1 : 0);
    }
    return arguments;
}

Lines man_page(const std::string& tool) {
    return split_lines(read_text(kManDir / (tool + ".1")));
}

Lines man_exit_status(const std::string& tool) {
    const Lines page = man_page(tool);
    const std::size_t start = line_starting(page, ".SH EXIT STATUS");
    if (start == page.size()) ADD_FAILURE() << "man/" << tool << ".1 has no EXIT STATUS";
    const std::size_t end = line_starting(page, ".SH ", start + 1);
    return Lines(page.begin() + static_cast<long>(start), page.begin() + static_cast<long>(end));
}

// Whether line `i` of the EXIT STATUS section opens the entry of a status: `.B N` after `.TP`.
bool opens_status(const Lines& section, std::size_t i) {
    return i > 0 && section[i - 1] == ".TP" &&
           std::regex_match(section[i], std::regex(R"(\.B \d+)"));
}

// The statuses that the EXIT STATUS section has an entry for.
std::set<int> man_statuses(const std::string& tool) {
    const Lines section = man_exit_status(tool);
    std::set<int> statuses;
    for (std::size_t i = 1; i < section.size(); ++i)
        if (opens_status(section, i)) statuses.insert(std::stoi(section[i].substr(3)));
    return statuses;
}

// The messages of the EXIT STATUS section: a `.B` or `.BI` line opening an indented block
// (`.RS`, `.PP`) under the `.TP` / `.B N` of its status. With `.BI` the italic words vary.
std::vector<Message> man_messages(const std::string& tool) {
    const Lines section = man_exit_status(tool);
    std::vector<Message> messages;
    int status = -1;
    for (std::size_t i = 1; i + 1 < section.size(); ++i) {
        const std::string& line = section[i];
        if (opens_status(section, i)) status = std::stoi(line.substr(3));
        if (section[i - 1] != ".RS" || line != ".PP") continue;
        const std::string& request = section[i + 1];
        const Lines arguments = groff_arguments(request);
        std::string text;
        if (request.rfind(".BI ", 0) == 0) {
            for (std::size_t k = 0; k < arguments.size(); ++k)
                text += k % 2 == 0 ? arguments[k] : "*";
        } else if (request.rfind(".B ", 0) == 0) {
            for (std::size_t k = 0; k < arguments.size(); ++k) {
                if (k > 0) text += ' ';
                text += arguments[k];
            }
        } else {
            continue;
        }
        messages.emplace_back(status, text);
    }
    return messages;
}

// The `.nf` ... `.fi` block that follows line `from` of `lines`, italic words written as '*'
// where `varying` is given.
Lines man_nofill_block(const Lines& lines, std::size_t from, bool varying = false) {
    const std::size_t start = line_starting(lines, ".nf", from);
    const std::size_t end = line_starting(lines, ".fi", start);
    Lines block;
    const std::regex italic(R"(\\fI[^\\]*\\f[PR])");
    for (std::size_t i = start + 1; i < end; ++i)
        block.push_back(
            unescape_groff(varying ? std::regex_replace(lines[i], italic, "*") : lines[i]));
    return normalised(block);
}

// The usage text the manual page quotes: the block after "The usage text".
Lines man_usage(const std::string& tool) {
    const Lines page = man_page(tool);
    const std::size_t at = line_starting(page, "The usage text");
    if (at == page.size()) ADD_FAILURE() << "man/" << tool << ".1 quotes no usage text";
    return man_nofill_block(page, at);
}

// ---- the tools' sources ----

// The comment that opens `source`, the "// " taken off each line.
Lines opening_comment(const fs::path& source) {
    Lines comment;
    for (const std::string& line : split_lines(read_text(source))) {
        if (line.rfind("//", 0) != 0) break;
        comment.push_back(line.substr(line.rfind("// ", 0) == 0 ? 3 : 2));
    }
    return comment;
}

// The rows of the message table in the opening comment of the tool's driver: the table whose
// header row begins with "| Status |".
std::vector<TableRow> driver_table(const Tool& tool) {
    const Lines comment = opening_comment(kSourceDir / tool.sources / tool.driver);
    const std::size_t header = line_starting(comment, "| Status |");
    if (header == comment.size())
        ADD_FAILURE() << tool.sources << "/" << tool.driver << " has no message table";
    return table_rows(comment, header + 2);
}

// Every line of every printf format in the tool's sources, `%` conversions written as '*'.
Lines source_format_lines(const std::string& folder) {
    Lines formats;
    const std::regex call(R"(printf\(\s*"((?:[^"\\]|\\.)*)\")"),
        conversion("%[-+ #0-9.*]*[hlzj]*[diuxXcsp]");
    for (const auto& entry : fs::directory_iterator(kSourceDir / folder)) {
        if (entry.path().extension() != ".cpp") continue;
        const std::string text = read_text(entry.path());
        for (std::sregex_iterator match(text.begin(), text.end(), call), end; match != end;
             ++match) {
            const std::string format = std::regex_replace(
                std::regex_replace((*match)[1].str(), conversion, "*"), std::regex(R"(\\n)"), "\n");
            for (const std::string& line : split_lines(format))
                if (!trim_end(line).empty()) formats.push_back(trim_end(line));
        }
    }
    return formats;
}

std::vector<Message> sorted(std::vector<Message> messages) {
    std::sort(messages.begin(), messages.end());
    return messages;
}

// The reasons the BMP decoder gives for a picture it does not read ("Unsupported bitmap
// <file>: REASON."), `%` conversions written as '*'; the plain reasons' own "%s" left out.
Lines decoder_reasons() {
    Lines reasons;
    const std::string text = read_text(kSourceDir / "common/io/bmp_decoder.cpp");
    const std::regex call(R"(refuse(?:_with)?\(\s*"((?:[^"\\]|\\.)*)\")"),
        conversion("%[-+ #0-9.*]*[hlzj]*[diuxXcsp]");
    for (std::sregex_iterator match(text.begin(), text.end(), call), end; match != end; ++match) {
        const std::string reason = std::regex_replace((*match)[1].str(), conversion, "*");
        if (reason != "*" && std::find(reasons.begin(), reasons.end(), reason) == reasons.end())
            reasons.push_back(reason);
    }
    return reasons;
}

// ---- REFERENCE.txt ----

// REFERENCE.txt as the build made it, its CR LF line ends as they stand.
const std::string& reference_text() {
    static const std::string text = read_text(kReferenceText);
    return text;
}

// How `message` (parts that vary written as '*') stands in the rendered text: its words as
// the program prints them, each blank any run of blanks and line breaks (groff breaks lines
// between words and indents the next), each part that varies a word in angle brackets.
std::regex rendered_pattern(const std::string& message) {
    std::string pattern;
    for (const char c : message) {
        if (c == '*') {
            pattern += "<[^<> \r\n]+>";
        } else if (c == ' ') {
            pattern += R"(\s+)";
        } else {
            if (std::string_view(R"(\^$.|?+()[]{})").find(c) != std::string_view::npos)
                pattern += '\\';
            pattern += c;
        }
    }
    return std::regex(pattern);
}

bool rendered_in_reference(const std::string& message) {
    return std::regex_search(reference_text(), rendered_pattern(message));
}

std::size_t times_in_reference(const std::string& message) {
    const std::string& text = reference_text();
    const std::regex pattern = rendered_pattern(message);
    return static_cast<std::size_t>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), {}));
}

// The lines of REFERENCE.txt, the CR of each line end taken off, and blanks at both ends.
const Lines& reference_lines() {
    static const Lines lines = [] {
        Lines trimmed;
        for (const std::string& line : split_lines(reference_text()))
            trimmed.push_back(trim(line));
        return trimmed;
    }();
    return lines;
}

// ---- man/output-policy.man ----

// The words of groff source `lines` as groff sets them, fonts aside: the text lines, and the
// arguments of the font requests (`.B`, `.I` joined with blanks, `.BR` and the like without),
// joined with blanks; other requests and comments left out.
std::string text_words(const Lines& lines) {
    std::string words;
    for (const std::string& line : lines) {
        std::string text = line;
        if (!line.empty() && line[0] == '.') {
            const std::string request = line.substr(0, line.find(' '));
            if (request.size() < 2 || request.size() > 3 ||
                request.find_first_not_of(".BIR") != std::string::npos)
                continue;
            text.clear();
            for (const std::string& argument : groff_arguments(line))
                text += (request.size() == 2 && !text.empty() ? " " : "") + argument;
        }
        if (!text.empty()) words += (words.empty() ? "" : " ") + text;
    }
    return unescape_groff(words);
}

std::string output_policy_words() {
    return text_words(split_lines(read_text(kSourceDir / "man/output-policy.man")));
}

TEST(Docs, MessagesAgreeInManualPageAndSources) {
    for (const Tool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        const std::vector<Message> documented = man_messages(tool.name);
        ASSERT_FALSE(documented.empty());

        const Lines formats = source_format_lines(tool.sources);
        // Every message is printed by the tool's own sources or by the common library.
        Lines printers = source_format_lines("common/io");
        const Lines format_printers = source_format_lines("common/format");
        printers.insert(printers.end(), format_printers.begin(), format_printers.end());
        printers.insert(printers.end(), formats.begin(), formats.end());
        for (const Message& message : documented) {
            const std::string& text = message.second;
            EXPECT_TRUE(std::any_of(printers.begin(), printers.end(),
                                    [&](const std::string& f) { return glob_match(f, text); }))
                << "status " << message.first << ": \"" << text << "\" is in no printf of "
                << tool.sources << "/ or common/";
        }
        const Lines usage = man_usage(tool.name);
        for (const std::string& format : formats) {
            const bool a_message =
                std::any_of(documented.begin(), documented.end(),
                            [&](const Message& m) { return glob_match(format, m.second); });
            const bool a_usage_line = std::find(usage.begin(), usage.end(), format) != usage.end();
            EXPECT_TRUE(a_message || a_usage_line)
                << tool.sources << "/ prints \"" << format << "\", which man/" << tool.name
                << ".1's EXIT STATUS and usage text do not hold";
        }
    }
}

TEST(Docs, DriverTablesAgreeWithTheManualPages) {
    for (const Tool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        const std::vector<TableRow> driver_rows = driver_table(tool);
        ASSERT_FALSE(driver_rows.empty());
        EXPECT_EQ(sorted(man_messages(tool.name)), sorted(table_messages(driver_rows)))
            << "man/" << tool.name << ".1 (left) and " << tool.sources << "/" << tool.driver
            << "'s table (right) differ";
        EXPECT_EQ(man_statuses(tool.name), table_statuses(driver_rows))
            << "man/" << tool.name << ".1's statuses (left) and " << tool.sources << "/"
            << tool.driver << "'s (right)";
    }
}

// Every reason the output set gives for an output it cannot write ("Could not write <name>:
// REASON.", printed by common/io) stands in each tool's manual page; the edit names taken only
// in the pages of the tools that keep edits.
TEST(Docs, OutputReasonsAgreeWithTheOutputSet) {
    std::vector<std::string> reasons;
    for (const std::string& format : source_format_lines("common/io"))
        if (format.rfind("Could not write *: ", 0) == 0) reasons.push_back(format);
    ASSERT_GE(reasons.size(), 3u) << "the output set's reasons are not found in common/io";
    for (const Tool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        const std::vector<Message> documented = man_messages(tool.name);
        const bool keeps_edits = std::any_of(
            documented.begin(), documented.end(),
            [](const Message& m) { return m.second.rfind("Kept the edited ", 0) == 0; });
        for (const std::string& reason : reasons) {
            if (reason.find("edit name") != std::string::npos && !keeps_edits) continue;
            EXPECT_TRUE(std::any_of(documented.begin(), documented.end(),
                                    [&](const Message& m) { return glob_match(reason, m.second); }))
                << "man/" << tool.name << ".1 has no \"" << reason << "\"";
        }
    }
}

TEST(Docs, UsageTextsAgreeWithThePrograms) {
    for (const Tool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        const Lines usage = man_usage(tool.name);
        ASSERT_FALSE(usage.empty());
        test_support::ScratchDir dir;
        const auto run = test_support::run_program(tool.program, {}, dir.path());
        EXPECT_EQ(usage, normalised(split_lines(run.output)))
            << "man/" << tool.name << ".1 (left) and " << tool.name
            << " run without arguments (right)";
    }
}

// `TOOL --help` prints the usage text of its manual page and then a line that names the page,
// which the build makes; `TOOL --version` the tool's name and the project version.
// make_sample, whose usage is one line, is named by its page's name.
TEST(Docs, HelpNamesTheManualPageAndVersionTheProject) {
    struct Program {
        const char* page;
        const char* path;
        Lines usage;
    };
    std::vector<Program> programs;
    for (const Tool& tool : kTools)
        programs.push_back({tool.name, tool.program, man_usage(tool.name)});
    programs.push_back({"pg2-make-sample", MAKE_SAMPLE_PATH, {"usage: pg2-make-sample [folder]"}});
    for (const Program& program : programs) {
        SCOPED_TRACE(program.page);
        test_support::ScratchDir dir;
        const auto help = test_support::run_program(program.path, {"--help"}, dir.path());
        EXPECT_EQ(help.status, 0);
        Lines printed = normalised(split_lines(help.output));
        ASSERT_FALSE(printed.empty());
        const std::string more = printed.back();
        printed.pop_back();
        EXPECT_EQ(normalised(printed), program.usage) << "the usage text before the last line";
        EXPECT_EQ(more, "More in the manual page " + std::string(program.page) +
                            "(1) (REFERENCE.txt on Windows) and in README.md.");
        EXPECT_TRUE(fs::is_regular_file(kManDir / (std::string(program.page) + ".1")))
            << "no manual page " << program.page << ".1";

        const auto version = test_support::run_program(program.path, {"--version"}, dir.path());
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.output, std::string(program.page) + " " + PG2_VERSION + "\n");
        EXPECT_TRUE(test_support::list_dir(dir.path()).empty()) << "a file written";
    }
}

TEST(Docs, ShapeFaultsAgreeWithTheViewer) {
    Lines viewer;
    for (const char* text : pg2::shape_fault_text)
        if (*text != '\0') viewer.emplace_back(text);
    const Lines section = man_exit_status("shp2bmp");
    const auto status3 = std::find(section.begin(), section.end(), ".B 3") - section.begin();
    EXPECT_EQ(man_nofill_block(section, static_cast<std::size_t>(status3)), viewer)
        << "man/shp2bmp.1 (left) and the viewer's reasons (right)";
}

// talben's page lists every reason the decoder gives for a BMP it does not read, and nothing
// else; pg2-slices' page refers to that list.
TEST(Docs, BmpReasonsAgreeWithTheDecoder) {
    const Lines decoder = decoder_reasons();
    ASSERT_GE(decoder.size(), 10u) << "the decoder's reasons are not found";
    const Lines section = man_exit_status("talben");
    const std::size_t reasons_at = line_starting(section, "is one of");
    ASSERT_LT(reasons_at, section.size()) << "man/talben.1 lists no reasons";
    const Lines documented = man_nofill_block(section, reasons_at, true);
    // One reason stands for another when either, its '*' standing for any text, matches the
    // other: the decoder's "RLE* compressed ..." is the page's RLE8 and RLE4 lines.
    auto agree = [](const std::string& a, const std::string& b) {
        return glob_match(a, b) || glob_match(b, a);
    };
    for (const std::string& reason : documented)
        EXPECT_TRUE(std::any_of(decoder.begin(), decoder.end(),
                                [&](const std::string& d) { return agree(d, reason); }))
            << "man/talben.1 gives \"" << reason << "\", which the decoder never does";
    for (const std::string& reason : decoder)
        EXPECT_TRUE(std::any_of(documented.begin(), documented.end(),
                                [&](const std::string& d) { return agree(reason, d); }))
            << "the decoder gives \"" << reason << "\", which man/talben.1 does not list";
}

// The output policy gives the output set's own limits: the slots a run can take and the last
// edit name.
TEST(Docs, OutputPolicyNamesTheOutputSetsLimits) {
    const std::string policy = output_policy_words();
    for (const std::string& limit : {"of 1 to " + std::to_string(pg2::kSlots) + " ",
                                     "1 to " + std::to_string(pg2::kMostEditNumber),
                                     ".edit" + std::to_string(pg2::kMostEditNumber) + ".bmp"})
        EXPECT_NE(policy.find(limit), std::string::npos) << "the policy lacks \"" << limit << "\"";
}

// REFERENCE.txt is the manual pages as text: each tool's page, every message of its EXIT
// STATUS and every line its program prints as usage, the shape and BMP reasons, the output
// policy once (its words in korvex's chapter, the other pages pointing to it) though every
// manual page holds it; every line ends in CR LF, and nothing but printable ASCII stands in it.
TEST(Docs, ReferenceTextIsTheManualPages) {
    const std::string& text = reference_text();
    ASSERT_FALSE(text.empty());
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at)
        ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << "a line ends without CR at byte " << at;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << "the last line has no line end";
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) {
        return c == '\r' || c == '\n' || (c >= ' ' && c <= '~');
    })) << "REFERENCE.txt holds a character that is not printable ASCII";

    std::size_t previous_chapter = 0;
    for (const char* page :
         {"KORVEX(1)", "TALBEN(1)", "SHP2BMP(1)", "PG2-SLICES(1)", "PG2-MAKE-SAMPLE(1)"}) {
        const std::size_t chapter = line_starting(reference_lines(), page);
        EXPECT_LT(chapter, reference_lines().size()) << "no chapter " << page;
        EXPECT_GT(chapter, previous_chapter) << page << " is out of order";
        previous_chapter = chapter;
    }
    for (const Tool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        for (const Message& message : man_messages(tool.name))
            EXPECT_TRUE(rendered_in_reference(message.second))
                << "REFERENCE.txt lacks \"" << message.second << "\"";
        test_support::ScratchDir dir;
        const auto run = test_support::run_program(tool.program, {}, dir.path());
        for (const std::string& line : normalised(split_lines(run.output)))
            EXPECT_NE(std::find(reference_lines().begin(), reference_lines().end(), trim(line)),
                      reference_lines().end())
                << "REFERENCE.txt lacks the usage line \"" << line << "\"";
    }
    for (const char* fault : pg2::shape_fault_text) {
        if (*fault == '\0') continue;
        EXPECT_TRUE(rendered_in_reference(fault)) << fault;
    }
    const Lines talben = man_exit_status("talben");
    for (const std::string& reason :
         man_nofill_block(talben, line_starting(talben, "is one of"), true))
        EXPECT_TRUE(rendered_in_reference(reason)) << reason;

    // The policy's first sentence and its last: once in the text, in every tool's page.
    const std::string policy = output_policy_words();
    const std::string first = policy.substr(0, policy.find('.') + 1);
    const std::string last = policy.substr(policy.rfind(". ", policy.size() - 2) + 2);
    for (const std::string& sentence : {first, last}) {
        EXPECT_EQ(times_in_reference(sentence), 1u) << sentence;
        for (const Tool& tool : kTools) {
            EXPECT_NE(text_words(man_page(tool.name)).find(sentence), std::string::npos)
                << "man/" << tool.name << ".1 lacks \"" << sentence << "\"";
        }
    }
}

// The built manual pages hold no control character but the line end: a "\f" escape typed
// where a program turned it into a form feed shows "bmp_name.BMR" in place of
// "bmp_name.BMP" and groff does not warn.
TEST(Docs, ManualPagesHoldNoControlCharacters) {
    for (const char* page : {"korvex", "talben", "shp2bmp", "pg2-slices", "pg2-make-sample"}) {
        const Lines lines = man_page(page);
        ASSERT_GT(lines.size(), 1u) << page << ".1";
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(std::none_of(lines[i].begin(), lines[i].end(),
                                     [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
                << page << ".1, line " << i + 1 << ": " << lines[i];
    }
}

// The sample generator's lines ("wrote m45.txt  89569 bytes") as the README, the Windows
// zip's TRY-ME.txt and the manual page quote them: each quote, a run of such lines, is what
// the program prints, file for file and byte count for byte count.
TEST(Docs, SampleGeneratorQuotedAsItPrints) {
    test_support::ScratchDir dir;
    const auto run = test_support::run_program(MAKE_SAMPLE_PATH, {}, dir.path());
    ASSERT_EQ(run.status, 0) << run.output;
    const Lines printed = normalised(split_lines(run.output));
    ASSERT_FALSE(printed.empty());
    const std::regex quoted_line(R"( *(wrote [^ ]+ +[0-9]+ bytes))");
    const std::pair<fs::path, Lines> documents[] = {
        {"README.md", readme()},
        {"docs/TRY-ME.txt.in", split_lines(read_text(kSourceDir / "docs/TRY-ME.txt.in"))},
        {"man/pg2-make-sample.1", man_page("pg2-make-sample")},
    };
    for (const auto& [document, lines] : documents) {
        std::vector<Lines> quotes;
        bool in_quote = false;
        for (const std::string& line : lines) {
            std::smatch m;
            const std::string text = unescape_groff(trim_end(line));
            const bool quoted = std::regex_match(text, m, quoted_line);
            if (quoted && !in_quote) quotes.emplace_back();
            if (quoted) quotes.back().push_back(m[1]);
            in_quote = quoted;
        }
        EXPECT_FALSE(quotes.empty()) << document << " quotes no line of make_sample";
        for (const Lines& quote : quotes)
            EXPECT_EQ(quote, printed) << document << " (left) and make_sample (right)";
    }
}

// The package file names that the README and the developers' guide quote
// (pg2-map-tools-0.1-Linux.tar.gz, pg2-map-tools_0.1_amd64.deb) name the version the packages
// are built with: the project version.
TEST(Docs, PackageNamesCarryTheProjectVersion) {
    const std::regex package_name(R"(pg2-map-tools[-_]([0-9]+(\.[0-9]+)*)[-_])");
    int names = 0;
    for (const char* document : {"README.md", "docs/developers.md"}) {
        const std::string text = read_text(kSourceDir / document);
        for (std::sregex_iterator match(text.begin(), text.end(), package_name), end; match != end;
             ++match, ++names)
            EXPECT_EQ((*match)[1].str(), PG2_VERSION) << document << ": " << (*match)[0].str();
    }
    EXPECT_GT(names, 0) << "no package name found to check";
}

}  // namespace
