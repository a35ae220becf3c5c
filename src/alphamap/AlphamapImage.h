// The alphamap as an 8-bit palette image, one pixel per vertex, and the document operations that change
// palette and alphamap together. Orientation: pixel column x is vertex column x; the top row of the
// picture is the north edge (the last vertex row).
#pragma once

#include <string>

namespace moraine {

class CAlphamapMan;
class CTerrainGrid;

class Image;

// Sets every vertex's index from the palette position of its pixel's colour (pixel (col,row) to vertex
// (col,row), no flip). False, and nothing changed, unless the image is exactly vertsX x vertsY.
bool SetAlphaFromImage(CTerrainGrid& grid, const Image& image);

// Reads an alphamap image into the vertices' indices. False with a message when the file cannot be read
// or its size is not vertsX x vertsY; the grid is then unchanged. True-colour images are reduced to a
// palette first (their exact colours in ascending order when there are at most 256).
bool LoadAlphaFromFile(CTerrainGrid& grid, const std::string& path, std::string& error);
// The same for an image already read and reduced to a palette (Image::Quantize).
bool LoadAlphaFromImage(CTerrainGrid& grid, const Image& image, std::string& error);

// Writes the alphamap image by the name's extension (any case): PCX, PNG or BMP palette images, or a
// grey TGA in the index encoding q3map2 reads (below); any other extension is refused, so that a file
// never holds bytes its name does not promise. Refused, with the vertex named, when an index does not fit
// in a pixel (outside 0..255); a failed write is reported and leaves an existing file as it was.
bool WriteAlphamapImage(const CTerrainGrid& grid, const CAlphamapMan& palette, const std::string& path,
                        std::string& error);

// q3map2 reads a TGA alphamap's red channel as index = red * layers / 256 (integer division, at most
// layers - 1). The grey written for an index is the smallest red that reads back as it.
int TgaAlphamapRed(int index, int layers);
int TgaAlphamapIndex(int red, int layers);
bool IsTgaName(const std::string& path);
// Reads a TGA alphamap with that rule into the vertices' indices; the palette gets `layers` generated,
// distinct colours (a TGA alphamap keeps none). False with a message, nothing changed, when the file
// cannot be read, its size is not vertsX x vertsY or layers is outside 1..256.
bool LoadTgaAlphamap(CTerrainGrid& grid, CAlphamapMan& palette, const std::string& path, int layers,
                     std::string& error);
// The same for an image already read.
bool LoadTgaAlphamapFromImage(CTerrainGrid& grid, CAlphamapMan& palette, const Image& image, int layers,
                              std::string& error);

// Import as File > Import > Alphamap does it: indices, then the palette from the same image (textures
// and selection lost). On failure the message is the import error text and nothing changes.
bool ImportAlphamap(CTerrainGrid& grid, CAlphamapMan& palette, const std::string& path, std::string& error);

// Document operations on the indices.
void RemoveAlphaIndex(CTerrainGrid& grid, int index);
void SwapAlphaIndices(CTerrainGrid& grid, int a, int b);

// Replaces palette and alphamap by n height bands (n in 2..255) of buffer 0; false with the Alphamap
// tab's message for another n. keepTextures leaves each index that is still in the palette with the
// texture it had (band i, lowest first, takes index i's texture).
bool PosterizeAlphamap(CTerrainGrid& grid, CAlphamapMan& palette, int levels, std::string& error,
                       bool keepTextures = false);

// The first vertex whose index lies outside 0..count-1 (col, row), for the export pre-check; false when
// every index selects a palette entry.
bool FindIndexOutsidePalette(const CTerrainGrid& grid, int count, int& col, int& row, int& index);

} // namespace moraine
