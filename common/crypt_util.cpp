/*
 * Encrypts and decrypts passwords with AES-256-CBC through the platform layer, using a key and IV
 * read as hex from the install settings. Encryption outputs lower-case hex. Decryption reads hex
 * pairs leniently, checks the key sizes and logs a failure by the cipher step that failed. The
 * one-argument forms load the key on every call. Decryption goes on with an empty key when loading
 * fails, so the size check reports it.
 */
#include "common/crypt_util.h"

#include "common/install_settings.h"
#include "common/log.h"
#include "plat/aes.h"
#include "plat/environment.h"

#include <cctype>

namespace com {

namespace {

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text must hold exactly two hex digits per byte. out is swapped in only on success, so a
// failure leaves it unchanged.
bool parseHexExact(const std::string& text, size_t bytes, std::string& out) {
  if (text.size() != bytes * 2) return false;
  std::string result(bytes, '\0');
  for (size_t i = 0; i < bytes; ++i) {
    const int high = hexDigitValue(text[2 * i]);
    const int low = hexDigitValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    result[i] = static_cast<char>(high * 16 + low);
  }
  out.swap(result);
  return true;
}

// One byte from a pair of characters, read the way strtol(pair, 16) reads it:
// leading white space and a sign allowed, reading stops at the first
// non-digit, no digit gives 0; the low 8 bits are kept. Stored texts are
// always plain hex, so this only decides what a hand-edited text turns into.
unsigned char decodePair(char first, char second) {
  const char pair[2] = {first, second};
  size_t i = 0;
  // The pair holds only two characters, so at most one leading blank is skipped. Tracing "-1": the
  // sign is read, the digit gives 1, negation gives -1, and masking gives 255. " f" gives 15, and
  // "g1" gives 0.
  if (std::isspace(static_cast<unsigned char>(pair[i]))) ++i;
  bool negative = false;
  if (i < 2 && (pair[i] == '+' || pair[i] == '-')) {
    negative = pair[i] == '-';
    ++i;
  }
  int value = 0;
  for (; i < 2 && hexDigitValue(pair[i]) >= 0; ++i) value = value * 16 + hexDigitValue(pair[i]);
  if (negative) value = -value;
  return static_cast<unsigned char>(value & 0xFF);
}

std::string toLowerHex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // High nibble first: the byte 0xA5 becomes "a5".
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0x0F]);
  }
  return text;
}

struct DecryptErrorText {
  plat::AesStep step;
  const char* text;
  bool withStatus;
};

// The ERROR line of each cipher step that can fail while decrypting.
constexpr DecryptErrorText kDecryptErrorTexts[] = {
    {plat::AesStep::OpenProvider, "BCryptOpenAlgorithmProvider() error. status=", true},
    {plat::AesStep::ObjectLength,
     "BCryptGetProperty() error. (Calculate the size of the buffer to hold the KeyObject.) status=", true},
    {plat::AesStep::BlockLength, "BCryptGetProperty() error. (Calculate the block length for the IV.) status=", true},
    {plat::AesStep::BlockTooLong, "**** block length is longer than the provided IV length\n", false},
    {plat::AesStep::ChainingMode, "BCryptSetProperty() error. status=", true},
    {plat::AesStep::GenerateKey, "BCryptGenerateSymmetricKey() error. status=", true},
    {plat::AesStep::OutputSize, "BCryptDecrypt() error.(Get the output buffer size.) status=", true},
    {plat::AesStep::Transform, "BCryptDecrypt() error.(Get the output decryptdata.) status=", true},
};

void logDecryptFailure(const plat::AesFailure& failure) {
  // A step missing from the table falls through to the generic cipher error line below.
  for (const DecryptErrorText& entry : kDecryptErrorTexts) {
    if (entry.step != failure.step) continue;
    std::string line = entry.text;
    if (entry.withStatus) line += std::to_string(failure.status);
    writeLog(kLogError, line);
    return;
  }
  writeLog(kLogError, "qaroDecrypt() cipher error. status=" + std::to_string(failure.status));
}

