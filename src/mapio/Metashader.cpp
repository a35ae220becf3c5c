/*
 * Turns a texture palette and a terrain grid's measures into shader script text by filling in
 * three template files. GenerateMetashader drives it: names are checked first, then the templates
 * are loaded and stripped of comments, and BuildMetashader repeats them for the palette indices
 * and pairs. For each block FillTokens computes the values and SubstituteTokens puts them in place
 * of the placeholders. MetashaderGridInfo copies what is needed out of the grid beforehand, so the
 * later steps work without it. Nothing is kept between calls, and failures come back as message
 * text.
 */
#include "mapio/Metashader.h"

#include "common/Vfs.h"

#include "terrain/TerrainGrid.h"

#include <algorithm>

namespace moraine {

namespace {

std::string FormatInt(int value) {
    return std::to_string(value);
}

// Through CTextBuffer::Format, which keeps '.' as the decimal point whatever the user's locale.
std::string FormatScale(float a, float b) {
    CTextBuffer text;
    text.Format("%0.3f %0.3f", static_cast<double>(a), static_cast<double>(b));
    return text.Str();
}

std::string FormatWhole(float value) {
    CTextBuffer text;
    text.Format("%1.0f", static_cast<double>(value));
    return text.Str();
}

void FillTexture(CTextBuffer& map, CTextBuffer& sizeX, CTextBuffer& sizeY,
                 const CMetashaderTexture& texture) {
    map = TextureShaderPath(texture.path).c_str();
    sizeX = std::to_string(texture.width).c_str();
    sizeY = std::to_string(texture.height).c_str();
}

// Reports failure through error and leaves error alone on success, so the caller's empty string
// stays empty.
bool LoadTemplate(CTextBuffer& text, std::string& error, const std::filesystem::path& path) {
    // A template that vanished or cannot be read is reported like a missing one.
    if (!FileExists(path) || !text.LoadFromFile(path)) {
        error = "ERROR. Couldn't find:\n\n" + path.string();
        return false;
    }
    // Comments go before any value is put in, so a ';' inside a texture name is not taken for the
    // start of one.
    StripComments(text);
    return true;
}

} // namespace

CMetashaderGridInfo MetashaderGridInfo(const CTerrainGrid& grid) {
    CMetashaderGridInfo info;
    info.cellWidthX = grid.cellWidthX();
    info.cellWidthY = grid.cellWidthY();
    info.widthX = grid.widthX();
    info.widthY = grid.widthY();
    // Cell (0, 0) exists only in a grid with cells; an empty grid keeps the default steps of 1.
    // The steps of this one face stand for the whole grid.
    if (grid.cellCount() > 0) {
        info.stepS = grid.GetFace(0, 0).stepS;
        info.stepT = grid.GetFace(0, 0).stepT;
    }
    // A zoom that leaves the tile size unwritten gets one repeat per cell rather than garbage.
    info.tileU = static_cast<int>(grid.cellWidthX());
    info.tileV = static_cast<int>(grid.cellWidthY());
    grid.GetTextureTileSize(info.tileU, info.tileV);
    return info;
}

namespace {
// Compares against ASCII ranges, so the locale has no say and bytes from 0x80 up fail whether char
// is signed or not.
bool ShaderSafe(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The length of the well-formed UTF-8 sequence starting at text[i], 0 when the bytes there are not one.
size_t Utf8SequenceLength(const std::string& text, size_t i) {
    // Where char is signed, a byte such as 0xC3 is negative and would miss the ranges below.
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    // 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only start overlong forms, and
    // leads above 0xF4 lie past the last Unicode code point. They all leave length at 0.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    // Must come before the loop, which would otherwise read past the end when the text stops in
    // the middle of a sequence.
    if (length == 0 || i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    return length;
}
} // namespace

// Different names can give the same result: "a b" and "a.b" both become "a_b".
std::string ShaderSafeName(const std::string& text) {
    std::string safe;
    safe.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (ShaderSafe(text[i])) {
            safe += text[i++];
            continue;
        }
        // A letter written in several bytes is still one letter: one '_' for it.
        safe += '_';
        // In "a\xE4" "b" the byte 0xE4 announces three bytes but only two are left, so the length
        // is 0, one byte is skipped and the result is "a_b". Stepping by at least 1 also keeps the
        // loop moving.
        const size_t length = Utf8SequenceLength(text, i);
        i += length == 0 ? 1 : length;
    }
    return safe;
}

// Refuses where ShaderSafeName would replace. The test goes byte by byte, so a letter outside
// ASCII is refused too.
std::string CheckShaderName(const std::string& what, const std::string& name) {
    // An empty name is the export options' own refusal.
    if (std::all_of(name.begin(), name.end(), ShaderSafe)) return {};
    return "The " + what + " \"" + name +
           "\" cannot be used in shader names: use letters, digits, _ and - only";
}

// "C:\base\rock\stone.v2.tga" gives "textures/rock/stone.v2.tga": only the last folder is kept and
// only the last dot splits off the extension. A bare "stone.tga" has no folder and gives
// "textures/stone.tga".
std::string TextureShaderPath(const std::string& fullPath) {
    std::string path = fullPath;
    for (char& c : path)
        if (c == '\\') c = '/';
    size_t slash = path.rfind('/');
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    std::string extension;
    // A dot before nameStart belongs to a folder: in "maps.d/stone" it stands at 4 and the name
    // starts at 7, so there is no extension to cut.
    if (dot != std::string::npos && dot >= nameStart) {
        extension = path.substr(dot + 1);
        path.erase(dot);
    }
    std::string base = path.substr(nameStart);
    std::string folder;
    if (slash != std::string::npos) {
        std::string parent = path.substr(0, slash);
        size_t folderSlash = parent.rfind('/');
        folder = folderSlash == std::string::npos ? parent : parent.substr(folderSlash + 1);
    }
    std::string result = "textures/";
    if (!folder.empty()) result += folder + "/";
    result += base;
    // A name ending in a dot has an empty extension and loses the dot: "stone." becomes "stone".
    if (!extension.empty()) result += "." + extension;
    return result;
}

// A null texture leaves its tokens empty, so its placeholders vanish from the text. The indices
// are written as given, which makes an unused one "-1".
void FillTokens(CMetashaderTokens& tokens, int i, int j, const std::string& textureFolder,
                const std::string& metashaderName, const CMetashaderGridInfo& grid,
                const CMetashaderTexture* texture0, const CMetashaderTexture* textureI,
                const CMetashaderTexture* textureJ) {
    // BuildMetashader passes the same object for every block; without this reset the J texture of
    // one block would show up in the next block that has none.
    tokens = CMetashaderTokens{};
    tokens.metashaderName = (textureFolder + "/" + metashaderName).c_str();
    tokens.i = FormatInt(i).c_str();
    tokens.j = FormatInt(j).c_str();
    // Texture 0 is the base of every block, whatever i and j are.
    if (texture0) {
        FillTexture(tokens.texture0Map, tokens.texture0SizeX, tokens.texture0SizeY, *texture0);
        tokens.texture0SGen = (FormatInt(grid.tileU) + " 0 0").c_str();
        tokens.texture0TGen = ("0 " + FormatInt(grid.tileV)).append(" 0").c_str();
        // Single precision, as the scale has always been computed.
        float s = static_cast<float>(texture0->width) * grid.stepS * 0.125f / grid.cellWidthX;
        float t = static_cast<float>(texture0->height) * grid.stepT * 0.125f / grid.cellWidthY;
        // A texture 512 pixels wide with stepS 1 on cells 256 units wide gives 512 * 1 * 0.125 /
        // 256 = 0.25, written as "0.250".
        tokens.texture0TcMod = FormatScale(s, t).c_str();
    }
    if (textureI) FillTexture(tokens.textureIMap, tokens.textureISizeX, tokens.textureISizeY, *textureI);
    if (textureJ) FillTexture(tokens.textureJMap, tokens.textureJSizeX, tokens.textureJSizeY, *textureJ);
    tokens.meshDivWidthX = FormatWhole(grid.cellWidthX).c_str();
    tokens.meshDivWidthY = FormatWhole(grid.cellWidthY).c_str();
    tokens.meshWidthX = FormatWhole(grid.widthX).c_str();
    tokens.meshWidthY = FormatWhole(grid.widthY).c_str();
}

void SubstituteTokens(CTextBuffer& text, const CMetashaderTokens& t) {
    const std::pair<const char*, const CTextBuffer*> table[] = {
        {"%METASHADER_NAME%", &t.metashaderName},
        {"%I%", &t.i},
        {"%J%", &t.j},
        {"%TEXTURE_0_MAP%", &t.texture0Map},
        {"%TEXTURE_0_SIZEX%", &t.texture0SizeX},
        {"%TEXTURE_0_SIZEY%", &t.texture0SizeY},
        {"%TEXTURE_0_SGEN%", &t.texture0SGen},
        {"%TEXTURE_0_TGEN%", &t.texture0TGen},
        {"%TEXTURE_0_TCMOD%", &t.texture0TcMod},
        {"%TEXTURE_I_MAP%", &t.textureIMap},
        {"%TEXTURE_I_SIZEX%", &t.textureISizeX},
        {"%TEXTURE_I_SIZEY%", &t.textureISizeY},
        {"%TEXTURE_J_MAP%", &t.textureJMap},
        {"%TEXTURE_J_SIZEX%", &t.textureJSizeX},
        {"%TEXTURE_J_SIZEY%", &t.textureJSizeY},
        {"%MESH_DIVWIDTHX%", &t.meshDivWidthX},
        {"%MESH_DIVWIDTHY%", &t.meshDivWidthY},
        {"%MESH_WIDTHX%", &t.meshWidthX},
        {"%MESH_WIDTHY%", &t.meshWidthY},
    };
    // The replacements run in table order on the same text, so a value put in early is searched
    // again for the placeholders that follow it.
    for (const auto& [token, value] : table)
        text.Replace(token, value->GetText());
}

// The line feed goes with the comment, so the next line joins what stood before the ';': "a
// ;note\nb" becomes "a b". A line that starts with ';' disappears whole. Quotes give no
// protection.
void StripComments(CTextBuffer& text) {
    const std::string& in = text.Str();
    std::string out;
    out.reserve(in.size());
    size_t pos = 0;
    while (pos < in.size()) {
        size_t semicolon = in.find(';', pos);
        if (semicolon == std::string::npos) {
            out.append(in, pos, std::string::npos);
            break;
        }
        out.append(in, pos, semicolon - pos);
        size_t lineFeed = in.find('\n', semicolon);
        // A comment on a last line without a line feed runs to the end of the text.
        pos = lineFeed == std::string::npos ? in.size() : lineFeed + 1;
    }
    text = CTextBuffer(std::string_view(out));
}

// A palette of n textures gives n single blocks, n * (n - 1) / 2 pair blocks and one closing
// block: 4 textures make 4 + 6 + 1 = 11.
void BuildMetashader(CTextBuffer& out, const std::string& textureFolder, const std::string& metashaderName,
                     const std::vector<CMetashaderTexture>& palette, const CMetashaderGridInfo& grid,
                     const CTextBuffer& noblend, const CTextBuffer& blend, const CTextBuffer& vertexremap) {
    const int n = static_cast<int>(palette.size());
    const CMetashaderTexture* texture0 = n > 0 ? &palette[0] : nullptr;
    std::string result;
    CMetashaderTokens tokens;
    // Works on a copy because substitution overwrites the placeholders the next block needs. An
    // index of -1 means no texture and must not reach the palette.
    auto emit = [&](const CTextBuffer& pattern, int i, int j, const char* separator) {
        CTextBuffer block = pattern;
        FillTokens(tokens, i, j, textureFolder, metashaderName, grid, texture0,
                   i >= 0 ? &palette[size_t(i)] : nullptr, j >= 0 ? &palette[size_t(j)] : nullptr);
        SubstituteTokens(block, tokens);
        result += block.Str();
        result += separator;
    };
    for (int i = 0; i < n; ++i)
        emit(noblend, i, -1, "\r\n\r\n");
    // Each pair appears once with the lower index first: (0, 1), (0, 2), (1, 2) for three
    // textures. Fewer than two textures give no pairs.
    for (int i = 0; i + 1 < n; ++i)
        for (int j = i + 1; j < n; ++j)
            emit(blend, i, j, "\r\n\r\n");
    // Written even for an empty palette, with its texture placeholders then replaced by nothing.
    emit(vertexremap, -1, -1, "");
    out = CTextBuffer(std::string_view(result));
}

std::filesystem::path TemplateFile(const std::filesystem::path& templatesDir, const std::string& name,
                                   const char* suffix) {
    return templatesDir / (name + suffix + ".shader");
}

bool GenerateMetashader(CTextBuffer& out, std::string& error, const std::filesystem::path& templatesDir,
                        const std::string& templateName, const std::string& textureFolder,
                        const std::string& metashaderName, const std::vector<CMetashaderTexture>& palette,
                        const CMetashaderGridInfo& grid) {
    // The first refusal is the one reported, as each later check runs only while error is empty.
    // No template is opened until all names have passed.
    error = CheckShaderName("texture folder", textureFolder);
    if (error.empty()) error = CheckShaderName("metashader name", metashaderName);
    // A texture's name goes into the script as it is: one that could close the stage or the shader
    // would write text of its own.
    for (const CMetashaderTexture& texture : palette)
        if (error.empty() && !IsWritableGameName(texture.path))
            error =
                "The texture name \"" + texture.path +
                "\" cannot be written into a shader script: it holds a quote, a brace or a control character";
    if (!error.empty()) return false;
    CTextBuffer noblend, blend, vertexremap;
    // The || stops at the first template that fails, so error names that one.
    if (!LoadTemplate(noblend, error, TemplateFile(templatesDir, templateName, "_noblend")) ||
        !LoadTemplate(blend, error, TemplateFile(templatesDir, templateName, "_blend")) ||
        !LoadTemplate(vertexremap, error, TemplateFile(templatesDir, templateName, "_vertexremap")))
        return false;
    BuildMetashader(out, textureFolder, metashaderName, palette, grid, noblend, blend, vertexremap);
    return true;
}

} // namespace moraine
