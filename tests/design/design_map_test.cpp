// control/DESIGN.md is the map of the control program, and this test keeps
// it true: every source file under control/ (tests excepted) is named in
// it, every file it names exists, and no room still to be built names a
// file that exists (unless the room says the file grows).
//
// A file is named by a backquoted token that is its base name or ends in
// "/" and its base name; a token that names a file is one that ends in
// ".cpp" or ".h" (patterns such as `*_cmd.cpp` name none). The rooms are the rows of the tables under "Rooms for
// what is still to be built": their first cell names the room.
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path ROOT = QZ_SOURCE_DIR;

std::string read_file(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool is_source(const fs::path& p) { return p.extension() == ".cpp" || p.extension() == ".h"; }
// A pattern (with '*') or a bare extension names no one file.
bool names_file(const std::string& t) {
    return (t.ends_with(".cpp") || t.ends_with(".h")) && !t.starts_with(".") &&
           t.find_first_of(" *") == std::string::npos;
}
std::string base_of(const std::string& t) { return fs::path(t).filename().string(); }

// The backquoted tokens of a text.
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

// Every source file of the repository (build folders and hidden folders
// left out), by path relative to the root.
std::vector<std::string> repo_sources() {
    std::vector<std::string> v;
    for (auto it = fs::recursive_directory_iterator(ROOT); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory() && (name.starts_with(".") || name.starts_with("build"))) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && is_source(it->path())) v.push_back(fs::relative(it->path(), ROOT).string());
    }
    return v;
}

bool in_tests(const std::string& rel) { return ("/" + rel).find("/tests/") != std::string::npos; }

// Whether a file token names a file of the repository.
bool token_exists(const std::string& t, const std::vector<std::string>& files) {
    for (const std::string& f : files)
        if (f == t || ("/" + f).ends_with("/" + t)) return true;
    return false;
}

struct design_doc {
    std::vector<std::string> named;                    // file tokens outside the rooms
    std::vector<std::pair<std::string, bool>> rooms;   // a room's file tokens, and whether it grows
};

// The rooms' section runs from its heading to the next heading of its level.
design_doc parse(const std::string& doc) {
    design_doc d;
    std::istringstream in(doc);
    std::string line;
    bool rooms = false;
    while (std::getline(in, line)) {
        if (line.starts_with("## ")) rooms = line.find("Rooms for what is still to be built") != std::string::npos;
        if (rooms && line.starts_with("| ") && !line.starts_with("| room") && !line.starts_with("|---")) {
            const size_t cell_end = line.find(" |", 2);
            const std::string first = line.substr(2, cell_end == std::string::npos ? std::string::npos : cell_end - 2);
            const bool grows = first.find("(grows)") != std::string::npos;
            for (const std::string& t : tokens(first))
                if (names_file(t)) d.rooms.emplace_back(t, grows);
            // The other cells may name files that exist.
            if (cell_end != std::string::npos)
                for (const std::string& t : tokens(line.substr(cell_end)))
                    if (names_file(t)) d.named.push_back(t);
            continue;
        }
        for (const std::string& t : tokens(line))
            if (names_file(t)) d.named.push_back(t);
    }
    return d;
}

}  // namespace

TEST(DesignMap, EveryControlSourceIsNamedEveryNamedFileExistsAndNoRoomIsBuilt) {
    const design_doc d = parse(read_file(ROOT / "control" / "DESIGN.md"));
    ASSERT_FALSE(d.named.empty());
    const std::vector<std::string> files = repo_sources();
    std::set<std::string> named_bases;
    for (const std::string& t : d.named) named_bases.insert(base_of(t));
    for (const auto& [t, grows] : d.rooms)
        if (grows) named_bases.insert(base_of(t));

    for (const std::string& f : files) {
        if (f.starts_with("control/") && !in_tests(f)) {
            EXPECT_TRUE(named_bases.count(base_of(f))) << f << " is named nowhere in control/DESIGN.md";
        }
    }
    for (const std::string& t : d.named)
        EXPECT_TRUE(token_exists(t, files)) << "control/DESIGN.md names " << t << ", which does not exist";
    for (const auto& [t, grows] : d.rooms) {
        const bool exists = token_exists(t, files);
        if (grows) {
            EXPECT_TRUE(exists) << "the room " << t << " grows a file that does not exist";
        } else {
            EXPECT_FALSE(exists) << "the room " << t << " still to be built exists: map it";
        }
    }
}
