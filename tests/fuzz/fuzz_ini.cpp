// The settings file (Moraine.ini): parse, read, change and write back.
#include "common/IniFile.h"
#include "fuzz/FuzzUtil.h"

using namespace moraine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    moraine::IniFile ini;
    ini.Parse(fuzz::Text(data, size));
    ini.Get("general", "GameBasePath");
    ini.Set("general", "Undo", "4");
    moraine::IniFile again;
    again.Parse(ini.Text());
    return 0;
}
