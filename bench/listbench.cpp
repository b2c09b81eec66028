// Times the comparison of an installed and a published file list of n lines.
//   listbench N...   prints "n seconds" per size (best of five)
#include "engine/FileList.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Lists of n files where every third file changed and every tenth is new.
void MakeLists(size_t n, std::string& installed, std::string& published)
{
    for (size_t i = 0; i < n; ++i) {
        const std::string path = "share\\dir" + std::to_string(i % 97) + "\\File" + std::to_string(i) + ".dat";
        if (i % 10 != 0)
            installed += "0123456789abcdef0123456789abcdef\t" + path + "\t4.0\r\n";
        published += "fedcba9876543210fedcba9876543210\t" + path + (i % 3 == 0 ? "\t5.0\r\n" : "\t4.0\r\n");
    }
}

} // namespace

int main(int argc, char** argv)
{
    for (int arg = 1; arg < argc; ++arg) {
        const size_t n = std::strtoul(argv[arg], nullptr, 10);
        std::string installed, published;
        MakeLists(n, installed, published);
        double best = 1e9;
        size_t found = 0;
        for (int run = 0; run < 5; ++run) {
            const auto start = std::chrono::steady_clock::now();
            found = CompareFileLists(installed, published).downloadList.size();
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        std::printf("%zu %.6f %zu\n", n, best, found);
    }
    return 0;
}
