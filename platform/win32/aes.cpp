// AES-256-CBC over CNG. Each call opens its own provider and key, so calls on
// several threads at once share nothing.
#include "plat/aes.h"

#include <windows.h>
#include <bcrypt.h>

#include <vector>

namespace plat {

namespace {

class AlgorithmProvider {
 public:
  AlgorithmProvider() = default;
  AlgorithmProvider(const AlgorithmProvider&) = delete;
  AlgorithmProvider& operator=(const AlgorithmProvider&) = delete;
  ~AlgorithmProvider() {
    if (handle_ != nullptr) BCryptCloseAlgorithmProvider(handle_, 0);
  }
  NTSTATUS open() { return BCryptOpenAlgorithmProvider(&handle_, BCRYPT_AES_ALGORITHM, nullptr, 0); }
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

class SymmetricKey {
 public:
  SymmetricKey() = default;
  SymmetricKey(const SymmetricKey&) = delete;
  SymmetricKey& operator=(const SymmetricKey&) = delete;
  ~SymmetricKey() { destroy(); }
  BCRYPT_KEY_HANDLE* out() { return &handle_; }
  BCRYPT_KEY_HANDLE get() const { return handle_; }
  // The encrypting side checks this: a key that cannot be destroyed leaves
  // key material behind, and the operation then counts as failed.
  NTSTATUS destroy() {
    if (handle_ == nullptr) return 0;
    const NTSTATUS status = BCryptDestroyKey(handle_);
    handle_ = nullptr;
    return status;
  }

 private:
  BCRYPT_KEY_HANDLE handle_ = nullptr;
};

int fail(AesFailure& failure, AesStep step, NTSTATUS status) {
  failure.step = step;
  failure.status = static_cast<int32_t>(status);
  return status == 0 ? kStatusUnsuccessful : static_cast<int>(status);
}

bool succeeded(NTSTATUS status) { return status >= 0; }

// The set-up both directions share. keyObject must outlive key.
int openKey(const std::string& keyBytes, const std::string& iv, AlgorithmProvider& provider,
            std::vector<UCHAR>& keyObject, SymmetricKey& key, std::vector<UCHAR>& ivCopy, AesFailure& failure) {
  NTSTATUS status = provider.open();
  if (!succeeded(status)) return fail(failure, AesStep::OpenProvider, status);

  DWORD objectLength = 0;
  ULONG got = 0;
  status = BCryptGetProperty(provider.get(), BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectLength),
                             sizeof(objectLength), &got, 0);
  if (!succeeded(status)) return fail(failure, AesStep::ObjectLength, status);
  keyObject.assign(objectLength, 0);

  DWORD blockLength = 0;
  status = BCryptGetProperty(provider.get(), BCRYPT_BLOCK_LENGTH, reinterpret_cast<PUCHAR>(&blockLength),
                             sizeof(blockLength), &got, 0);
  if (!succeeded(status)) return fail(failure, AesStep::BlockLength, status);
  if (blockLength > kAesBlockBytes || blockLength > iv.size()) return fail(failure, AesStep::BlockTooLong, 0);
  ivCopy.assign(iv.begin(), iv.begin() + blockLength);

  status = BCryptSetProperty(provider.get(), BCRYPT_CHAINING_MODE,
                             reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_CBC)),
                             sizeof(BCRYPT_CHAIN_MODE_CBC), 0);
  if (!succeeded(status)) return fail(failure, AesStep::ChainingMode, status);

  // CNG would take a 16- or 24-byte key as AES-128 or AES-192; only 256 is ours.
  if (keyBytes.size() != kAesKeyBytes) return fail(failure, AesStep::GenerateKey, kStatusInvalidParameter);
  std::vector<UCHAR> secret(keyBytes.begin(), keyBytes.end());
  status = BCryptGenerateSymmetricKey(provider.get(), key.out(), keyObject.data(), objectLength, secret.data(),
                                      static_cast<ULONG>(secret.size()), 0);
  SecureZeroMemory(secret.data(), secret.size());
  if (!succeeded(status)) return fail(failure, AesStep::GenerateKey, status);
  return 0;
}

using CryptCall = NTSTATUS(WINAPI*)(BCRYPT_KEY_HANDLE, PUCHAR, ULONG, VOID*, PUCHAR, ULONG, PUCHAR, ULONG, ULONG*,
                                    ULONG);

// One message through BCryptEncrypt or BCryptDecrypt: first the size, then the
// data. CNG updates the IV buffer as it chains, so each call gets a fresh copy.
int transform(CryptCall call, const SymmetricKey& key, const std::vector<UCHAR>& iv, const std::string& input,
              std::string& output, AesFailure& failure) {
  std::vector<UCHAR> in(input.begin(), input.end());
  std::vector<UCHAR> ivWork(iv);
  ULONG size = 0;
  NTSTATUS status = call(key.get(), in.data(), static_cast<ULONG>(in.size()), nullptr, ivWork.data(),
                         static_cast<ULONG>(ivWork.size()), nullptr, 0, &size, BCRYPT_BLOCK_PADDING);
  if (!succeeded(status)) return fail(failure, AesStep::OutputSize, status);

  std::vector<UCHAR> out(size == 0 ? 1 : size);
  ivWork = iv;
  ULONG written = 0;
  status = call(key.get(), in.data(), static_cast<ULONG>(in.size()), nullptr, ivWork.data(),
                static_cast<ULONG>(ivWork.size()), out.data(), size, &written, BCRYPT_BLOCK_PADDING);
  if (!succeeded(status)) return fail(failure, AesStep::Transform, status);
  output.assign(out.begin(), out.begin() + written);
  return 0;
}

}  // namespace

int aes256CbcEncrypt(const std::string& key, const std::string& iv, const std::string& plain,
                     std::string& cipher, AesFailure& failure) {
  failure = AesFailure{};
  AlgorithmProvider provider;
  std::vector<UCHAR> keyObject;
  SymmetricKey keyHandle;
  std::vector<UCHAR> ivCopy;
  int result = openKey(key, iv, provider, keyObject, keyHandle, ivCopy, failure);
  if (result != 0) return result;
  std::string out;
  result = transform(BCryptEncrypt, keyHandle, ivCopy, plain, out, failure);
  if (result != 0) return result;
  const NTSTATUS status = keyHandle.destroy();
  if (!succeeded(status)) return fail(failure, AesStep::DestroyKey, status);
  cipher.swap(out);
  return 0;
}

int aes256CbcDecrypt(const std::string& key, const std::string& iv, const std::string& cipher,
                     std::string& plain, AesFailure& failure) {
  failure = AesFailure{};
  AlgorithmProvider provider;
  std::vector<UCHAR> keyObject;
  SymmetricKey keyHandle;
  std::vector<UCHAR> ivCopy;
  const int result = openKey(key, iv, provider, keyObject, keyHandle, ivCopy, failure);
  if (result != 0) return result;
  // CNG refuses a partial block with this status; saying so here keeps the
  // answer the same whatever the provider's version does with an empty input.
  if (cipher.empty() || cipher.size() % kAesBlockBytes != 0) {
    return fail(failure, AesStep::OutputSize, kStatusInvalidBufferSize);
  }
  return transform(BCryptDecrypt, keyHandle, ivCopy, cipher, plain, failure);
}

}  // namespace plat
