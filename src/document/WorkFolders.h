// Checks of a work mod folder (the game folder textures, models, scripts and maps are read from and
// written to): its sub-folders, made on request, and whether the user picked the game's root instead.
#pragma once

#include "common/Result.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace moraine {

// The sub-folders maps, scripts and textures of folder that do not exist, in that order.
std::vector<std::filesystem::path> MissingWorkFolders(const std::filesystem::path& folder);

// "The following folders don't exist and need to be created : ..." for the missing folders.
std::string MissingWorkFoldersQuestion(const std::vector<std::filesystem::path>& missing);

// Nothing for an empty folder or one with every sub-folder. Otherwise askCreate gets the question and
// returns true to have the missing folders made. The result fails, naming every folder that could not
// be made; its note tells how to fill a textures folder that was made.
Result CheckWorkFolders(const std::filesystem::path& folder,
                        const std::function<bool(const std::string& question)>& askCreate);

// True when the folder holds the game's engine (quake3.exe, or a Linux engine binary such as
// ioquake3.x86_64 or quake3), so it is the game's root rather than a mod folder like baseq3.
bool IsQuake3Root(const std::filesystem::path& folder);

// The question asked when the chosen work folder looks like the game's root.
std::string Quake3RootQuestion(const std::string& folder);

} // namespace moraine
