# Libraries built from Debian's own source packages: fetched and checked once
# into build/debian-sources (see fetch-debian-source.sh), shared by every build tree.
set(DEBIAN_SOURCE_CACHE ${CMAKE_SOURCE_DIR}/build/debian-sources)

# Sets `out_var` to the unpacked source folder of the Debian package `name`.
function(debian_source name out_var)
    file(MAKE_DIRECTORY ${DEBIAN_SOURCE_CACHE})
    execute_process(
        COMMAND ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/fetch-debian-source.sh ${name} ${DEBIAN_SOURCE_CACHE}
        OUTPUT_VARIABLE folder OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "The Debian source package ${name} could not be fetched and checked")
    endif()
    set(${out_var} ${folder} PARENT_SCOPE)
endfunction()
