// scripts/shaderlist.txt: when any such file lies in the game's search path, q3map2 and the engine read
// only the shader scripts it names, so an exported metashader missing from it is silently ignored and
// every terrain shader turns into a missing image.
#pragma once

#include <filesystem>
#include <string>

namespace moraine {

// Makes the scripts folder's shaderlist.txt name scriptName (a file name such as "valley.shader", or the
// name without ".shader"). An existing list keeps its lines and their order and gets the name appended
// when missing; a folder without a list gets one naming every .shader script in it, ours included, so
// that no other script of the work folder is hidden by it. Empty on success, otherwise the message.
std::string UpdateShaderList(const std::filesystem::path& scriptsFolder, const std::string& scriptName);

// The same in two steps, for callers that write several files as one: listPath and text receive the
// list to write, both left empty when the list already names the script (a list that is a link to
// nothing comes back as listPath with no text: writing through it fails with its own message). Empty on
// success, otherwise the message.
std::string PlanShaderList(const std::filesystem::path& scriptsFolder, const std::string& scriptName,
                           std::filesystem::path& listPath, std::string& text);

} // namespace moraine
