// The maps of the code, control/DESIGN.md, platform/sim/DESIGN.md and
// workstation/DESIGN.md, against the source tree. Each map is held to the
// same rules (check_map):
//
// - A table row names its files in its first cell, by path: the folder of
//   its section (a heading that is a folder, "### control/core"; else the
//   map's own folder) joined with the token, and a name without a folder is
//   in the folder of the cell's token before it (`load/objload.cpp`,
//   `objload.h`). Every row's file exists at that path, and every source
//   file under the map's folder (tests apart) is a row's.
// - Every other backquoted path (a token with a "/", or one that ends in a
//   source file's extension) names what exists: one row's file (by the tail
//   of its path), or a file or folder by its path from the top of the tree
//   or from the map's folder; a folder also by the tail of a row's folder.
// - Every backquoted identifier occurs in the code. An identifier is a C++
//   name as the maps write them: names joined by ".", "->" or "::",
//   perhaps with an argument list (`prs.arg_cursor`, `go_run(GO_COMMAND)`),
//   with a small letter or an underscore in it, so that a command name
//   (`LX`) is none. A token with a blank or a "*" is a text, a command line
//   or a pattern, and says nothing. Every name of an identifier must be a
//   word of the repository's C, C++ and CMake files outside their comments.
// - Nothing is still to come: no room still to be built, no part "to come".
//
// The rules are shown on small trees of their own (CheckMap), then applied
// to the three maps (DesignMaps).
#include "tests/support/files.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path ROOT = QZ_SOURCE_DIR;

std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// What a map names, file by file.
bool is_source(const fs::path& p) {
    const std::string e = p.extension().string();
    return e == ".cpp" || e == ".h" || e == ".c" || e == ".S";
}
bool is_cmake(const fs::path& p) { return p.filename() == "CMakeLists.txt" || p.extension() == ".cmake"; }

bool in_tests(const std::string& rel) { return ("/" + rel).find("/tests/") != std::string::npos; }

// Every file of a tree (build folders and hidden folders left out), by path
// relative to its top.
std::vector<std::string> tree_files(const fs::path& root) {
    std::vector<std::string> v;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory() && (name.starts_with(".") || name.starts_with("build"))) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file()) v.push_back(fs::relative(it->path(), root).generic_string());
    }
    std::sort(v.begin(), v.end());
    return v;
}

bool name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The words of C and C++ text outside its comments: the names, and the
// words inside string and character literals (a name the code spells as
// text, such as an environment variable's, occurs in it too). Numbers,
// digit separators included, are no words.
void c_words(const std::string& s, std::set<std::string>& words) {
    size_t i = 0;
    const size_t n = s.size();
    auto literal = [&](char quote) {
        size_t j = ++i;
        while (i < n && s[i] != quote && s[i] != '\n') i += s[i] == '\\' ? 2 : 1;
        for (size_t k = j; k < std::min(i, n);) {
            if (name_start(s[k])) {
                size_t e = k;
                while (e < n && name_char(s[e])) ++e;
                words.insert(s.substr(k, e - k));
                k = e;
            } else {
                ++k;
            }
        }
        ++i;
    };
    while (i < n) {
        const char c = s[i];
        if (c == '/' && i + 1 < n && s[i + 1] == '/') {
            i = s.find('\n', i);
            if (i == std::string::npos) break;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            i = s.find("*/", i + 2);
            if (i == std::string::npos) break;
            i += 2;
        } else if (c == '"' || c == '\'') {
            literal(c);
        } else if (name_start(c)) {
            const size_t b = i;
            while (i < n && name_char(s[i])) ++i;
            words.insert(s.substr(b, i - b));
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            while (i < n && (name_char(s[i]) || s[i] == '\'' || s[i] == '.')) ++i;
        } else {
            ++i;
        }
    }
}

// The words of CMake text outside its comments.
void cmake_words(const std::string& s, std::set<std::string>& words) {
    std::istringstream in(s);
    std::string line;
    while (std::getline(in, line)) {
        bool quoted = false;
        size_t i = 0;
        while (i < line.size()) {
            const char c = line[i];
            if (c == '"') quoted = !quoted;
            if (c == '#' && !quoted) break;
            if (name_start(c)) {
                const size_t b = i;
                while (i < line.size() && name_char(line[i])) ++i;
                words.insert(line.substr(b, i - b));
            } else {
                ++i;
            }
        }
    }
}

std::set<std::string> code_words(const fs::path& root, const std::vector<std::string>& files) {
    std::set<std::string> words;
    for (const std::string& f : files) {
        if (is_source(f)) c_words(read_file(root / f), words);
        if (is_cmake(f)) cmake_words(read_file(root / f), words);
    }
    return words;
}

