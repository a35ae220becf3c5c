# Installs the build into a scratch prefix and checks what a desktop finds there: the programs, their
# data, the launcher entry, the .mrn file type, the icons and the software-centre record.
# Run with -DBUILD=<build tree> -DPREFIX=<scratch folder>.
cmake_minimum_required(VERSION 3.25)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${ARGN} failed (${rc}):\n${out}")
    endif()
    set(out "${out}" PARENT_SCOPE)
endfunction()

foreach(tool desktop-file-validate appstreamcli xmllint update-mime-database)
    find_program(${tool}_exe ${tool})
    if(NOT ${tool}_exe)
        message(FATAL_ERROR "${tool} is missing: run scripts/install-deps.sh")
    endif()
endforeach()

file(REMOVE_RECURSE "${PREFIX}")
run(${CMAKE_COMMAND} --install "${BUILD}" --prefix "${PREFIX}")

set(id org.moraine.Moraine)
set(desktop "${PREFIX}/share/applications/${id}.desktop")
set(metainfo "${PREFIX}/share/metainfo/${id}.metainfo.xml")
set(mime "${PREFIX}/share/mime/packages/moraine.xml")
foreach(f bin/moraine bin/moraine-cli share/moraine/modifiers share/moraine/templates/templatelist.txt share/moraine/entities/classes.txt
          share/icons/hicolor/scalable/apps/moraine.svg
          share/icons/hicolor/scalable/mimetypes/application-x-moraine-project.svg)
    if(NOT EXISTS "${PREFIX}/${f}")
        message(FATAL_ERROR "not installed: ${f}")
    endif()
endforeach()

run(${desktop-file-validate_exe} "${desktop}")
run(${appstreamcli_exe} validate --no-net "${metainfo}")
run(${xmllint_exe} --noout "${mime}" "${metainfo}")

# The launcher, the file type and the icons must name each other.
file(READ "${desktop}" entry)
foreach(line "Exec=moraine %f" "Icon=moraine" "MimeType=application/x-moraine-project;")
    string(FIND "${entry}" "${line}" at)
    if(at LESS 0)
        message(FATAL_ERROR "${desktop} lacks \"${line}\"")
    endif()
endforeach()

# The shared-mime-info compiler accepts the entry and maps *.mrn to our type.
run(${update-mime-database_exe} "${PREFIX}/share/mime")
file(READ "${PREFIX}/share/mime/globs2" globs)
string(FIND "${globs}" "application/x-moraine-project:*.mrn" at)
if(at LESS 0)
    message(FATAL_ERROR "update-mime-database did not register *.mrn:\n${globs}")
endif()

# The installed command-line tool finds the modifier library in share/moraine on its own.
run("${PREFIX}/bin/moraine-cli" modifiers)
if(out STREQUAL "")
    message(FATAL_ERROR "moraine-cli modifiers listed nothing from ${PREFIX}/share/moraine")
endif()
file(REMOVE_RECURSE "${PREFIX}")
