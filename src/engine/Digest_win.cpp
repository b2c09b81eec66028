/*
 * Computes MD5 and SHA-256 digests as lower-case hexadecimal through CryptoAPI, from a
 * HelpReadData source: a file by path, a file handle, or the bytes of a wide string. Hash reads
 * the source once in 1024-byte chunks and feeds each chunk to every wanted hash, so ComputeDigests
 * gets both values in one pass. One provider, acquired on first use and kept for the process,
 * serves every digest and the callers of CryptoProvider; when it could not be acquired, its error
 * is returned by each later call.
 */
#include "engine/Digest_win.h"

#include <wincrypt.h>

#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

constexpr DWORD DIGEST_CHUNK = 1024;
constexpr DWORD MD5_SIZE = 16;
constexpr DWORD SHA256_SIZE = 32;

struct CryptProviderTraits {
    using Handle = HCRYPTPROV;
    static Handle Invalid() { return 0; }
    static void Close(Handle provider) { CryptReleaseContext(provider, 0); }
};


// A failure must never read as success, even when the platform left no error number.
DWORD FailureCode(DWORD error)
{
    return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}

DWORD LastFailure()
{
    return FailureCode(GetLastError());
}

std::wstring HexDigits(const BYTE* bytes, DWORD count)
{
    static const char DIGITS[] = "0123456789abcdef";
    std::wstring text;
    for (DWORD i = 0; i < count; ++i) {
        // Each byte gives two digits, high half first, e.g. 0xA7 gives "a7".
        text += static_cast<wchar_t>(DIGITS[bytes[i] >> 4]);
        text += static_cast<wchar_t>(DIGITS[bytes[i] & 0x0F]);
    }
    return text;
}

// The provider, acquired once per process: acquiring it reads the registry, which
// costs more than hashing a small file.
struct Provider {
    UniqueHandle<CryptProviderTraits> handle;
    DWORD error = ERROR_SUCCESS;

    Provider()
    {
        HCRYPTPROV raw = 0;
        // CRYPT_VERIFYCONTEXT asks for no key container, which hashing and signature checks do not
        // need.
        if (CryptAcquireContextW(&raw, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
            handle.Reset(raw);
        else
            error = LastFailure();
    }
};

const Provider& SharedProvider()
{
    // Built on the first call; a function-local static is initialised only once, even when threads
    // call at the same time.
    static const Provider provider;
    return provider;
}

} // namespace

HelpReadFile::HelpReadFile(const std::wstring& path)
    : m_file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr))
{
    // The open failure is kept in m_error; callers check IsOpen before reading.
    if (!m_file)
        m_error = GetLastError();
}

bool HelpReadFile::Read(void* buffer, DWORD count, DWORD& read)
{
    read = 0;
    const BOOL succeeded = ReadFile(m_file.Get(), buffer, count, &read, nullptr);
    // m_error takes GetLastError after every read, whether or not it succeeded; Hash reads it only
    // when Read returns false.
    m_error = GetLastError();
    return succeeded != FALSE;
}

bool HelpReadHandle::Read(void* buffer, DWORD count, DWORD& read)
{
    read = 0;
    const BOOL succeeded = ReadFile(m_file, buffer, count, &read, nullptr);
    m_error = GetLastError();
    return succeeded != FALSE;
}

bool HelpReadString::Read(void* buffer, DWORD count, DWORD& read)
{
    read = 0;
    // A null buffer is accepted only with a count of 0.
    if (!buffer && count != 0) {
        m_error = ERROR_NOACCESS;
        return false;
    }
    const size_t size = m_text.size() * sizeof(wchar_t);
    // m_position never passes size, as each piece is at most what remains; at the end remaining is
    // 0 and Read reports 0 bytes, the end of the data.
    const size_t remaining = size - m_position;
    const size_t piece = remaining < count ? remaining : count;
    if (piece > 0)
        std::memcpy(buffer, reinterpret_cast<const BYTE*>(m_text.data()) + m_position, piece);
    m_position += piece;
    read = static_cast<DWORD>(piece);
    m_error = ERROR_SUCCESS;
    return true;
}

namespace {

// One wanted digest: its algorithm, the size of its value, and where its text goes.
struct WantedDigest {
    ALG_ID algorithm;
    DWORD valueSize;
    std::wstring* digest;
};

// Hashes the source once for every wanted digest; sets them and `size` only when all succeed.
DWORD Hash(HelpReadData& source, std::initializer_list<WantedDigest> wanted, uint64_t& size)
{
    const Provider& provider = SharedProvider();
    if (!provider.handle)
        return provider.error;

    std::vector<UniqueHandle<CryptHashTraits>> hashes;
    for (const WantedDigest& digest : wanted) {
        HCRYPTHASH rawHash = 0;
        // A hash that cannot be created ends the call; the hashes made so far are destroyed by
        // their owners.
        if (!CryptCreateHash(provider.handle.Get(), digest.algorithm, 0, 0, &rawHash))
            return LastFailure();
        hashes.emplace_back(rawHash);
    }

    BYTE chunk[DIGEST_CHUNK];
    uint64_t hashed = 0;
    for (;;) {
        DWORD read = 0;
        if (!source.Read(chunk, DIGEST_CHUNK, read))
            return FailureCode(source.m_error);
        // Zero bytes read marks the end of the source; an empty source gives the digest of empty
        // input.
        if (read == 0)
            break;
        for (const UniqueHandle<CryptHashTraits>& hash : hashes) {
            if (!CryptHashData(hash.Get(), chunk, read, 0))
                return LastFailure();
        }
        hashed += read;
    }

    std::vector<std::wstring> texts;
    auto hash = hashes.begin();
    for (const WantedDigest& digest : wanted) {
        // Sized for the larger digest, so an MD5 value fits as well.
        BYTE value[SHA256_SIZE];
        DWORD actualSize = digest.valueSize;
        // A value of another size is a failure too; as it leaves no error number, LastFailure then
        // reports ERROR_GEN_FAILURE.
        if (!CryptGetHashParam((hash++)->Get(), HP_HASHVAL, value, &actualSize, 0) || actualSize != digest.valueSize)
            return LastFailure();
        texts.push_back(HexDigits(value, digest.valueSize));
    }
    // The outputs are written only after every value was read, so a failure leaves all of them
    // unchanged.
    auto text = texts.begin();
    for (const WantedDigest& digest : wanted)
        *digest.digest = *text++;
    size = hashed;
    return ERROR_SUCCESS;
}

} // namespace

DWORD ComputeDigest(HelpReadData& source, std::wstring& digest)
{
    uint64_t size = 0;
    // ComputeDigest discards the byte count.
    return Hash(source, {{CALG_MD5, MD5_SIZE, &digest}}, size);
}

DWORD ComputeSha256(HelpReadData& source, std::wstring& digest, uint64_t& size)
{
    return Hash(source, {{CALG_SHA_256, SHA256_SIZE, &digest}}, size);
}

DWORD ComputeDigests(HelpReadData& source, std::wstring& md5, std::wstring& sha256, uint64_t& size)
{
    return Hash(source, {{CALG_MD5, MD5_SIZE, &md5}, {CALG_SHA_256, SHA256_SIZE, &sha256}}, size);
}

HCRYPTPROV CryptoProvider()
{
    // 0 when acquisition failed, as the handle then stays invalid.
    return SharedProvider().handle.Get();
}
