// Owners of libcurl's handles, and of the library's global set-up.
#pragma once
#include "framework/UniqueHandle_win.h"

#include <curl/curl.h>

struct CurlEasyTraits {
    using Handle = CURL*;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle handle) { curl_easy_cleanup(handle); }
};

struct CurlMultiTraits {
    using Handle = CURLM*;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle handle) { curl_multi_cleanup(handle); }
};

struct CurlListTraits {
    using Handle = curl_slist*;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle list) { curl_slist_free_all(list); }
};

using UniqueCurlEasy = UniqueHandle<CurlEasyTraits>;
using UniqueCurlMulti = UniqueHandle<CurlMultiTraits>;
using UniqueCurlList = UniqueHandle<CurlListTraits>;

// The library's global state, set up before the first handle and kept for the
// process: the set-up is not safe while other threads use the library.
bool CurlIsReady();
