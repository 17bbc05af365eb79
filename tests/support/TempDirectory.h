// A directory of a test's own under /tmp, removed with all in it at the end.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <string>

struct TempDirectory {
    std::string Path;
    TempDirectory() {
        char pattern[] = "/tmp/tarifex-test.XXXXXX";
        Path = mkdtemp(pattern);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    ~TempDirectory() {
        int ignored = std::system(("rm -rf " + Path).c_str());
        (void)ignored;
    }
    // Writes the file, returns its path.
    std::string Write(const std::string& name, const std::string& text) const {
        std::ofstream(Path + "/" + name, std::ios::binary) << text;
        return Path + "/" + name;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(Path + "/" + name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};