// The backquoted tokens of a line.
std::vector<std::string> tokens(const std::string& text) {
    std::vector<std::string> v;
    for (size_t at = text.find('`'); at != std::string::npos;) {
        const size_t end = text.find('`', at + 1);
        if (end == std::string::npos) break;
        v.push_back(text.substr(at + 1, end - at - 1));
        at = text.find('`', end + 1);
    }
    return v;
}

enum class token_kind { path, identifier, other };

// The names of an identifier (its chain and the names among its
// arguments), or none when the token is no identifier.
std::vector<std::string> identifier_names(const std::string& t) {
    std::vector<std::string> names;
    size_t i = 0;
    for (;;) {
        if (i >= t.size() || !name_start(t[i])) return {};
        const size_t b = i;
        while (i < t.size() && name_char(t[i])) ++i;
        names.push_back(t.substr(b, i - b));
        if (i == t.size()) break;
        if (t[i] == '.') {
            i += 1;
        } else if (t.compare(i, 2, "->") == 0 || t.compare(i, 2, "::") == 0) {
            i += 2;
        } else if (t[i] == '(' && t.back() == ')' && t.find_first_of("()", i + 1) == t.size() - 1) {
            std::istringstream args(t.substr(i + 1, t.size() - i - 2));
            std::string a;
            while (std::getline(args, a, ',')) {
                a.erase(0, a.find_first_not_of(' '));
                a.erase(a.find_last_not_of(' ') + 1);
                if (!a.empty() && name_start(a[0]) &&
                    std::all_of(a.begin(), a.end(), [](char c) { return name_char(c); }))
                    names.push_back(a);
            }
            break;
        } else {
            return {};
        }
    }
    return names;
}

token_kind kind_of(const std::string& t) {
    if (t.empty() || t.find_first_of(" *") != std::string::npos || !name_start(t[0])) return token_kind::other;
    if (t.find('/') != std::string::npos || is_source(t)) return token_kind::path;
    const bool small = std::any_of(t.begin(), t.end(), [](char c) { return std::islower(static_cast<unsigned char>(c)) || c == '_'; });
    return small && !identifier_names(t).empty() ? token_kind::identifier : token_kind::other;
}

struct map_token {
    std::string text;   // for a row's file, its path from the top
    int line;
};

struct map_doc {
    std::vector<map_token> row_files;
    std::vector<map_token> paths;
    std::vector<map_token> identifiers;
    std::vector<int> to_come;
};

