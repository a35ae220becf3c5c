// The metashader: one shader per alphamap palette index and one per pair of indices, generated from
// three user-editable template files whose placeholders are names between two percent signs. The map
// compiler looks these shaders up by the names it derives from the terrain entity's "shader" key.
#pragma once

#include "common/TextBuffer.h"

#include <filesystem>
#include <string>
#include <vector>

namespace moraine {

class CTerrainGrid;

// What the generator needs of one palette texture: its file path and its size in pixels.
struct CMetashaderTexture {
    std::string path; // full file path (any separator)
    unsigned width = 0;
    unsigned height = 0;
};

// The grid values the templates can name, taken once per generation.
struct CMetashaderGridInfo {
    float cellWidthX = 256, cellWidthY = 256;
    float widthX = 3072, widthY = 3072;
    float stepS = 1, stepT = 1;   // texture steps of the face of cell (0, 0)
    int tileU = 256, tileV = 256; // map units per texture repeat
};

CMetashaderGridInfo MetashaderGridInfo(const CTerrainGrid& grid);

// The 19 placeholder values, in the order they are substituted.
struct CMetashaderTokens {
    CTextBuffer metashaderName, i, j;
    CTextBuffer texture0Map, texture0SizeX, texture0SizeY, texture0SGen, texture0TGen, texture0TcMod;
    CTextBuffer textureIMap, textureISizeX, textureISizeY;
    CTextBuffer textureJMap, textureJSizeX, textureJSizeY;
    CTextBuffer meshDivWidthX, meshDivWidthY, meshWidthX, meshWidthY;
};

// "textures/<last folder>/<base name>.<extension>" from a texture file's full path.
std::string TextureShaderPath(const std::string& fullPath);

void FillTokens(CMetashaderTokens& tokens, int i, int j, const std::string& textureFolder,
                const std::string& metashaderName, const CMetashaderGridInfo& grid,
                const CMetashaderTexture* texture0, const CMetashaderTexture* textureI,
                const CMetashaderTexture* textureJ);
void SubstituteTokens(CTextBuffer& text, const CMetashaderTokens& tokens);
// A ';' starts a comment that runs up to and including the next line feed.
void StripComments(CTextBuffer& text);

// The whole metashader from the (comment-stripped) template texts; palette[i] is the texture of index i.
void BuildMetashader(CTextBuffer& out, const std::string& textureFolder, const std::string& metashaderName,
                     const std::vector<CMetashaderTexture>& palette, const CMetashaderGridInfo& grid,
                     const CTextBuffer& noblend, const CTextBuffer& blend, const CTextBuffer& vertexremap);

// File of template `name` with `suffix` ("_noblend", "_blend", "_vertexremap") in the templates folder.
std::filesystem::path TemplateFile(const std::filesystem::path& templatesDir, const std::string& name,
                                   const char* suffix);

// Shader names and the files the compiler reads by them take letters, digits, '_' and '-' only:
// q3map2 splits names at spaces and other bytes differ from one system to the next. Everything else
// becomes '_', one for each letter however many bytes its UTF-8 takes ("Gel\xc3\xa4nde Ost" gives
// "Gel_nde_Ost"); a byte that is not part of well-formed UTF-8 counts as one letter.
std::string ShaderSafeName(const std::string& text);
// Empty when the name is shader-safe (or empty), otherwise the refusal naming what it is.
std::string CheckShaderName(const std::string& what, const std::string& name);

// Loads the three templates of templateName from templatesDir, strips their comments and builds the
// metashader into out. False with "ERROR. Couldn't find:\n\n<path>" (out unchanged) for a missing or
// unreadable template, and with CheckShaderName's message for a folder or name the compiler cannot use.
bool GenerateMetashader(CTextBuffer& out, std::string& error, const std::filesystem::path& templatesDir,
                        const std::string& templateName, const std::string& textureFolder,
                        const std::string& metashaderName, const std::vector<CMetashaderTexture>& palette,
                        const CMetashaderGridInfo& grid);

} // namespace moraine
