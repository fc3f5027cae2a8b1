// The documentation agrees with the programs: for each tool, the README's table of messages
// and exit statuses, the EXIT STATUS section of its manual page, the table in the opening
// comment of its driver and the printf formats of its sources hold the same messages; the
// README's usage text, the manual page's and what the built program prints are the same
// lines, and so is what --help prints before the line naming the manual page, which exists;
// --version gives the project version; shp2bmp's damage reasons are the viewer's own; the
// package names the documents quote carry the project version; the sample generator's lines
// they quote are what it prints; the built manual pages hold no control characters. The forms these checks read are
// described in docs/developers.md.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/format/version.h"
#include "common/io/shape_reader.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const fs::path kSourceDir = PG2_SOURCE_DIR;
const fs::path kManDir = PG2_MAN_DIR;  // the manual pages as the build made them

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

// ---- message tables: the README's and the drivers' ----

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

// The rows of the table after `<!-- messages: TOOL ...` (the line, the header, the rule).
std::vector<TableRow> readme_table(const std::string& tool) {
    const std::size_t at = line_starting(readme(), "<!-- messages: " + tool + " ");
    if (at == readme().size()) ADD_FAILURE() << "README.md has no messages table for " << tool;
    return table_rows(readme(), at + 3);
}

std::vector<Message> readme_messages(const std::string& tool) {
    return table_messages(readme_table(tool));
}

