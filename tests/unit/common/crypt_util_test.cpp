// The password cipher against answers of the openssl tool:
//   printf '%s' PASSWORD | openssl enc -aes-256-cbc -K <kKeyHex> -iv <kIvHex> | xxd -p
#include "common/crypt_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/run_log_capture.h"
#include "support/scratch_dir.h"

namespace {

// Hex text for the test key (64 characters, 32 bytes) and IV (32 characters, 16 bytes).
// kOtherKeyHex is a second valid key of the same length, used to decrypt with the wrong key.
constexpr const char* kKeyHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
constexpr const char* kIvHex = "f0e0d0c0b0a090807060504030201000";
constexpr const char* kOtherKeyHex = "1f1e1d1c1b1a191817161514131211100f0e0d0c0b0a09080706050403020100";

// Parses the key and the fixed IV. A parse failure is recorded with EXPECT rather than ASSERT,
// because ASSERT cannot return from a function that returns a value, so the key is still returned
// and the test goes on.
com::CipherKey testKey(const char* keyHex = kKeyHex) {
  com::CipherKey key;
  EXPECT_EQ(com::parseCipherKey(keyHex, kIvHex, key), 0);
  return key;
}

// Changes only 'a' to 'f', which is enough to upper-case hex text. Every other character stays as
// it is.
std::string upperCased(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

struct KnownAnswer {
  const char* password;
  const char* encrypted;
};

// Each encrypted text is the hex of the openssl output. Padding always adds 1 to 16 bytes, so
// passwords of 1 to 15 bytes give one 16-byte block (32 characters), and exactly 16 bytes gives
// two blocks (64 characters). The last password is five 3-byte UTF-8 characters, 15 bytes in all,
// so it also gives one block.
constexpr KnownAnswer kKnownAnswers[] = {
    {"a", "b4ee325eecf4eeee26c9991d9c0ea97d"},
    {"0123456789abcde", "ced50395f5cba184572923679bbf49e9"},
    {"0123456789abcdef", "7e87929fae07012c810d8c1dc5559c84e1b3ee7727d90b1e04582fac30eabc95"},
    {"P@ssw0rd!", "3a8664275795e2cd5afaf5cba5861b27"},
    {"\xe3\x83\x91\xe3\x82\xb9\xe3\x83\xaf\xe3\x83\xbc\xe3\x83\x89", "5a2d945ad68ee310e8a2d3dd6a7270ea"},  // パスワード
};

// A result of 0 means success. Encryption must match the tool byte for byte, and decryption must
// give back the exact password.
TEST(ComCryptUtil, EncryptsAsOpensslDoesAndDecryptsBack) {
  const com::CipherKey key = testKey();
  for (const KnownAnswer& answer : kKnownAnswers) {
    std::string encrypted;
    ASSERT_EQ(com::ComCryptUtil::qaroEncrypt(key, answer.password, encrypted), 0) << answer.password;
    EXPECT_EQ(encrypted, answer.encrypted);
    std::string plain;
    ASSERT_EQ(com::ComCryptUtil::qaroDecrypt(key, answer.encrypted, plain), 0) << answer.password;
    EXPECT_EQ(plain, answer.password);
  }
}

TEST(ComCryptUtil, UpperCaseHexDecryptsTheSame) {
  const com::CipherKey key = testKey();
  for (const KnownAnswer& answer : kKnownAnswers) {
    std::string plain;
    ASSERT_EQ(com::ComCryptUtil::qaroDecrypt(key, upperCased(answer.encrypted), plain), 0);
    EXPECT_EQ(plain, answer.password);
  }
}

// With a fixed key and IV the cipher is deterministic, so equal passwords give equal texts.
TEST(ComCryptUtil, SamePasswordGivesSameText) {
  const com::CipherKey key = testKey();
  std::string first;
  std::string second;
  ASSERT_EQ(com::ComCryptUtil::qaroEncrypt(key, "same", first), 0);
  ASSERT_EQ(com::ComCryptUtil::qaroEncrypt(key, "same", second), 0);
  EXPECT_EQ(first, second);
}

// Every password the tool accepts comes back: the decrypting side takes the
// 2080 characters that the longest accepted password encrypts to.
TEST(ComCryptUtil, LengthEdges) {
  // encryptResult is 0 when the password is accepted and 1 when it is refused. textLength counts
  // hex characters, two per byte.
  struct Case {
    size_t passwordBytes;
    int encryptResult;
    size_t textLength;
  };
  // Worked lengths: 1008 bytes pad to 1024, which is 2048 characters; 1024 and 1025 both pad to
  // 1040, which is 2080 characters. Encryption refuses 0 bytes and 1026 bytes, even though 1026
  // would also pad to 1040, so the limit is on password bytes and not on output size.
  const Case cases[] = {
      {0, 1, 0},        {1, 0, 32},       {15, 0, 32},      {16, 0, 64},   {17, 0, 64},
      {1008, 0, 2048},  {1023, 0, 2048},  {1024, 0, 2080},  {1025, 0, 2080}, {1026, 1, 0},
  };
  const com::CipherKey key = testKey();
  for (const Case& c : cases) {
    SCOPED_TRACE("password bytes " + std::to_string(c.passwordBytes));
    const std::string password(c.passwordBytes, 'x');
    // The sentinel shows that a refused call leaves the output unwritten.
    std::string encrypted = "untouched";
    ASSERT_EQ(com::ComCryptUtil::qaroEncrypt(key, password, encrypted), c.encryptResult);
    if (c.encryptResult != 0) {
      EXPECT_EQ(encrypted, "untouched");
      continue;
    }
    EXPECT_EQ(encrypted.size(), c.textLength);
    std::string plain;
    ASSERT_EQ(com::ComCryptUtil::qaroDecrypt(key, encrypted, plain), 0);
    EXPECT_EQ(plain, password);
  }
}

// Compares the final 64 hex characters of the 2080-character text with the tool's output.
TEST(ComCryptUtil, LongestPasswordMatchesOpenssl) {
  // The last block of 1025 'x' (the final 16 bytes of 1040).
  std::string encrypted;
  ASSERT_EQ(com::ComCryptUtil::qaroEncrypt(testKey(), std::string(1025, 'x'), encrypted), 0);
  EXPECT_EQ(encrypted.substr(encrypted.size() - 64),
            "66bfe053126d9fe77dde369dbed4f92280d9e825a0096150c4e2dcd20c973069");
}

// Covers the empty text, 2081 characters (odd and over the limit) and 2082 characters (even but
// over the limit). Each is refused with 1, the output is left untouched, and no ERROR line is
// logged. rfind(x, 0) == 0 is a starts-with test.
TEST(ComCryptUtil, DecryptRefusesTextsOutsideItsLimitsWithoutErrorLine) {
  const qaro_test::RunLogCapture log;
  const com::CipherKey key = testKey();
  for (const std::string& text : {std::string(), std::string(2081, '0'), std::string(2082, 'a')}) {
    std::string plain = "untouched";
    EXPECT_EQ(com::ComCryptUtil::qaroDecrypt(key, text, plain), 1) << text.size();
    EXPECT_EQ(plain, "untouched");
  }
  for (const std::string& line : log.lines()) EXPECT_NE(line.rfind("ERROR", 0), 0u) << line;
}

// A successful call logs exactly three lines: a trace line with the thread id, a debug echo of the
// input, and a closing line that ends with " end.".
TEST(ComCryptUtil, DecryptLogsItsStartAndEnd) {
  const qaro_test::RunLogCapture log;
  std::string plain;
  ASSERT_EQ(com::ComCryptUtil::qaroDecrypt(testKey(), kKnownAnswers[0].encrypted, plain), 0);
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("TRACE com::ComCryptUtil::qaroDecrypt  ThreadId = ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], std::string("DEBUG  qaroDecrypt() encryptedText = [") + kKnownAnswers[0].encrypted + "].");
  EXPECT_NE(lines[2].find(std::string(" encryptedText = ") + kKnownAnswers[0].encrypted + " end."),
            std::string::npos);
}

// Each pair of characters is read as strtol reads it in base 16: a leading
// blank or sign is taken, reading stops at the first non-digit, and only the
// low 8 bits of the value count. A hand-edited text decodes by these rules.
TEST(ComCryptUtil, ReadsEachPairAsStrtolInBase16Does) {
  // Overwrites byte 5 (characters 10 and 11) and byte 13 (characters 26 and 27) of the text for
  // "a". Worked values: "-c" reads as -12, whose low 8 bits are 244, which is f4. " e", "+e", "e "
  // and "eg" all read as 14, which is 0e.
  struct Case {
    const char* byte5;   // "f4" in the text of "a"
    const char* byte13;  // "0e" in the text of "a"
  };
  const Case cases[] = {
      {"f4", "0e"}, {"-c", "0e"}, {"f4", " e"}, {"f4", "+e"}, {"f4", "e "}, {"f4", "eg"}, {"F4", "0E"},
  };
  for (const Case& c : cases) {
    std::string text = kKnownAnswers[0].encrypted;
    text.replace(10, 2, c.byte5);
    text.replace(26, 2, c.byte13);
    std::string plain;
    ASSERT_EQ(com::ComCryptUtil::qaroDecrypt(testKey(), text, plain), 0) << text;
    EXPECT_EQ(plain, "a") << text;
  }
}

// Appending "00" makes 34 characters, that is 17 bytes. This is not a whole block, so the size
// query logs an error. Appending one "f" makes 33 characters: the odd last character is dropped,
// and 16 bytes decode back to "a".
TEST(ComCryptUtil, PartialBlockFailsAtTheSizeQuery) {
  const qaro_test::RunLogCapture log;
  std::string plain;
  // 17 bytes, and 16 bytes plus an odd character, which is not part of the text.
  EXPECT_EQ(com::ComCryptUtil::qaroDecrypt(testKey(), std::string(kKnownAnswers[0].encrypted) + "00", plain), 1);
  EXPECT_TRUE(log.contains("ERROR BCryptDecrypt() error.(Get the output buffer size.) status=-1073741306"));
  ASSERT_EQ(com::ComCryptUtil::qaroDecrypt(testKey(), std::string(kKnownAnswers[0].encrypted) + "f", plain), 0);
  EXPECT_EQ(plain, "a");
}

// With the wrong key the blocks still decrypt, but the padding check fails. The call logs an error
// with a negative status, leaves the output unchanged, and still logs its closing line.
TEST(ComCryptUtil, WrongKeyFailsAtThePaddingCheck) {
  const qaro_test::RunLogCapture log;
  std::string plain = "untouched";
  EXPECT_EQ(com::ComCryptUtil::qaroDecrypt(testKey(kOtherKeyHex), kKnownAnswers[0].encrypted, plain), 1);
  EXPECT_EQ(plain, "untouched");
  bool logged = false;
  for (const std::string& line : log.lines()) {
    logged = logged || line.rfind("ERROR BCryptDecrypt() error.(Get the output decryptdata.) status=-", 0) == 0;
  }
  EXPECT_TRUE(logged);
  // The last line still closes the call.
  EXPECT_NE(log.lines().back().find(" end."), std::string::npos);
}

// Key parsing is stricter than the way decryption reads pairs. It needs exactly 64 key characters
// and 32 IV characters, accepts upper case, and rejects empty, short, long, a non-hex 'g', or a
// leading blank.
TEST(ComCryptUtil, ParsesKeyAndIvStrictly) {
  struct Case {
    std::string keyHex;
    std::string ivHex;
    int result;
  };
  const std::string key = kKeyHex;
  const std::string iv = kIvHex;
  const Case cases[] = {
      {key, iv, 0},
      {upperCased(key), upperCased(iv), 0},
      {"", iv, 1},
      {key, "", 1},
      {key.substr(2), iv, 1},
      {key + "00", iv, 1},
      {key, iv.substr(2), 1},
      {"g" + key.substr(1), iv, 1},
      {key, " " + iv.substr(1), 1},
  };
  for (const Case& c : cases) {
    com::CipherKey parsed;
    EXPECT_EQ(com::parseCipherKey(c.keyHex, c.ivHex, parsed), c.result) << c.keyHex << " / " << c.ivHex;
    if (c.result == 0) {
      EXPECT_EQ(parsed.key.size(), 32u);
      EXPECT_EQ(parsed.iv.size(), 16u);
    }
  }
}

// The installation's settings file decides the key; without a usable key and
// IV there is no cipher at all.
TEST(ComCryptUtil, UsesTheInstallationSettingsAndNothingElse) {
  // The overloads without a key read CIPHER_KEY and CIPHER_IV from inf/qaro_settings.ini under the
  // working directory. Both lines are needed. A missing file, unrelated settings, or an IV one
  // character short all make both encryption and decryption return 1.
  struct Case {
    bool hasFile;
    std::string settings;
    int result;
  };
  const std::string keyLine = std::string("CIPHER_KEY=") + kKeyHex + "\r\n";
  const std::string ivLine = std::string("CIPHER_IV=") + kIvHex + "\r\n";
  const Case cases[] = {
      {true, keyLine + ivLine, 0},
      {false, "", 1},
      {true, "PLAXOR_ACCOUNT_USER=x\n", 1},
      {true, keyLine, 1},
      {true, ivLine, 1},
      {true, keyLine + "CIPHER_IV=" + std::string(kIvHex).substr(1) + "\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hasFile ? c.settings : "no file");
    // Each case gets a fresh scratch directory as its working directory, so a settings file from
    // one case cannot affect the next.
    const qaro_test::ScratchDir dir;
    std::filesystem::create_directories(dir.file("inf"));
    if (c.hasFile) qaro_test::writeWholeFile(dir.file("inf/qaro_settings.ini"), c.settings);
    const qaro_test::ScopedWorkingDirectory cwd(dir.path());
    std::string encrypted;
    ASSERT_EQ(com::ComCryptUtil::qaroEncrypt("a", encrypted), c.result);
    if (c.result == 0) {
      EXPECT_EQ(encrypted, kKnownAnswers[0].encrypted);
    }
    std::string plain;
    EXPECT_EQ(com::ComCryptUtil::qaroDecrypt(kKnownAnswers[0].encrypted, plain), c.result);
    if (c.result == 0) {
      EXPECT_EQ(plain, "a");
    }
  }
}

// 8 threads, each running 50 rounds over 5 answers, make 2000 decryptions that share one read-only
// key. The failure count is atomic because the threads increment it at the same time.
TEST(ComCryptUtil, DecryptsOnManyThreadsAtOnce) {
  const com::CipherKey key = testKey();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&key, &failures] {
      for (int i = 0; i < 50; ++i) {
        for (const KnownAnswer& answer : kKnownAnswers) {
          std::string plain;
          if (com::ComCryptUtil::qaroDecrypt(key, answer.encrypted, plain) != 0 || plain != answer.password) {
            ++failures;
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
