// A bare libcurl loop, the reference for the update's fetches: how fast a
// Windows program fetches many files with libcurl and nothing else. Prints the
// seconds it took.
//
//   curlloop BASE-URL LIST FOLDER [PARALLEL]
//
// Fetches BASE-URL/NAME for every NAME of the file LIST (one "/"-separated
// name a line) into FOLDER\INDEX, PARALLEL transfers at a time (4 by default),
// with libcurl's multi interface, which reuses its connections from one file
// to the next. It waits in curl_multi_wait: under Wine, curl_multi_poll is not
// woken by socket activity and would sleep its whole timeout every time.
#include <curl/curl.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int DEFAULT_PARALLEL = 4;
// The longest wait when no socket is ready: libcurl's own timers come due within it.
constexpr int WAIT_MILLISECONDS = 10;

struct MultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct EasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct FileClose {
    void operator()(FILE* file) const { std::fclose(file); }
};
using UniqueMulti = std::unique_ptr<CURLM, MultiCleanup>;
using UniqueEasy = std::unique_ptr<CURL, EasyCleanup>;
using UniqueFile = std::unique_ptr<FILE, FileClose>;

struct Fetch {
    std::string url;
    std::wstring local;
};

// One transfer at a time: its easy handle is reused from fetch to fetch.
struct Slot {
    UniqueEasy easy;
    UniqueFile file;
    const Fetch* fetch = nullptr;
};

std::string Utf8(const std::wstring& text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

std::optional<std::string> ReadAll(const std::wstring& path)
{
    const UniqueFile file(_wfopen(path.c_str(), L"rb"));
    if (!file)
        return std::nullopt;
    std::string text;
    char piece[4096];
    for (size_t read; (read = std::fread(piece, 1, sizeof piece, file.get())) > 0;)
        text.append(piece, read);
    return text;
}

// The fetches of the list: every non-empty line a name, its file FOLDER\INDEX.
std::vector<Fetch> ReadFetches(const std::string& list, const std::string& base, const std::wstring& folder)
{
    std::vector<Fetch> fetches;
    for (size_t start = 0; start < list.size();) {
        const size_t end = std::min(list.find('\n', start), list.size());
        std::string name = list.substr(start, end - start);
        start = end + 1;
        if (!name.empty() && name.back() == '\r')
            name.pop_back();
        if (!name.empty())
            fetches.push_back({base + "/" + name, folder + L"\\" + std::to_wstring(fetches.size())});
    }
    return fetches;
}

size_t WriteToFile(char* data, size_t size, size_t count, void* file)
{
    return std::fwrite(data, 1, size * count, static_cast<FILE*>(file));
}

bool Start(CURLM* multi, Slot& slot, const Fetch& fetch)
{
    slot.file.reset(_wfopen(fetch.local.c_str(), L"wb"));
    if (!slot.file) {
        std::fprintf(stderr, "curlloop: cannot write %ls\n", fetch.local.c_str());
        return false;
    }
    slot.fetch = &fetch;
    curl_easy_setopt(slot.easy.get(), CURLOPT_URL, fetch.url.c_str());
    curl_easy_setopt(slot.easy.get(), CURLOPT_WRITEDATA, static_cast<void*>(slot.file.get()));
    return curl_multi_add_handle(multi, slot.easy.get()) == CURLM_OK;
}

// Ends the slot's fetch, which libcurl ended with `result`; false if it failed.
bool Finish(CURLM* multi, Slot& slot, CURLcode result)
{
    curl_multi_remove_handle(multi, slot.easy.get());
    const bool written = std::fclose(slot.file.release()) == 0;
    if (result != CURLE_OK)
        std::fprintf(stderr, "curlloop: %s: %s\n", slot.fetch->url.c_str(), curl_easy_strerror(result));
    return result == CURLE_OK && written;
}

std::vector<Slot> MakeSlots(size_t count)
{
    std::vector<Slot> slots(count);
    for (Slot& slot : slots) {
        slot.easy.reset(curl_easy_init());
        curl_easy_setopt(slot.easy.get(), CURLOPT_WRITEFUNCTION, WriteToFile);
        curl_easy_setopt(slot.easy.get(), CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(slot.easy.get(), CURLOPT_PRIVATE, static_cast<void*>(&slot));
    }
    return slots;
}

bool FetchAll(const std::vector<Fetch>& fetches, size_t parallel)
{
    const UniqueMulti multi(curl_multi_init());
    std::vector<Slot> slots = MakeSlots(std::min(parallel, fetches.size()));
    size_t next = 0;
    size_t active = 0;
    for (Slot& slot : slots) {
        if (!Start(multi.get(), slot, fetches[next++]))
            return false;
        ++active;
    }
    while (active > 0) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
            return false;
        int queued = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            Slot* slot = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &slot);
            if (!Finish(multi.get(), *slot, message->data.result))  // the message ends with the fetch
                return false;
            --active;
            if (next < fetches.size()) {
                if (!Start(multi.get(), *slot, fetches[next++]))
                    return false;
                ++active;
            }
        }
        if (active > 0 && curl_multi_wait(multi.get(), nullptr, 0, WAIT_MILLISECONDS, nullptr) != CURLM_OK)
            return false;
    }
    return true;
}

double Seconds(const LARGE_INTEGER& start, const LARGE_INTEGER& end)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4) {
        std::fputs("usage: curlloop BASE-URL LIST FOLDER [PARALLEL]\n", stderr);
        return 2;
    }
    const int parallel = argc > 4 ? _wtoi(argv[4]) : DEFAULT_PARALLEL;
    const std::optional<std::string> list = ReadAll(argv[2]);
    if (!list || parallel < 1) {
        std::fputs(list ? "curlloop: PARALLEL must be at least 1\n" : "curlloop: cannot read the list\n", stderr);
        return 2;
    }
    const std::vector<Fetch> fetches = ReadFetches(*list, Utf8(argv[1]), argv[3]);
    curl_global_init(CURL_GLOBAL_ALL);
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    const bool fetched = FetchAll(fetches, static_cast<size_t>(parallel));
    QueryPerformanceCounter(&end);
    curl_global_cleanup();
    std::printf("%.3f\n", Seconds(start, end));
    return fetched ? 0 : 1;
}