// The cells of a table row ("| a | b |"); a "|" inside backquotes is text.
std::vector<std::string> cells(const std::string& row) {
    std::vector<std::string> v;
    std::string cell;
    bool quoted = false;
    for (size_t i = 1; i < row.size(); ++i) {
        if (row[i] == '`') quoted = !quoted;
        if (row[i] == '|' && !quoted) {
            v.push_back(cell);
            cell.clear();
        } else {
            cell += row[i];
        }
    }
    return v;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

map_doc parse_map(const std::string& text, const std::string& folder) {
    map_doc d;
    std::istringstream in(text);
    std::string line;
    std::string section = folder;
    bool table_body = false;
    int no = 0;
    auto take = [&](const std::string& t) {
        const token_kind k = kind_of(t);
        if (k == token_kind::path) d.paths.push_back({t, no});
        if (k == token_kind::identifier) d.identifiers.push_back({t, no});
    };
    while (std::getline(in, line)) {
        ++no;
        const std::string l = lower(line);
        if (l.find("to come") != std::string::npos || l.find("still to be built") != std::string::npos)
            d.to_come.push_back(no);
        if (line.starts_with("#")) {
            const std::string title = line.substr(line.find_first_not_of('#') + 1);
            const bool is_folder = title.find('/') != std::string::npos && title.find(' ') == std::string::npos;
            section = is_folder ? title : folder;
            table_body = false;
            continue;
        }
        if (!line.starts_with("|")) {
            table_body = false;
            for (const std::string& t : tokens(line)) take(t);
            continue;
        }
        if (line.starts_with("|---") || line.starts_with("| ---")) {
            table_body = true;
            continue;
        }
        const std::vector<std::string> row = cells(line);
        for (size_t c = 0; c < row.size(); ++c) {
            if (c > 0 || !table_body) {
                for (const std::string& t : tokens(row[c])) take(t);
                continue;
            }
            fs::path dir = section;
            for (const std::string& t : tokens(row[c])) {
                if (kind_of(t) != token_kind::path) {
                    take(t);
                    continue;
                }
                const fs::path p = (t.find('/') != std::string::npos ? fs::path(section) / t : dir / t).lexically_normal();
                dir = p.parent_path();
                d.row_files.push_back({p.generic_string(), no});
            }
        }
    }
    return d;
}

bool tail_of(const std::string& path, const std::string& tail) { return ("/" + path).ends_with("/" + tail); }

// What is untrue in the map (path relative to root), a line each.
std::vector<std::string> check_map(const fs::path& root, const std::string& map, const std::vector<std::string>& files,
                                   const std::set<std::string>& words) {
    const std::string folder = fs::path(map).parent_path().generic_string();
    const map_doc d = parse_map(read_file(root / map), folder);
    std::vector<std::string> faults;
    auto fault = [&](int line, const std::string& what) { faults.push_back(map + ":" + std::to_string(line) + ": " + what); };

    std::set<std::string> rows;
    for (const map_token& f : d.row_files) {
        rows.insert(f.text);
        if (!fs::is_regular_file(root / f.text)) fault(f.line, "names " + f.text + ", which does not exist");
    }
    if (rows.empty()) fault(0, "names no file in a table row");
    for (const std::string& f : files)
        if (f.starts_with(folder + "/") && is_source(f) && !in_tests(f) && !rows.count(f))
            faults.push_back(f + " is named in no row of " + map);

    for (const map_token& p : d.paths) {
        const bool folder_token = p.text.ends_with("/") || !is_source(p.text);
        std::string t = p.text;
        while (t.ends_with("/")) t.pop_back();
        std::vector<std::string> hits;
        for (const std::string& r : rows)
            if (tail_of(r, t)) hits.push_back(r);
        if (hits.size() > 1) {
            fault(p.line, "`" + p.text + "` could be " + hits[0] + " or " + hits[1]);
            continue;
        }
        if (!hits.empty() || fs::exists(root / t) || fs::exists(root / folder / t)) continue;
        if (folder_token &&
            std::any_of(rows.begin(), rows.end(), [&](const std::string& r) { return tail_of(fs::path(r).parent_path().generic_string(), t); }))
            continue;
        fault(p.line, "`" + p.text + "` names no file or folder");
    }
    for (const map_token& i : d.identifiers)
        for (const std::string& name : identifier_names(i.text))
            if (!words.count(name)) fault(i.line, "`" + i.text + "`: " + name + " occurs nowhere in the code");
    for (int line : d.to_come) fault(line, "keeps something for later: the map says what is");
    return faults;
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += x + "\n";
    return s;
}

// --- The rules on small trees.

struct tree_case {
    const char* what;
    const char* map_tail;                                  // lines added at the map's end
    std::function<void(const std::string& top)> change;    // made to the good tree, or none
    std::vector<const char*> faults;                       // a text each fault line holds, in order
};

const char* const GOOD_MAP =
    "# The part\n"
    "\n"
    "Its state is `pipe_state` (`pipe.h`); `sub/x.h` and `core/sub/` exist, and `common/bits.h` beside it.\n"
    "Commands such as `LX` and texts such as `a b` or `tgt_read_*` say nothing.\n"
    "\n"
    "### part/core\n"
    "\n"
    "| file | what it is |\n"
    "|---|---|\n"
    "| `pipe.cpp`, `pipe.h` | the pipe: `pipe_open(how)`, `pipes.count` |\n"
    "| `sub/x.cpp`, `x.h` (`libx`) | x |\n"
    "\n"
    "## Beside it\n"
    "\n"
    "| file | what |\n"
    "|---|---|\n"
    "| `top.cpp` | the top: `top_main` |\n";

void make_good_tree(const std::string& top) {
    for (const char* d : {"/part/core/sub", "/part/tests", "/common"}) fs::create_directories(top + d);
    write_text(top + "/part/DESIGN.md", GOOD_MAP);
    write_text(top + "/part/core/pipe.cpp",
               "#include \"part/core/pipe.h\"\n"
               "// pipe_close is gone\n"
               "int pipe_open(int how) { return how + 1'000 + pipes.count; }\n");
    write_text(top + "/part/core/pipe.h", "struct pipe_state { int count; };\n/* no more */ extern pipe_state pipes;\n");
    write_text(top + "/part/core/sub/x.cpp", "const char* v = \"top_main\";\n");
    write_text(top + "/part/core/sub/x.h", "");
    write_text(top + "/part/core/CMakeLists.txt", "add_library(libx sub/x.cpp) # later_lib\n");
    write_text(top + "/part/top.cpp", "");
    write_text(top + "/part/tests/x_test.cpp", "");
    write_text(top + "/common/bits.h", "");
}

const tree_case TREE_CASES[] = {
    {"the good tree", "", nullptr, {}},
    {"pipe.cpp moved into another folder", "",
     [](const std::string& top) {
         fs::create_directories(top + "/part/symbols");
         fs::rename(top + "/part/core/pipe.cpp", top + "/part/symbols/pipe.cpp");
     },
     {"names part/core/pipe.cpp, which does not exist", "part/symbols/pipe.cpp is named in no row"}},
    {"a named header deleted", "", [](const std::string& top) { fs::remove(top + "/part/core/sub/x.h"); },
     {"names part/core/sub/x.h, which does not exist"}},
    {"a file named by no row", "", [](const std::string& top) { write_text(top + "/part/core/y.h", ""); },
     {"part/core/y.h is named in no row"}},
    {"a header beside the map's tests is no concern of it", "",
     [](const std::string& top) { write_text(top + "/part/tests/helper.h", ""); }, {}},
    {"an unknown identifier", "See `pipe_flush`.\n", nullptr,
     {":18: `pipe_flush`: pipe_flush occurs nowhere in the code"}},
    {"a member that is not there", "See `pipes.size`.\n", nullptr, {"`pipes.size`: size occurs nowhere"}},
    {"an argument that is not there", "See `pipe_open(mode)`.\n", nullptr, {"`pipe_open(mode)`: mode occurs nowhere"}},
    {"a name only in a comment", "See `pipe_close` and `later_lib`.\n", nullptr,
     {"pipe_close occurs nowhere", "later_lib occurs nowhere"}},
    {"a path in prose that is nowhere", "See `core/gone.h` and `gone/`.\n", nullptr,
     {"`core/gone.h` names no file", "`gone/` names no file"}},
    {"a name two rows could mean", "| `core/sub/pipe.h` | another |\n",
     [](const std::string& top) { write_text(top + "/part/core/sub/pipe.h", ""); },
     {"`pipe.h` could be part/core/pipe.h or part/core/sub/pipe.h"}},
    {"a room still to come", "\nThe watch window is to come.\n", nullptr, {"keeps something for later"}},
    {"a room still to be built", "\n## Rooms for what is still to be built\n", nullptr, {"keeps something for later"}},
};

class CheckMap : public ::testing::TestWithParam<tree_case> {};

TEST_P(CheckMap, FindsWhatIsUntrue) {
    const tree_case& c = GetParam();
    TempDir top("design");
    make_good_tree(top.path());
    write_text(top / "part/DESIGN.md", std::string(GOOD_MAP) + c.map_tail);
    if (c.change) c.change(top.path());
    const std::vector<std::string> files = tree_files(top.path());
    const std::vector<std::string> faults = check_map(top.path(), "part/DESIGN.md", files, code_words(top.path(), files));
    ASSERT_EQ(faults.size(), c.faults.size()) << c.what << ":\n" << joined(faults);
    for (size_t i = 0; i < faults.size(); ++i)
        EXPECT_NE(faults[i].find(c.faults[i]), std::string::npos) << c.what << ": " << faults[i];
}

INSTANTIATE_TEST_SUITE_P(Trees, CheckMap, ::testing::ValuesIn(TREE_CASES));

TEST(CheckMap, TellsIdentifiersFromPathsAndTexts) {
    const std::pair<const char*, token_kind> cases[] = {
        {"cmd_error", token_kind::identifier},          {"prs.arg_cursor", token_kind::identifier},
        {"go_run(GO_COMMAND)", token_kind::identifier}, {"sim_sync()", token_kind::identifier},
        {"qzsim::cpu", token_kind::identifier},         {"MSG_HOST_IO_INIT", token_kind::identifier},
        {"FpuRun", token_kind::identifier},             {"LX", token_kind::other},
        {"CP0", token_kind::other},                     {"? a->b[2]", token_kind::other},
        {"PCL_*", token_kind::other},                   {"/W", token_kind::other},
        {"-EUC", token_kind::other},                    {".mdebug", token_kind::other},
        {"%0", token_kind::other},                      {"pipe.cpp", token_kind::path},
        {"load/objload.cpp", token_kind::path},         {"crt0.S", token_kind::path},
        {"platform/clock", token_kind::path},           {"disasm/", token_kind::path},
    };
    for (const auto& [t, k] : cases) EXPECT_EQ(static_cast<int>(kind_of(t)), static_cast<int>(k)) << t;
}

// --- The three maps.

class DesignMaps : public ::testing::TestWithParam<const char*> {};

TEST_P(DesignMaps, AreTrue) {
    static const std::vector<std::string> files = tree_files(ROOT);
    static const std::set<std::string> words = code_words(ROOT, files);
    const std::vector<std::string> faults = check_map(ROOT, GetParam(), files, words);
    EXPECT_TRUE(faults.empty()) << joined(faults);
}

INSTANTIATE_TEST_SUITE_P(Tree, DesignMaps,
                         ::testing::Values("control/DESIGN.md", "platform/sim/DESIGN.md", "workstation/DESIGN.md"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             std::string n = fs::path(i.param).parent_path().generic_string();
                             std::replace(n.begin(), n.end(), '/', '_');
                             return n;
                         });

}  // namespace