// The fenced block after the line `marker`.
Lines readme_block(const std::string& marker) {
    const std::size_t at = line_starting(readme(), marker);
    if (at + 1 >= readme().size() || readme()[at + 1] != "```") {
        ADD_FAILURE() << "README.md has no ``` block after " << marker;
        return {};
    }
    const std::size_t end = line_starting(readme(), "```", at + 2);
    return normalised(Lines(readme().begin() + static_cast<long>(at) + 2,
                            readme().begin() + static_cast<long>(end)));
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

// The messages of the EXIT STATUS section: a `.B` or `.BI` line opening an indented block
// (`.RS`, `.PP`) under the `.TP` / `.B N` of its status. With `.BI` the italic words vary.
std::vector<Message> man_messages(const std::string& tool) {
    const Lines section = man_exit_status(tool);
    std::vector<Message> messages;
    int status = -1;
    for (std::size_t i = 1; i + 1 < section.size(); ++i) {
        const std::string& line = section[i];
        if (section[i - 1] == ".TP" && std::regex_match(line, std::regex(R"(\.B \d+)")))
            status = std::stoi(line.substr(3));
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

// The `.nf` ... `.fi` block that follows line `from` of `lines`.
Lines man_nofill_block(const Lines& lines, std::size_t from) {
    const std::size_t start = line_starting(lines, ".nf", from);
    const std::size_t end = line_starting(lines, ".fi", start);
    Lines block;
    for (std::size_t i = start + 1; i < end; ++i)
        block.push_back(unescape_groff(lines[i]));
    return normalised(block);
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

TEST(Docs, MessagesAgreeInReadmeManualPageAndSources) {
    for (const Tool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        const std::vector<Message> documented = readme_messages(tool.name);
        ASSERT_FALSE(documented.empty());
        EXPECT_EQ(sorted(documented), sorted(man_messages(tool.name)))
            << "README.md's table (left) and man/" << tool.name << ".1 (right) differ";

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
        const Lines usage = readme_block("<!-- usage: " + std::string(tool.name) + " -->");
        for (const std::string& format : formats) {
            const bool a_message =
                std::any_of(documented.begin(), documented.end(),
                            [&](const Message& m) { return glob_match(format, m.second); });
            const bool a_usage_line = std::find(usage.begin(), usage.end(), format) != usage.end();
            EXPECT_TRUE(a_message || a_usage_line)
                << tool.sources << "/ prints \"" << format
                << "\", which README.md's table and usage text do not hold";
        }
    }
}

TEST(Docs, DriverTablesAgreeWithTheReadme) {
    for (const Tool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        const std::vector<TableRow> readme_rows = readme_table(tool.name);
        const std::vector<TableRow> driver_rows = driver_table(tool);
        ASSERT_FALSE(driver_rows.empty());
        EXPECT_EQ(sorted(table_messages(readme_rows)), sorted(table_messages(driver_rows)))
            << "README.md's table (left) and " << tool.sources << "/" << tool.driver
            << "'s (right) differ";
        EXPECT_EQ(table_statuses(readme_rows), table_statuses(driver_rows))
            << "README.md's statuses (left) and " << tool.sources << "/" << tool.driver
            << "'s (right)";
    }
}

// Every reason the output set gives for an output it cannot write ("Could not write <name>:
// REASON.", printed by common/io) stands in each tool's table; the edit names taken only in
// the tables of the tools that keep edits.
TEST(Docs, OutputReasonsAgreeWithTheOutputSet) {
    std::vector<std::string> reasons;
    for (const std::string& format : source_format_lines("common/io"))
        if (format.rfind("Could not write *: ", 0) == 0) reasons.push_back(format);
    ASSERT_GE(reasons.size(), 3u) << "the output set's reasons are not found in common/io";
    for (const Tool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        const std::vector<Message> documented = readme_messages(tool.name);
        const bool keeps_edits = std::any_of(
            documented.begin(), documented.end(),
            [](const Message& m) { return m.second.rfind("Kept the edited ", 0) == 0; });
        for (const std::string& reason : reasons) {
            if (reason.find("edit name") != std::string::npos && !keeps_edits) continue;
            EXPECT_TRUE(std::any_of(documented.begin(), documented.end(),
                                    [&](const Message& m) { return glob_match(reason, m.second); }))
                << "README.md's table has no \"" << reason << "\"";
        }
    }
}

TEST(Docs, UsageTextsAgreeWithThePrograms) {
    for (const Tool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        const Lines readme_usage = readme_block("<!-- usage: " + std::string(tool.name) + " -->");
        ASSERT_FALSE(readme_usage.empty());
        const Lines page = man_page(tool.name);
        EXPECT_EQ(readme_usage, man_nofill_block(page, line_starting(page, "The usage text")))
            << "README.md (left) and man/" << tool.name << ".1 (right)";
        test_support::ScratchDir dir;
        const auto run = test_support::run_program(tool.program, {}, dir.path());
        EXPECT_EQ(readme_usage, normalised(split_lines(run.output)))
            << "README.md (left) and " << tool.name << " run without arguments (right)";
    }
}

// `TOOL --help` prints the usage text the README gives and then a line that names the tool's
// manual page, which the build makes; `TOOL --version` the tool's name and the project
// version. make_sample, whose usage is one line, is named by its page's name.
TEST(Docs, HelpNamesTheManualPageAndVersionTheProject) {
    struct Program {
        const char* page;
        const char* path;
        Lines usage;
    };
    std::vector<Program> programs;
    for (const Tool& tool : kTools)
        programs.push_back({tool.name, tool.program,
                            readme_block("<!-- usage: " + std::string(tool.name) + " -->")});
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

    Lines documented;
    for (std::size_t i = line_starting(readme(), "<!-- shape faults -->") + 1;
         i < readme().size() && (readme()[i].empty() || readme()[i].rfind("- `", 0) == 0); ++i) {
        if (!readme()[i].empty())
            documented.push_back(readme()[i].substr(3, readme()[i].size() - 4));
        if (readme()[i].empty() && !documented.empty()) break;
    }
    EXPECT_EQ(documented, viewer) << "README.md (left) and the viewer's reasons (right)";

    const Lines section = man_exit_status("shp2bmp");
    const auto status3 = std::find(section.begin(), section.end(), ".B 3") - section.begin();
    EXPECT_EQ(man_nofill_block(section, static_cast<std::size_t>(status3)), viewer)
        << "man/shp2bmp.1 (left) and the viewer's reasons (right)";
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
