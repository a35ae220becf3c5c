/*
 * Builds a zip archive from entries held in memory and throws if any step fails.
 */
#include "testutil/Pk3Writer.h"

#include <zip.h>

#include <stdexcept>

namespace moraine {

namespace testutil {

void WritePk3(const std::filesystem::path& path, const std::vector<Pk3Entry>& entries) {
    std::filesystem::create_directories(path.parent_path());
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) throw std::runtime_error("cannot create " + path.string());
    for (const auto& e : entries) {
        // The 0 means libzip neither copies nor frees the content, so entries must stay alive
        // until zip_close has written them.
        zip_source_t* source = zip_source_buffer(zip, e.content.data(), e.content.size(), 0);
        const zip_int64_t index = source ? zip_file_add(zip, e.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // The archive owns a source only once it has been added; before that it must be freed
            // here.
            zip_source_free(source);
            zip_discard(zip);
            throw std::runtime_error("cannot add " + e.name);
        }
        zip_set_file_compression(zip, zip_uint64_t(index), e.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    if (zip_close(zip) != 0) {
        // A failed zip_close leaves the archive open.
        zip_discard(zip);
        throw std::runtime_error("cannot write " + path.string());
    }
}

} // namespace testutil

} // namespace moraine
