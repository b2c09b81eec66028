/*
 * Checks release documents and files against the RSA keys built into the updater and reads the
 * signed documents a run fetched. A document's text and its signature are read whole, the
 * signature is verified over the raw bytes by each embedded key until one accepts it, and only
 * then is the text parsed. FileFacts and MatchesReleasedFile compare a file's size and SHA-256
 * with what a manifest lists.
 */
#include "engine/ReleaseTrust_win.h"

#include "engine/Digest_win.h"
#include "engine/FileAccess_win.h"
#include "framework/Paths.h"
#include "release_keys.h"

#include <algorithm>

namespace {

// Lets UniqueHandle destroy an imported CryptoAPI key, with 0 as the empty value.
struct CryptKeyTraits {
    using Handle = HCRYPTKEY;
    static Handle Invalid() { return 0; }
    static void Close(Handle key) { CryptDestroyKey(key); }
};

// Takes the signature by value because it is reversed in place; each key then gets its own copy in
// the original order.
bool VerifiesWith(const ReleaseKey& key, const std::string& data, std::vector<uint8_t> signature)
{
    const HCRYPTPROV provider = CryptoProvider();
    CERT_PUBLIC_KEY_INFO* rawInfo = nullptr;
    DWORD infoSize = 0;
    // The alloc flag has the decoder allocate the key info, which the local-memory handle below
    // releases on every return path.
    if (!provider || !CryptDecodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, key.der, key.size,
                                          CRYPT_DECODE_ALLOC_FLAG, nullptr, &rawInfo, &infoSize))
        return false;
    const UniqueHandle<LocalMemoryTraits<CERT_PUBLIC_KEY_INFO*>> info(rawInfo);
    HCRYPTKEY rawKey = 0;
    if (!CryptImportPublicKeyInfo(provider, X509_ASN_ENCODING, rawInfo, &rawKey))
        return false;
    const UniqueHandle<CryptKeyTraits> publicKey(rawKey);
    HCRYPTHASH rawHash = 0;
    if (!CryptCreateHash(provider, CALG_SHA_256, 0, 0, &rawHash))
        return false;
    const UniqueHandle<CryptHashTraits> hash(rawHash);
    if (!CryptHashData(hash.Get(), reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()), 0))
        return false;
    // CryptoAPI reads the signature's number little-endian, OpenSSL writes it big-endian.
    std::reverse(signature.begin(), signature.end());
    return CryptVerifySignatureW(hash.Get(), signature.data(), static_cast<DWORD>(signature.size()), publicKey.Get(),
                                 nullptr, 0) != FALSE;
}

// The text of the document `name` in `folder` when `signatureName` beside it signs it.
std::optional<std::string> ReadSignedDocument(const std::wstring& folder, const wchar_t* name,
                                              const wchar_t* signatureName)
{
    const std::optional<std::string> text = ReadFileBytes(JoinPath(folder, name));
    const std::optional<std::string> signature = ReadFileBytes(JoinPath(folder, signatureName));
    // The signature is checked over exactly the bytes read, before any parsing, so only signed
    // text reaches the parsers.
    if (!text || !signature || !IsSignedByReleaseKey(*text, std::vector<uint8_t>(signature->begin(), signature->end())))
        return std::nullopt;
    return text;
}

} // namespace

bool HasReleaseKeys()
{
    return !EMBEDDED_RELEASE_KEYS.empty();
}

bool IsSignedByReleaseKey(const std::string& data, const std::vector<uint8_t>& signature)
{
    // Stops at the first key that verifies; with no embedded keys nothing verifies and the answer
    // is false.
    return std::any_of(EMBEDDED_RELEASE_KEYS.begin(), EMBEDDED_RELEASE_KEYS.end(),
                       [&](const ReleaseKey& key) { return VerifiesWith(key, data, signature); });
}

std::optional<ReleaseManifest> ReadSignedManifest(const std::wstring& workDir)
{
    const std::optional<std::string> text = ReadSignedDocument(workDir, MANIFEST_NAME, SIGNATURE_NAME);
    return text ? ParseManifest(*text) : std::nullopt;
}

std::optional<ReleasePointer> ReadSignedPointer(const std::wstring& workDir)
{
    const std::optional<std::string> text = ReadSignedDocument(workDir, POINTER_NAME, POINTER_SIGNATURE_NAME);
    return text ? ParsePointer(*text) : std::nullopt;
}

std::optional<ReleaseSources> ReadSignedSources(const std::wstring& workDir, const std::string& manifestSha256)
{
    const std::optional<std::string> text = ReadSignedDocument(workDir, SOURCES_NAME, SOURCES_SIGNATURE_NAME);
    std::optional<ReleaseSources> sources = text ? ParseSources(*text) : std::nullopt;
    // A correctly signed sources document for some other manifest is refused, tying the sources to
    // the manifest the run accepted.
    if (!sources || sources->manifestSha256 != manifestSha256)
        return std::nullopt;
    return sources;
}

bool MatchesReleasedFile(const std::wstring& path, const ManifestFile& released)
{
    const std::optional<ManifestFile> found = FileFacts(path);
    return found && found->size == released.size && found->sha256 == released.sha256;
}

std::optional<ManifestFile> FileFacts(const std::wstring& path)
{
    HelpReadFile source(path);
    std::wstring digest;
    uint64_t size = 0;
    if (!source.IsOpen() || ComputeSha256(source, digest, size) != ERROR_SUCCESS)
        return std::nullopt;
    // The path is left empty; the wide digest is narrowed one character at a time so it compares
    // directly with the manifest's text digests.
    return ManifestFile{"", size, std::string(digest.begin(), digest.end())};
}
