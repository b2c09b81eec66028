# mbedTLS, the TLS library of the Windows programs' libcurl: the targets
# `mbedtls`, `mbedx509` and `mbedcrypto`, static libraries built once per build
# tree from Debian's source package by mbedTLS's own CMake files.
if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/DebianSource.cmake)
    include(ExternalProject)
    debian_source(mbedtls MBEDTLS_SOURCE)

    # A folder per Debian version: a new version is configured afresh.
    get_filename_component(MBEDTLS_VERSIONED_NAME ${MBEDTLS_SOURCE} NAME)
    set(MBEDTLS_BUILD ${CMAKE_BINARY_DIR}/third_party/${MBEDTLS_VERSIONED_NAME})
    # mbedTLS's headers need no configuring (its settings are include/mbedtls/config.h
    # as released): the source package's serve.
    set(MBEDTLS_INCLUDE_DIR ${MBEDTLS_SOURCE}/include)
    set(MBEDTLS_LIBRARY ${MBEDTLS_BUILD}/library/libmbedtls.a)
    set(MBEDX509_LIBRARY ${MBEDTLS_BUILD}/library/libmbedx509.a)
    set(MBEDCRYPTO_LIBRARY ${MBEDTLS_BUILD}/library/libmbedcrypto.a)
    ExternalProject_Add(mbedtls_build
        SOURCE_DIR ${MBEDTLS_SOURCE}
        BINARY_DIR ${MBEDTLS_BUILD}
        PREFIX ${CMAKE_BINARY_DIR}/third_party/mbedtls-steps
        CMAKE_ARGS
            -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
            -DCMAKE_BUILD_TYPE=Release
            # Windows XP's API: its entropy comes from CryptGenRandom (advapi32.dll).
            -DCMAKE_C_FLAGS=-D_WIN32_WINNT=0x0501
            -DUSE_STATIC_MBEDTLS_LIBRARY=ON -DUSE_SHARED_MBEDTLS_LIBRARY=OFF
            -DENABLE_TESTING=OFF -DENABLE_PROGRAMS=OFF
            # Another compiler's new warnings must not stop a released source.
            -DMBEDTLS_FATAL_WARNINGS=OFF
        INSTALL_COMMAND ""
        BUILD_BYPRODUCTS ${MBEDTLS_LIBRARY} ${MBEDX509_LIBRARY} ${MBEDCRYPTO_LIBRARY}
        LOG_CONFIGURE ON LOG_BUILD ON LOG_OUTPUT_ON_FAILURE ON)

    # Each library needs the next: TLS, then certificates, then cryptography.
    foreach(library mbedcrypto mbedx509 mbedtls)
        string(TOUPPER ${library} upper)
        add_library(${library} STATIC IMPORTED)
        add_dependencies(${library} mbedtls_build)
        set_target_properties(${library} PROPERTIES IMPORTED_LOCATION ${${upper}_LIBRARY})
        target_include_directories(${library} SYSTEM INTERFACE ${MBEDTLS_INCLUDE_DIR})
    endforeach()
    # Windows XP's C runtime lacks vsnprintf_s, which mbedTLS calls on Windows.
    add_library(vsnprintf_s_xp STATIC ${CMAKE_CURRENT_LIST_DIR}/vsnprintf_s_xp.c)
    target_compile_options(vsnprintf_s_xp PRIVATE -O2 -Wall -Wextra)
    # Sockets for its network layer, CryptoAPI for its entropy.
    target_link_libraries(mbedtls INTERFACE mbedx509 ws2_32)
    target_link_libraries(mbedx509 INTERFACE mbedcrypto)
    target_link_libraries(mbedcrypto INTERFACE vsnprintf_s_xp advapi32)
endif()