std::string threadIdText() { return std::to_string(plat::currentThreadId()); }

}  // namespace

int parseCipherKey(const std::string& keyHex, const std::string& ivHex, CipherKey& cipherKey) {
  // The key is parsed into a temporary, so cipherKey changes only when both the key and the IV
  // parse.
  CipherKey parsed;
  if (!parseHexExact(keyHex, plat::kAesKeyBytes, parsed.key)) return 1;
  if (!parseHexExact(ivHex, plat::kAesBlockBytes, parsed.iv)) return 1;
  cipherKey = parsed;
  return 0;
}

int loadCipherKey(CipherKey& cipherKey) {
  InstallSettings settings;
  if (readInstallSettings(settings) != 0) return 1;
  return parseCipherKey(settings.cipherKeyHex, settings.cipherIvHex, cipherKey);
}

int ComCryptUtil::qaroEncrypt(const std::string& password, std::string& encryptedText) {
  CipherKey cipherKey;
  if (loadCipherKey(cipherKey) != 0) return 1;
  return qaroEncrypt(cipherKey, password, encryptedText);
}

int ComCryptUtil::qaroEncrypt(const CipherKey& cipherKey, const std::string& password, std::string& encryptedText) {
  // An empty or oversized password is rejected before the key is used.
  if (password.empty() || password.size() > kMaxPlainBytes) return 1;
  std::string cipher;
  plat::AesFailure failure;
  if (plat::aes256CbcEncrypt(cipherKey.key, cipherKey.iv, password, cipher, failure) != 0) return 1;
  encryptedText = toLowerHex(cipher);
  return 0;
}

int ComCryptUtil::qaroDecrypt(const std::string& encryptedText, std::string& password) {
  CipherKey cipherKey;
  const bool haveKey = loadCipherKey(cipherKey) == 0;
  // On a failed load an empty key is passed, so the size check in the two-argument form logs the
  // missing key.
  return qaroDecrypt(haveKey ? cipherKey : CipherKey{}, encryptedText, password);
}

int ComCryptUtil::qaroDecrypt(const CipherKey& cipherKey, const std::string& encryptedText, std::string& password) {
  writeLog(kLogTrace, "com::ComCryptUtil::qaroDecrypt  ThreadId = " + threadIdText());
  writeLog(kLogDebug, " qaroDecrypt() encryptedText = [" + encryptedText + "].");
  if (encryptedText.empty() || encryptedText.size() > kMaxEncryptedText) return 1;

  // Each pair is decoded even when it is not hex, and an odd-length text drops its last character.
  std::string cipher(encryptedText.size() / 2, '\0');
  for (size_t i = 0; i < cipher.size(); ++i) {
    cipher[i] = static_cast<char>(decodePair(encryptedText[2 * i], encryptedText[2 * i + 1]));
  }

  int result = 0;
  // The key is checked only after the text is decoded, so a text of the wrong length is refused
  // before any key message.
  if (cipherKey.key.size() != plat::kAesKeyBytes || cipherKey.iv.size() != plat::kAesBlockBytes) {
    writeLog(kLogError, std::string("qaroDecrypt() no valid CIPHER_KEY and CIPHER_IV in ") + kInstallSettingsFile);
    result = 1;
  } else {
    std::string plain;
    plat::AesFailure failure;
    if (plat::aes256CbcDecrypt(cipherKey.key, cipherKey.iv, cipher, plain, failure) != 0) {
      logDecryptFailure(failure);
      result = 1;
    } else {
      // password changes only on success.
      password.swap(plain);
    }
  }
  // This end line is logged on every path that got past the length check.
  writeLog(kLogTrace, "com::ComCryptUtil::qaroDecrypt  ThreadId = " + threadIdText() + " encryptedText = " +
                          encryptedText + " end.");
  return result;
}

}  // namespace com
