// moraine-cli textures: the textures the texture window offers, from loose files and game archives.
#include "cli/Cli.h"
#include "common/Image.h"
#include "common/Settings.h"

#include <iostream>

namespace moraine::cli {

namespace {

struct Listed {
    const moraine::VfsFile* file;
    int width = 0, height = 0;
};

// The extension test of the texture window: the extension occurs anywhere in the filter text.
bool PassesFilter(const std::string& path, const std::string& filter) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
    return filter.find(moraine::VfsKey(path.substr(dot + 1))) != std::string::npos;
}

int RunTextures(cli::Args& args) {
    const bool json = args.flag("--json");
    auto folder = args.take1("--folder");
    auto mod = cli::TakeModFolder(args);
    if (!args.finish().empty()) throw cli::UsageError("unexpected argument");
    if (!mod) throw cli::UsageError("--mod DIR is required (or set GameBasePath in Moraine.ini)");
    std::error_code ec;
    if (!std::filesystem::is_directory(*mod, ec)) return cli::Fail("work mod folder not found: " + *mod);

    CSettings settings;
    settings.SetExeFolder();
    settings.Load(settings.SettingsPath());
    const std::string filter = moraine::VfsKey(settings.TextureFilterExt);
    const moraine::Vfs vfs = cli::OpenGameFiles(*mod);

    std::vector<std::string> folders;
    if (folder)
        folders.push_back(*folder);
    else
        folders = vfs.Folders("textures");
    std::vector<Listed> listed;
    for (const auto& f : folders) {
        for (const auto* file : vfs.List("textures/" + f, false)) {
            if (!PassesFilter(file->path, filter)) continue;
            std::vector<uint8_t> bytes;
            std::string error;
            Listed item{file};
            const std::string ext = file->path.substr(file->path.rfind('.') + 1);
            // The size sits in the first bytes of every format we read; an image whose header lies
            // further in (a JPEG behind a large thumbnail) gets one longer look, never a read of the
            // whole entry, which an archive can make cost far more than its own size.
            constexpr size_t kHeadBytes = 64 * 1024, kLongHeadBytes = 512 * 1024;
            bool sized = vfs.ReadHead(*file, kHeadBytes, bytes, error) &&
                         moraine::ReadImageSize(bytes, ext, item.width, item.height);
            if (!sized && error.empty() && file->size > kHeadBytes)
                sized = vfs.ReadHead(*file, kLongHeadBytes, bytes, error) &&
                        moraine::ReadImageSize(bytes, ext, item.width, item.height);
            if (!sized && error.empty() && file->size > kLongHeadBytes)
                error = "its size is not in its first " + std::to_string(kLongHeadBytes / 1024) + " KiB";
            if (!sized) {
                // The window leaves such files out; say why here.
                std::cerr << "moraine-cli: " << file->path
                          << " left out: " << (error.empty() ? "not a readable image" : error) << "\n";
                continue;
            }
            listed.push_back(item);
        }
    }
    if (folder && listed.empty()) std::cerr << "moraine-cli: no textures in textures/" << *folder << "\n";

    if (json) std::cout << "[";
    for (size_t i = 0; i < listed.size(); ++i) {
        const Listed& t = listed[i];
        const std::string size = std::to_string(t.width) + "x" + std::to_string(t.height);
        if (json)
            std::cout << (i ? ",\n" : "\n") << "  {\"path\": " << cli::JsonString(t.file->path)
                      << ", \"width\": " << t.width << ", \"height\": " << t.height
                      << ", \"bytes\": " << t.file->size
                      << ", \"from\": " << cli::JsonString(vfs.Origin(*t.file)) << "}";
        else
            std::cout << t.file->path << "  " << size << "  " << vfs.Origin(*t.file) << "\n";
    }
    if (json) std::cout << (listed.empty() ? "]\n" : "\n]\n");
    return 0;
}

const cli::CliRegistrar textures{
    {"textures", "--mod DIR [--folder F] [--json]",
     "list the textures of the work mod and its base game (loose and in .pk3 archives)", RunTextures}};

} // namespace

} // namespace moraine::cli
