#pragma once
// A JSON value as mgr_rest_collect passes it through: integers keep their
// digits (no size limit), numbers with a fraction or exponent are doubles,
// texts are UTF-8 (a lone surrogate from a \u escape is kept in the same
// three-byte form, so it is written back as the escape it came from), and of
// a member name that occurs twice in one object the last counts.
//
// An answer may be up to 64 MiB of any shape, so the value is kept flat and
// compact and nothing that walks it recurses: one tape of 8-byte words in
// document order, and one pool for the texts that do not fit in a word.
//   - null, false, true, and an integer or text of up to 7 bytes: one word;
//   - a double, and a longer integer or text (length, then pool offset): two;
//   - an array or object: one word that holds where it ends, then its
//     elements, or its members (a name as a text, then the value).
// Members keep the order they were read in; whoever reads a member takes the
// last of its name. An answer thus costs at most 8 bytes of tape for every
// 2 bytes of text, plus its texts once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rest {

class JsonValue;

// A value inside a JsonValue (its root or anything below it), or nothing, as
// find() gives for a missing member. Valid while its JsonValue is unchanged.
class JsonRef {
 public:
  enum class Type { Null, Boolean, Integer, Double, String, Array, Object };

  JsonRef() = default;
  bool exists() const { return owner_ != nullptr; }
  Type type() const;
  bool isObject() const { return exists() && type() == Type::Object; }
  bool boolean() const;
  double number() const;
  // String: its UTF-8 text; Integer: its digits, with a '-' for a negative one.
  std::string_view text() const;
  // The value of the object's last member of that name, or nothing.
  JsonRef find(std::string_view name) const;

 private:
  friend class JsonValue;
  friend class JsonCursor;
  JsonRef(const JsonValue* owner, size_t at) : owner_(owner), at_(at) {}

  const JsonValue* owner_ = nullptr;
  size_t at_ = 0;  // the value's first word
};

// Steps through the elements of an array or the members of an object, in the
// order they were read (repeated names included).
class JsonCursor {
 public:
  explicit JsonCursor(JsonRef container);
  bool atEnd() const { return at_ >= end_; }
  // The member's name (objects only).
  std::string_view name() const;
  JsonRef value() const;
  void next();
  // Where the cursor stands, for seek() to come back to (8 bytes to keep per
  // member, when the members are put in another order).
  size_t place() const { return at_; }
  void seek(size_t place) { at_ = place; }

 private:
  const JsonValue* owner_;
  bool object_;
  size_t at_;   // the element, or the member's name
  size_t end_;
};

class JsonValue {
 public:
  using Type = JsonRef::Type;

  JsonValue();  // null
  // A value moved from holds nothing: it may only be assigned to or destroyed.
  JsonValue(JsonValue&& other) noexcept;
  JsonValue& operator=(JsonValue&& other) noexcept;
  static JsonValue null() { return JsonValue(); }
  static JsonValue makeInteger(long long value);
  static JsonValue makeObject();

  JsonRef root() const { return JsonRef(this, 0); }
  // Adds a member to this object, with a copy of the value (from any JsonValue).
  void addMember(std::string_view name, JsonRef value);
  // The heap bytes the value holds, its own accounting of the memory bound.
  size_t bytesHeld() const;

 private:
  friend class JsonRef;
  friend class JsonCursor;
  friend class JsonBuilder;

  // Eight bytes: the kind and an inline length in the last, the payload (an
  // inline text, or a number of 56 bits) in the first seven.
  struct Word {
    unsigned char bytes[8];
  };
  enum class Kind : unsigned char {
    Null, False, True, IntegerInline, IntegerPooled, Double, StringInline, StringPooled, Array, Object
  };
  static constexpr size_t kInlineBytes = 7;
  static constexpr size_t kBlockWords = 512;

  static Word makeWord(Kind kind, uint64_t payload);
  static Kind kindOf(const Word& word) { return static_cast<Kind>(word.bytes[7] >> 4); }
  static size_t inlineLength(const Word& word) { return word.bytes[7] & 0x0F; }
  static uint64_t payloadOf(const Word& word);
  static void setPayload(Word& word, uint64_t payload);

  const Word& word(size_t at) const { return blocks_[at / kBlockWords][at % kBlockWords]; }
  Word& word(size_t at) { return blocks_[at / kBlockWords][at % kBlockWords]; }
  void push(const Word& word);
  // A text as one word, or as two with the bytes appended to the pool.
  void pushText(Kind inlineKind, Kind pooledKind, std::string_view text);
  // The word after the value that starts at at.
  size_t after(size_t at) const;
  std::string_view textAt(size_t at) const;

  std::vector<std::unique_ptr<Word[]>> blocks_;
  size_t size_ = 0;  // words in use
  std::string pool_;
};

// Builds a JsonValue in document order, for the reader. It keeps no stack of
// its own at any depth: while a container is open, its word holds the
// position of the container around it.
class JsonBuilder {
 public:
  // Starts the target afresh. The texts of the value will take at most
  // textBytes bytes: the pool is reserved once, at that size.
  JsonBuilder(JsonValue& target, size_t textBytes);

  void addNull();
  void addBoolean(bool value);
  void addDouble(double value);
  void addInteger(std::string_view digits);
  // A text (a string value or a member's name) is decoded straight into
  // textBuffer() between beginText() and endText().
  void beginText();
  std::string& textBuffer() { return target_.pool_; }
  void endText();
  void openArray();
  void openObject();
  void close();
  bool insideContainer() const { return open_ != 0; }
  bool insideObject() const;

 private:
  JsonValue& target_;
  size_t open_ = 0;       // the innermost open container's position + 1; 0: none
  size_t textStart_ = 0;  // where the text being decoded starts in the pool
};

}  // namespace rest
