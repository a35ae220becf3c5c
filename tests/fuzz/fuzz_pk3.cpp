// Game archives (.pk3): indexing and reading every entry.
#include "common/Vfs.h"
#include "fuzz/FuzzUtil.h"

using namespace moraine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path folder = [] {
        std::filesystem::path f = fuzz::ScratchFolder() / "game";
        std::error_code ec;
        std::filesystem::create_directories(f, ec);
        return f;
    }();
    const std::filesystem::path archive = folder / "pak0.pk3";
    if (std::FILE* f = std::fopen(archive.c_str(), "wb")) {
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    moraine::Vfs vfs;
    std::vector<std::string> warnings;
    vfs.AddGameFolder(folder, "work", warnings);
    int read = 0;
    for (const moraine::VfsFile* file : vfs.List("", true)) {
        std::vector<uint8_t> bytes;
        std::string error;
        // A few megabytes per entry is plenty to reach every path of the reader quickly.
        vfs.Read(*file, bytes, error, uint64_t(4) << 20);
        if (++read == 64) break;
    }
    vfs.Folders("");
    return 0;
}
