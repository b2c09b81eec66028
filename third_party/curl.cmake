# libcurl: the target `curl` for the Windows programs, a static library built
# once per build tree from Debian's source package by curl's own CMake files.
if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/DebianSource.cmake)
    include(ExternalProject)
    debian_source(curl CURL_SOURCE)

    # TLS by mbedTLS (mbedtls.cmake), not Schannel: Schannel under Wine accepts
    # any certificate. No CA bundle or folder of the build machine is compiled
    # in: the programs pass their trusted roots themselves.
    set(CURL_TLS_OPTIONS
        -DCURL_ENABLE_SSL=ON -DCURL_USE_MBEDTLS=ON -DCURL_USE_SCHANNEL=OFF -DCURL_USE_OPENSSL=OFF
        -DMBEDTLS_INCLUDE_DIRS=${MBEDTLS_INCLUDE_DIR}
        -DMBEDTLS_LIBRARY=${MBEDTLS_LIBRARY}
        -DMBEDX509_LIBRARY=${MBEDX509_LIBRARY}
        -DMBEDCRYPTO_LIBRARY=${MBEDCRYPTO_LIBRARY}
        -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none)

    # A folder per Debian version: a new version is configured afresh.
    get_filename_component(CURL_VERSIONED_NAME ${CURL_SOURCE} NAME)
    set(CURL_BUILD ${CMAKE_BINARY_DIR}/third_party/${CURL_VERSIONED_NAME})
    set(CURL_LIBRARY ${CURL_BUILD}/lib/libcurl.a)
    ExternalProject_Add(curl_build
        DEPENDS mbedtls_build
        SOURCE_DIR ${CURL_SOURCE}
        BINARY_DIR ${CURL_BUILD}
        PREFIX ${CMAKE_BINARY_DIR}/third_party/curl-steps
        CMAKE_ARGS
            -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
            -DCMAKE_BUILD_TYPE=Release
            # _WIN32_WINNT=0x0501 for curl's sources and checks: Windows XP's API,
            # so random numbers come from CryptGenRandom, not from bcrypt.dll (XP lacks it).
            -DCURL_TARGET_WINDOWS_VERSION=0x0501
            -DBUILD_SHARED_LIBS=OFF
            -DBUILD_CURL_EXE=OFF
            -DBUILD_TESTING=OFF
            -DENABLE_MANUAL=OFF
            # Name resolution on a thread of its own; on Windows curl's CMake
            # always takes Windows threads for it, never winpthreads.
            -DENABLE_THREADED_RESOLVER=ON
            -DENABLE_UNIX_SOCKETS=OFF
            ${CURL_TLS_OPTIONS}
            -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF
            -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF
            # Every protocol but HTTP(S) and FTP(S).
            -DCURL_DISABLE_DICT=ON -DCURL_DISABLE_FILE=ON -DCURL_DISABLE_GOPHER=ON -DCURL_DISABLE_IMAP=ON
            -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DCURL_DISABLE_MQTT=ON -DCURL_DISABLE_POP3=ON
            -DCURL_DISABLE_RTSP=ON -DCURL_DISABLE_SMB=ON -DCURL_DISABLE_SMTP=ON -DCURL_DISABLE_TELNET=ON
            -DCURL_DISABLE_TFTP=ON
        INSTALL_COMMAND ""
        BUILD_BYPRODUCTS ${CURL_LIBRARY}
        LOG_CONFIGURE ON LOG_BUILD ON LOG_OUTPUT_ON_FAILURE ON)

    add_library(curl STATIC IMPORTED)
    add_dependencies(curl curl_build)
    set_target_properties(curl PROPERTIES IMPORTED_LOCATION ${CURL_LIBRARY})
    # curl's public headers need no configuring: the source package's serve.
    target_include_directories(curl SYSTEM INTERFACE ${CURL_SOURCE}/include)
    target_compile_definitions(curl INTERFACE CURL_STATICLIB)
    # TLS, sockets, and CryptoAPI for random numbers and NTLM.
    target_link_libraries(curl INTERFACE mbedtls ws2_32 advapi32)
endif()
