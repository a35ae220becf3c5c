/*
 * Walks a map entity by entity, copying out the worldspawn message and one row per terrain group.
 * The reader holds one entity's keys at a time, so values are taken before the next step. A
 * failure or cancel drops the rows gathered so far.
 */
#include "mapio/MapReader.h"
#include "mapio/TerrainImport.h"

#include <new>

namespace moraine {

std::string CMapInfo::InformationText() const {
    return "Filename : " + path.string() + "\r\nmessage : " + message + "\r\n";
}

namespace {

ResultOf<CMapInfo> ReadMapInfoFile(const std::filesystem::path& path, const MapReadProgress& progress) {
    CMapInfo info;
    info.path = path;
    CMapReader editor;
    if (!editor.Open(path)) return Result::Fail(editor.GetError(), path.string());
    if (progress) editor.SetProgress(progress);
    CTextBuffer classname, terrain, value;
    while (editor.NextEntity()) {
        // GetValue empties its buffer first, so a missing key never keeps the previous entity's
        // value.
        editor.GetValue("classname", classname);
        editor.GetValue("terrain", terrain);
        if (classname == "func_group" && terrain == "1") {
            CMapTerrainInfo row;
            // Counts terrain rows only, from 0: other entities between two terrains leave no gap.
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
    // NextEntity also returns false on errors, and a cancel sets the error text too, so it must be
    // tested first.
    if (editor.Cancelled()) return Result::Cancelled(editor.GetError());
    if (!editor.GetError().empty())
        return Result::Fail(editor.GetError(), path.string(), editor.ErrorLine(), editor.ErrorColumn());
    return info;
}

} // namespace

ResultOf<CMapInfo> ReadMapInfo(const std::filesystem::path& path, const MapReadProgress& progress) {
    try {
        return ReadMapInfoFile(path, progress);
    } catch (const std::bad_alloc&) {
        return Result::Fail("Cannot read " + path.string() + ": not enough memory", path.string());
    }
}

} // namespace moraine
