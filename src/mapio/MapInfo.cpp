#include "mapio/MapReader.h"
#include "mapio/TerrainImport.h"

#include <new>

namespace moraine {

std::string CMapInfo::InformationText() const {
    return "Filename : " + path.string() + "\r\nmessage : " + message + "\r\n";
}

namespace {

bool ReadMapInfoFile(const std::filesystem::path& path, CMapInfo& info, std::string& error,
                     const MapReadProgress& progress, bool* cancelled) {
    info = CMapInfo();
    info.path = path;
    if (cancelled) *cancelled = false;
    CMapReader editor;
    if (!editor.Open(path)) {
        error = editor.GetError();
        return false;
    }
    if (progress) editor.SetProgress(progress);
    CTextBuffer classname, terrain, value;
    while (editor.NextEntity()) {
        editor.GetValue("classname", classname);
        editor.GetValue("terrain", terrain);
        if (classname == "func_group" && terrain == "1") {
            CMapTerrainInfo row;
            row.number = static_cast<int>(info.terrains.size());
            editor.GetValue("layers", value);
            row.layers = value.Str();
            editor.GetValue("shader", value);
            row.shader = value.Str();
            editor.GetValue("alphamap", value);
            row.alphamap = value.Str();
            info.terrains.push_back(std::move(row));
        } else if (classname == "worldspawn") {
            editor.GetValue("message", value);
            info.message = value.Str();
        }
    }
    if (!editor.GetError().empty()) {
        error = editor.GetError();
        if (cancelled) *cancelled = editor.Cancelled();
        return false;
    }
    return true;
}

} // namespace

bool ReadMapInfo(const std::filesystem::path& path, CMapInfo& info, std::string& error,
                 const MapReadProgress& progress, bool* cancelled) {
    try {
        return ReadMapInfoFile(path, info, error, progress, cancelled);
    } catch (const std::bad_alloc&) {
        info = CMapInfo();
        error = "Cannot read " + path.string() + ": not enough memory";
        return false;
    }
}

} // namespace moraine
