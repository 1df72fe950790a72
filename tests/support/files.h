// Files for tests: a private temporary directory that goes with its
// owner, and whole-file reads and writes.
#pragma once
#include <string>

// A fresh directory under the system's temporary folder (TMPDIR, else
// /tmp), removed with everything in it when the object goes. Throws
// std::runtime_error when it cannot be made.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "qztest");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string file_text(const std::string& path);  // "" when missing
void write_text(const std::string& path, const std::string& text);
bool file_exists(const std::string& path);
