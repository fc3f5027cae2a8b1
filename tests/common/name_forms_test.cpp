// The input name's forms, decided on a made-up folder: which files are there is a list.
#include "common/io/name_forms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The files of the made-up folder; find_input_name asks only through the finder.
std::vector<std::string> files_there;
std::vector<std::string> asked;

bool found_in_list(std::string_view base, std::string_view ending) {
    const std::string name = std::string(base) + std::string(ending);
    asked.push_back(name);
    return std::find(files_there.begin(), files_there.end(), name) != files_there.end();
}

constexpr pg2::Extension kBmp = {".bmp", ".BMP"};

TEST(NameForms, TheFirstFormThatIsThere) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::string typed;
        std::string base;    // the outputs' names start with it
        std::string ending;  // the input is base + ending
    };
    const Case cases[] = {
        {"NAME.bmp there", {"pic.bmp"}, "pic", "pic", ".bmp"},
        {"nothing there: the usual form, for the message", {}, "pic", "pic", ".bmp"},
        {"NAME ends in .bmp and is there", {"pic.bmp"}, "pic.bmp", "pic", ".bmp"},
        {"the typed extension in upper case", {"PIC.BMP"}, "PIC.BMP", "PIC", ".BMP"},
        {"the typed extension in mixed case", {"pic.bMp"}, "pic.bMp", "pic", ".bMp"},
        {"NAME.bmp comes before NAME", {"pic.bmp", "pic.bmp.bmp"}, "pic.bmp", "pic.bmp", ".bmp"},
        {"NAME ends in .bmp, nothing there: the usual form", {}, "pic.bmp", "pic.bmp", ".bmp"},
        {"a full Windows path ending in .bmp",
         {"C:\\PG2 maps\\map4511.bmp"},
         "C:\\PG2 maps\\map4511.bmp",
         "C:\\PG2 maps\\map4511",
         ".bmp"},
        {"NAME.BMP, copied from Windows", {"map4511.BMP"}, "map4511", "map4511", ".BMP"},
        {"NAME.bmp comes before NAME.BMP", {"pic.bmp", "pic.BMP"}, "pic", "pic", ".bmp"},
        {"NAME before NAME.BMP", {"pic.bmp", "pic.bmp.BMP"}, "pic.bmp", "pic", ".bmp"},
        {"a name that only ends in bmp is no extension", {"picbmp"}, "picbmp", "picbmp", ".bmp"},
        {"a name shorter than the extension", {"mp"}, "mp", "mp", ".bmp"},
        {"the name .bmp alone", {".bmp"}, ".bmp", "", ".bmp"},
        {"no other case form than all upper", {"pic.Bmp"}, "pic", "pic", ".bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        files_there = c.files;
        const pg2::InputName input = pg2::find_input_name(c.typed, kBmp, found_in_list);
        EXPECT_EQ(input.base, c.base);
        EXPECT_EQ(input.ending, c.ending);
    }
}

// Whether a typed name is a file to read, in any of its forms: where it is, a word that is
// also an option (--help) is that file.
TEST(NameForms, AnInputIsThereInAnyOfItsForms) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::string typed;
        bool there;
    };
    const Case cases[] = {
        {"nothing there", {}, "--help", false},
        {"NAME.bmp", {"--help.bmp"}, "--help", true},
        {"NAME.BMP", {"--help.BMP"}, "--help", true},
        {"NAME itself, ending in .bmp", {"--help.bmp"}, "--help.bmp", true},
        {"NAME itself without .bmp is no form", {"--help"}, "--help", false},
        {"another case than all upper is no form", {"--help.Bmp"}, "--help", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        files_there = c.files;
        EXPECT_EQ(pg2::input_is_there(c.typed, kBmp, found_in_list), c.there);
    }
}

// Where NAME.bmp is there, nothing else is looked for: one name that is found costs one
// look, as before the other forms existed.
TEST(NameForms, NothingElseAskedWhereNameBmpIsThere) {
    files_there = {"pic.bmp.bmp", "pic.bmp"};
    asked.clear();
    pg2::find_input_name("pic.bmp", kBmp, found_in_list);
    EXPECT_EQ(asked, std::vector<std::string>{"pic.bmp.bmp"});
}

}  // namespace
