// AES-256-CBC over OpenSSL's EVP interface. EVP applies and checks PKCS#7
// padding itself, which is what CNG's BCRYPT_BLOCK_PADDING does, so the bytes
// match the Windows build; failures are mapped onto the CNG steps.
#include "plat/aes.h"

#include <openssl/evp.h>

#include <memory>

namespace plat {

namespace {

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

int fail(AesFailure& failure, AesStep step, int32_t status) {
  failure.step = step;
  failure.status = status;
  return status == 0 ? kStatusUnsuccessful : status;
}

// The steps both directions share: a context, the parameter checks CNG makes
// while it sets up the key, and the key schedule.
int openCipher(const std::string& key, const std::string& iv, bool encrypt, CipherContext& context,
               AesFailure& failure) {
  context.reset(EVP_CIPHER_CTX_new());
  if (!context) return fail(failure, AesStep::OpenProvider, kStatusNoMemory);
  if (iv.size() < kAesBlockBytes) return fail(failure, AesStep::BlockTooLong, 0);
  if (key.size() != kAesKeyBytes) return fail(failure, AesStep::GenerateKey, kStatusInvalidParameter);
  const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.data());
  const auto* ivBytes = reinterpret_cast<const unsigned char*>(iv.data());
  if (EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, keyBytes, ivBytes, encrypt ? 1 : 0) != 1) {
    return fail(failure, AesStep::GenerateKey, kStatusUnsuccessful);
  }
  return 0;
}

// Runs the whole message through the context; the padding is added or
// checked by the final call.
int transform(EVP_CIPHER_CTX* context, const std::string& input, std::string& output, AesFailure& failure) {
  std::string buffer(input.size() + kAesBlockBytes, '\0');
  auto* out = reinterpret_cast<unsigned char*>(&buffer[0]);
  int written = 0;
  if (EVP_CipherUpdate(context, out, &written, reinterpret_cast<const unsigned char*>(input.data()),
                       static_cast<int>(input.size())) != 1) {
    return fail(failure, AesStep::Transform, kStatusUnsuccessful);
  }
  int last = 0;
  if (EVP_CipherFinal_ex(context, out + written, &last) != 1) {
    // Wine's CNG reports a padding that does not check out this way too.
    return fail(failure, AesStep::Transform, kStatusUnsuccessful);
  }
  buffer.resize(static_cast<size_t>(written) + static_cast<size_t>(last));
  output.swap(buffer);
  return 0;
}

}  // namespace

int aes256CbcEncrypt(const std::string& key, const std::string& iv, const std::string& plain,
                     std::string& cipher, AesFailure& failure) {
  failure = AesFailure{};
  CipherContext context;
  const int status = openCipher(key, iv, true, context, failure);
  if (status != 0) return status;
  return transform(context.get(), plain, cipher, failure);
}

int aes256CbcDecrypt(const std::string& key, const std::string& iv, const std::string& cipher,
                     std::string& plain, AesFailure& failure) {
  failure = AesFailure{};
  CipherContext context;
  const int status = openCipher(key, iv, false, context, failure);
  if (status != 0) return status;
  if (cipher.empty() || cipher.size() % kAesBlockBytes != 0) {
    return fail(failure, AesStep::OutputSize, kStatusInvalidBufferSize);
  }
  return transform(context.get(), cipher, plain, failure);
}

}  // namespace plat
