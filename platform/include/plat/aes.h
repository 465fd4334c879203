#pragma once
// AES-256 in CBC mode with PKCS#7 padding, one whole message per call.
// Windows: CNG ("AES" provider, ChainingModeCBC, BCryptGenerateSymmetricKey,
// BCryptEncrypt/BCryptDecrypt with BCRYPT_BLOCK_PADDING).
// POSIX: OpenSSL EVP_aes_256_cbc, which gives the same bytes; its failures are
// reported as the CNG step and status they correspond to, so callers log the
// same lines on both builds.
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

constexpr size_t kAesKeyBytes = 32;
constexpr size_t kAesBlockBytes = 16;

// NTSTATUS values (as signed 32-bit numbers) that both builds report.
constexpr int32_t kStatusUnsuccessful = static_cast<int32_t>(0xC0000001u);
constexpr int32_t kStatusInvalidParameter = static_cast<int32_t>(0xC000000Du);
constexpr int32_t kStatusNoMemory = static_cast<int32_t>(0xC0000017u);
constexpr int32_t kStatusInvalidBufferSize = static_cast<int32_t>(0xC0000206u);

// The step of the CNG sequence that failed, in the order the sequence runs.
enum class AesStep {
  None,
  OpenProvider,   // BCryptOpenAlgorithmProvider
  ObjectLength,   // BCryptGetProperty "ObjectLength"
  BlockLength,    // BCryptGetProperty "BlockLength"
  BlockTooLong,   // the block is longer than the IV given (no status)
  ChainingMode,   // BCryptSetProperty "ChainingMode"
  GenerateKey,    // BCryptGenerateSymmetricKey (also: a key that is not 32 bytes)
  OutputSize,     // first BCryptEncrypt/BCryptDecrypt call, for the output size
  Transform,      // second call, the data itself (a padding that does not check out)
  DestroyKey,     // BCryptDestroyKey
};

struct AesFailure {
  AesStep step = AesStep::None;
  int32_t status = 0;  // the failed call's NTSTATUS; 0 for BlockTooLong
};

// key: 32 bytes; iv: 16 bytes (its first block is used). The ciphertext is
// 16 to len+16 bytes, always a multiple of 16. Return 0, or the failed step's
// status (kStatusUnsuccessful where the step has none); failure says which.
int aes256CbcEncrypt(const std::string& key, const std::string& iv, const std::string& plain,
                     std::string& cipher, AesFailure& failure);
// Checks and removes the padding. A ciphertext that is not a whole number of
// blocks fails at OutputSize with kStatusInvalidBufferSize.
int aes256CbcDecrypt(const std::string& key, const std::string& iv, const std::string& cipher,
                     std::string& plain, AesFailure& failure);

}  // namespace plat
