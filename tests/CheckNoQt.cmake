# Fails when a core source outside common/Image* includes a Qt header.
file(GLOB_RECURSE files ${SRC}/common/*.h ${SRC}/common/*.cpp ${SRC}/terrain/*.* ${SRC}/modifiers/*.*
     ${SRC}/alphamap/*.* ${SRC}/models/*.* ${SRC}/mapio/*.* ${SRC}/project/*.* ${SRC}/document/*.* ${SRC}/cli/*.*)
foreach(f ${files})
    get_filename_component(name ${f} NAME)
    if(name MATCHES "^Image" OR name MATCHES "^Pcx")
        continue()
    endif()
    file(STRINGS ${f} hits REGEX "#include *<Q")
    if(hits)
        message(FATAL_ERROR "${f} includes Qt: ${hits}")
    endif()
endforeach()
