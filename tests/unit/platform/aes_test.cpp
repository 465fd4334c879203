// The AES service reports the same step and status on both builds.
#include "plat/aes.h"

#include <gtest/gtest.h>

namespace {

// Fixed 32-byte key and 16-byte IV; the AES-256 CBC calls need these lengths, and a 16-byte key or
// an 8-byte IV makes them fail below.
const std::string kKey(32, '\x11');
const std::string kIv(16, '\x22');

TEST(Aes, EmptyMessageIsOneBlockOfPadding) {
  std::string cipher;
  plat::AesFailure failure;
  ASSERT_EQ(plat::aes256CbcEncrypt(kKey, kIv, "", cipher, failure), 0);
  // The padding always adds between 1 and 16 bytes, so an empty message becomes exactly one
  // 16-byte block.
  EXPECT_EQ(cipher.size(), 16u);
  // Prefilled so the check shows decryption replaces the output instead of appending to it.
  std::string plain = "x";
  ASSERT_EQ(plat::aes256CbcDecrypt(kKey, kIv, cipher, plain, failure), 0);
  EXPECT_EQ(plain, "");
}

TEST(Aes, BinaryBytesRoundTrip) {
  std::string message;
  for (int i = 0; i < 256; ++i) message.push_back(static_cast<char>(i));
  std::string cipher;
  std::string plain;
  plat::AesFailure failure;
  ASSERT_EQ(plat::aes256CbcEncrypt(kKey, kIv, message, cipher, failure), 0);
  // A length that is already a multiple of 16 gains a whole block of padding: 256 + 16 = 272.
  EXPECT_EQ(cipher.size(), 272u);
  ASSERT_EQ(plat::aes256CbcDecrypt(kKey, kIv, cipher, plain, failure), 0);
  EXPECT_EQ(plain, message);
}

TEST(Aes, FailuresNameTheirStep) {
  struct Case {
    const char* what;
    std::string key;
    std::string iv;
    std::string cipher;  // decrypted
    plat::AesStep step;
    int32_t status;
  };
  // Each case fails at a different step with its own status; a short IV stops before any system
  // status is set, so its status stays 0.
  const Case cases[] = {
      {"AES-128 key", std::string(16, '\x11'), kIv, std::string(16, '\0'), plat::AesStep::GenerateKey,
       plat::kStatusInvalidParameter},
      {"short IV", kKey, std::string(8, '\x22'), std::string(16, '\0'), plat::AesStep::BlockTooLong, 0},
      {"partial block", kKey, kIv, std::string(17, '\0'), plat::AesStep::OutputSize,
       plat::kStatusInvalidBufferSize},
      {"no block", kKey, kIv, std::string(), plat::AesStep::OutputSize, plat::kStatusInvalidBufferSize},
  };
  for (const Case& c : cases) {
    std::string plain = "untouched";
    plat::AesFailure failure;
    EXPECT_NE(plat::aes256CbcDecrypt(c.key, c.iv, c.cipher, plain, failure), 0) << c.what;
    EXPECT_EQ(failure.step, c.step) << c.what;
    EXPECT_EQ(failure.status, c.status) << c.what;
    // A failed decryption leaves the caller's output string as it was.
    EXPECT_EQ(plain, "untouched") << c.what;
  }
}

TEST(Aes, BadPaddingFailsAtTheTransform) {
  std::string cipher;
  plat::AesFailure failure;
  ASSERT_EQ(plat::aes256CbcEncrypt(kKey, kIv, "secret", cipher, failure), 0);
  // Flipping bits in the last byte garbles the final decrypted block, so with this key, IV and
  // message its padding no longer checks and the failure surfaces at the transform rather than at
  // a size check.
  cipher.back() = static_cast<char>(cipher.back() ^ 0x55);
  std::string plain;
  EXPECT_NE(plat::aes256CbcDecrypt(kKey, kIv, cipher, plain, failure), 0);
  EXPECT_EQ(failure.step, plat::AesStep::Transform);
  EXPECT_EQ(failure.status, plat::kStatusUnsuccessful);
}

}  // namespace
