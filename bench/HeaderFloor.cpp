// keld_header_floor FOLDER: the least a folder listing can cost. Lists the
// folder, sorts the names, and opens each regular file, reads its first 4 KB
// and closes it; prints the number of files read. The baseline of the folder
// scan's benchmark.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: keld_header_floor FOLDER\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        names.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    int count = 0;
    char block[4096];
    for (const std::string& name : names) {
        struct stat info {};
        const std::string path = folder + name;
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        if (::read(fd, block, sizeof block) > 0) {
            ++count;
        }
        ::close(fd);
    }
    std::printf("%d\n", count);
    return 0;
}
