#pragma once
// The password cipher of the credential file: AES-256-CBC with PKCS#7 padding
// under the installation's key and IV, the ciphertext kept as lower-case hex
// text. QARO_MNG_AUTH encrypts, QARO_WATCH_PS decrypts; both read the same key
// and IV from the installation settings (CIPHER_KEY, CIPHER_IV), and neither
// ever logs or prints them. Safe to call from several threads at once.
#include <cstddef>
#include <string>

namespace com {

// The key and IV as bytes.
struct CipherKey {
  std::string key;  // 32 bytes
  std::string iv;   // 16 bytes
};

// Parses 64 and 32 hex digits (either case) into a key. Returns 0, or 1 when
// either text is missing or malformed (cipherKey is then left unchanged).
int parseCipherKey(const std::string& keyHex, const std::string& ivHex, CipherKey& cipherKey);
// Reads the key and IV from the installation settings file of the working
// directory. Returns 0, or 1 when the file cannot be read or either value is
// missing or malformed: there is no built-in key to fall back on.
int loadCipherKey(CipherKey& cipherKey);

class ComCryptUtil {
 public:
  // A password of 1 to 1025 bytes encrypts (to 32 to 2080 hex characters).
  static constexpr size_t kMaxPlainBytes = 1025;
  // Everything the encrypting side produces decrypts again.
  static constexpr size_t kMaxEncryptedText = 2080;

  // Encrypts the password's bytes into lower-case hex text. 0 success, 1
  // failure (empty or too long password, no usable key, a cipher step failed);
  // encryptedText is set only on success. Writes no log lines.
  static int qaroEncrypt(const std::string& password, std::string& encryptedText);
  static int qaroEncrypt(const CipherKey& cipherKey, const std::string& password, std::string& encryptedText);

  // Decrypts hex text (upper-case digits accepted) back into the password's
  // bytes. 0 success, 1 failure; password is set only on success. Logs its
  // start and end at TRACE, the input at DEBUG and each failed step at ERROR.
  static int qaroDecrypt(const std::string& encryptedText, std::string& password);
  static int qaroDecrypt(const CipherKey& cipherKey, const std::string& encryptedText, std::string& password);
};

}  // namespace com
