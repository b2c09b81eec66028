# zstd's decoder: the target `zstd` for every build. Windows programs build it
# from Debian's source package; host builds link Debian's libzstd-dev, the same
# library built by Debian.
if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/DebianSource.cmake)
    debian_source(libzstd ZSTD_SOURCE)
    set(ZSTD_LIB ${ZSTD_SOURCE}/lib)
    add_library(zstd STATIC
        ${ZSTD_LIB}/common/debug.c
        ${ZSTD_LIB}/common/entropy_common.c
        ${ZSTD_LIB}/common/error_private.c
        ${ZSTD_LIB}/common/fse_decompress.c
        ${ZSTD_LIB}/common/xxhash.c
        ${ZSTD_LIB}/common/zstd_common.c
        ${ZSTD_LIB}/decompress/huf_decompress.c
        ${ZSTD_LIB}/decompress/zstd_ddict.c
        ${ZSTD_LIB}/decompress/zstd_decompress.c
        ${ZSTD_LIB}/decompress/zstd_decompress_block.c
    )
    # The decoder only, in C, without the x86-64 assembly or the legacy formats.
    target_compile_definitions(zstd PRIVATE ZSTD_DISABLE_ASM ZSTD_LEGACY_SUPPORT=0)
    target_compile_options(zstd PRIVATE -O2 -w)
    target_include_directories(zstd SYSTEM PUBLIC ${ZSTD_LIB})
else()
    find_path(ZSTD_INCLUDE_DIR zstd.h REQUIRED)
    find_library(ZSTD_LIBRARY zstd REQUIRED)
    add_library(zstd INTERFACE)
    target_include_directories(zstd SYSTEM INTERFACE ${ZSTD_INCLUDE_DIR})
    target_link_libraries(zstd INTERFACE ${ZSTD_LIBRARY})
endif()
