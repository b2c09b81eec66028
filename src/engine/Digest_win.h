// MD5 digests, as 32 lower-case hexadecimal digits, of files and texts.
#pragma once
#include "framework/UniqueHandle_win.h"

#include <wincrypt.h>

#include <cstdint>
#include <string>

// Owner of a CryptoAPI hash object.
struct CryptHashTraits {
    using Handle = HCRYPTHASH;
    static Handle Invalid() { return 0; }
    static void Close(Handle hash) { CryptDestroyHash(hash); }
};

// A source of bytes for ComputeDigest.
class HelpReadData {
public:
    virtual ~HelpReadData() = default;
    // Supplies up to `count` bytes; true with `read` 0 at the end of the data.
    virtual bool Read(void* buffer, DWORD count, DWORD& read) = 0;

    DWORD m_error = ERROR_SUCCESS; // Windows error number of the last failure
};

// The content of a file, opened for shared sequential reading.
class HelpReadFile : public HelpReadData {
public:
    explicit HelpReadFile(const std::wstring& path);
    // False when the file could not be opened (m_error tells why); then it must not be read.
    bool IsOpen() const { return m_file.IsValid(); }
    bool Read(void* buffer, DWORD count, DWORD& read) override;

private:
    UniqueFile m_file;
};

// The content of a file opened by the caller, read from where its pointer stands.
class HelpReadHandle : public HelpReadData {
public:
    explicit HelpReadHandle(HANDLE file) : m_file(file) {}
    bool Read(void* buffer, DWORD count, DWORD& read) override;

private:
    HANDLE m_file;
};

// The UTF-16LE bytes of a text, without its terminator.
class HelpReadString : public HelpReadData {
public:
    explicit HelpReadString(std::wstring text) : m_text(std::move(text)) {}
    bool Read(void* buffer, DWORD count, DWORD& read) override;

private:
    std::wstring m_text;
    size_t m_position = 0; // in bytes
};

// Returns 0 and sets `digest`, or a Windows error number and leaves `digest` unchanged.
DWORD ComputeDigest(HelpReadData& source, std::wstring& digest);

// The same with SHA-256 (64 digits); `size` tells how many bytes were hashed.
DWORD ComputeSha256(HelpReadData& source, std::wstring& digest, uint64_t& size);

// MD5 and SHA-256 in one read of the source.
DWORD ComputeDigests(HelpReadData& source, std::wstring& md5, std::wstring& sha256, uint64_t& size);

// The provider of the process's digests and signature checks (RSA with AES and
// SHA-2, present from Windows XP SP3 on); 0 when it cannot be had.
HCRYPTPROV CryptoProvider();
