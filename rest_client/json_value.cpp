/*
 * Stores a whole JSON value as a flat run of 8-byte words, in document order, spread over
 * fixed-size blocks, plus one string pool for long texts. The high four bits of a word's byte 7
 * give its kind, and bytes 0 to 6 hold a little-endian payload. A scalar takes one word; a double
 * or a pooled text adds a second word holding its bits or its pool offset. The word of an array or
 * object holds the index just past its last word, so after() skips a whole subtree in one step.
 * JsonRef and JsonCursor read this layout by word index, and JsonBuilder appends words as the
 * parser reports them.
 */
#include "rest_client/json_value.h"

#include <cstring>
#include <utility>

namespace rest {

namespace {

constexpr int kPayloadBytes = 7;

}  // namespace

JsonValue::Word JsonValue::makeWord(Kind kind, uint64_t payload) {
  Word word{};
  // The low four bits of byte 7 stay free for pushText to put an inline text's length in.
  word.bytes[7] = static_cast<unsigned char>(static_cast<unsigned>(kind) << 4);
  setPayload(word, payload);
  return word;
}

uint64_t JsonValue::payloadOf(const Word& word) {
  uint64_t payload = 0;
  for (int i = kPayloadBytes - 1; i >= 0; --i) payload = (payload << 8) | word.bytes[i];
  return payload;
}

void JsonValue::setPayload(Word& word, uint64_t payload) {
  for (int i = 0; i < kPayloadBytes; ++i, payload >>= 8) word.bytes[i] = static_cast<unsigned char>(payload & 0xFF);
}

void JsonValue::push(const Word& word) {
  // A new block is added only when the last one is full. Each block is its own allocation, so
  // words already written never move when the store grows.
  if (size_ == blocks_.size() * kBlockWords) blocks_.emplace_back(new Word[kBlockWords]);
  this->word(size_++) = word;
}

void JsonValue::pushText(Kind inlineKind, Kind pooledKind, std::string_view text) {
  // A short text is stored inside the word itself. A longer one goes to the pool, with its length
  // in the kind word and its byte offset in a second word.
  if (text.size() <= kInlineBytes) {
    Word word = makeWord(inlineKind, 0);
    word.bytes[7] = static_cast<unsigned char>(word.bytes[7] | text.size());
    if (!text.empty()) std::memcpy(word.bytes, text.data(), text.size());
    push(word);
    return;
  }
  const size_t offset = pool_.size();
  pool_.append(text);
  push(makeWord(pooledKind, text.size()));
  Word where{};
  std::memcpy(where.bytes, &offset, sizeof offset);
  push(where);
}

size_t JsonValue::after(size_t at) const {
  const Word& first = word(at);
  switch (kindOf(first)) {
    case Kind::Array:
    // The payload of a closed container is the index just past its last word.
    case Kind::Object: return static_cast<size_t>(payloadOf(first));
    case Kind::IntegerPooled:
    case Kind::StringPooled:
    case Kind::Double: return at + 2;
    default: return at + 1;
  }
}

std::string_view JsonValue::textAt(size_t at) const {
  const Word& first = word(at);
  const Kind kind = kindOf(first);
  if (kind == Kind::IntegerInline || kind == Kind::StringInline) {
    return std::string_view(reinterpret_cast<const char*>(first.bytes), inlineLength(first));
  }
  size_t offset = 0;
  std::memcpy(&offset, word(at + 1).bytes, sizeof offset);
  return std::string_view(pool_).substr(offset, static_cast<size_t>(payloadOf(first)));
}

// A default value is a single null word.
JsonValue::JsonValue() { push(makeWord(Kind::Null, 0)); }

JsonValue::JsonValue(JsonValue&& other) noexcept
    : blocks_(std::move(other.blocks_)), size_(std::exchange(other.size_, 0)), pool_(std::move(other.pool_)) {}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
  blocks_ = std::move(other.blocks_);
  size_ = std::exchange(other.size_, 0);
  pool_ = std::move(other.pool_);
  return *this;
}

JsonValue JsonValue::makeInteger(long long value) {
  JsonValue made;
  // Resetting size_ makes pushText overwrite the null word in the block that is already there.
  made.size_ = 0;  // its word is made again
  made.pushText(Kind::IntegerInline, Kind::IntegerPooled, std::to_string(value));
  return made;
}

JsonValue JsonValue::makeObject() {
  JsonValue made;
  // Payload 1 is the index just past this word alone, which makes an empty object.
  made.word(0) = makeWord(Kind::Object, 1);
  return made;
}

// The value's words are copied one by one: a container's end moves with it,
// a pooled text is copied into this pool. No recursion, whatever the depth.
void JsonValue::addMember(std::string_view name, JsonRef value) {
  pushText(Kind::StringInline, Kind::StringPooled, name);
  const JsonValue& from = *value.owner_;
  const size_t first = value.at_;
  const size_t last = from.after(first);
  const size_t base = size_;
  // Copies the words in [first, last), the source subtree, onto the end of this value.
  for (size_t at = first; at < last;) {
    const Word& source = from.word(at);
    switch (kindOf(source)) {
      case Kind::Array:
      case Kind::Object: {
        Word moved = source;
        // The end index is rebased from the source's numbering to this value's. Example: a source
        // container at index 5 ending at 9, copied to base 12, gets end 9 - 5 + 12 = 16.
        setPayload(moved, payloadOf(source) - first + base);
        push(moved);
        ++at;
        break;
      }
      case Kind::IntegerPooled:
      case Kind::StringPooled: {
        const Kind kind = kindOf(source);
        // Re-stored through pushText, so the text lands in this pool rather than keeping the
        // source's offset.
        pushText(kind == Kind::StringPooled ? Kind::StringInline : Kind::IntegerInline, kind, from.textAt(at));
        at += 2;
        break;
      }
      case Kind::Double:
        push(source);
        push(from.word(at + 1));
        at += 2;
        break;
      default:
        push(source);
        ++at;
        break;
    }
  }
  // Word 0 is the root object made by makeObject; its end is moved past the newly added member.
  setPayload(word(0), size_);
}

size_t JsonValue::bytesHeld() const {
  return blocks_.size() * kBlockWords * sizeof(Word) + blocks_.capacity() * sizeof(blocks_[0]) + pool_.capacity();
}

JsonRef::Type JsonRef::type() const {
  switch (JsonValue::kindOf(owner_->word(at_))) {
    case JsonValue::Kind::Null: return Type::Null;
    case JsonValue::Kind::False:
    case JsonValue::Kind::True: return Type::Boolean;
    case JsonValue::Kind::IntegerInline:
    case JsonValue::Kind::IntegerPooled: return Type::Integer;
    case JsonValue::Kind::Double: return Type::Double;
    case JsonValue::Kind::StringInline:
    case JsonValue::Kind::StringPooled: return Type::String;
    case JsonValue::Kind::Array: return Type::Array;
    case JsonValue::Kind::Object: return Type::Object;
  }
  return Type::Null;
}

bool JsonRef::boolean() const { return JsonValue::kindOf(owner_->word(at_)) == JsonValue::Kind::True; }

double JsonRef::number() const {
  double value = 0.0;
  std::memcpy(&value, owner_->word(at_ + 1).bytes, sizeof value);
  return value;
}

std::string_view JsonRef::text() const { return owner_->textAt(at_); }

JsonRef JsonRef::find(std::string_view name) const {
  JsonRef found;
  if (!isObject()) return found;
  for (JsonCursor cursor(*this); !cursor.atEnd(); cursor.next()) {
    // The loop does not stop at the first match, so of a repeated name the last one wins.
    if (cursor.name() == name) found = cursor.value();
  }
  return found;
}

JsonCursor::JsonCursor(JsonRef container)
    : owner_(container.owner_),
      object_(container.type() == JsonRef::Type::Object),
      at_(container.at_ + 1),
      end_(owner_->after(container.at_)) {}

std::string_view JsonCursor::name() const { return owner_->textAt(at_); }

// In an object each member is its name's word or words followed by the value, so the value starts
// where the name ends.
JsonRef JsonCursor::value() const { return JsonRef(owner_, object_ ? owner_->after(at_) : at_); }

void JsonCursor::next() { at_ = owner_->after(value().at_); }

// The target's old contents are dropped. Every escape decodes to fewer bytes than it takes in the
// text, so the text size bounds the pool and the pool never has to reallocate.
JsonBuilder::JsonBuilder(JsonValue& target, size_t textBytes) : target_(target) {
  target_.blocks_.clear();
  target_.size_ = 0;
  target_.pool_.clear();
  target_.pool_.reserve(textBytes);
}

void JsonBuilder::addNull() { target_.push(JsonValue::makeWord(JsonValue::Kind::Null, 0)); }

void JsonBuilder::addBoolean(bool value) {
  target_.push(JsonValue::makeWord(value ? JsonValue::Kind::True : JsonValue::Kind::False, 0));
}

void JsonBuilder::addDouble(double value) {
  target_.push(JsonValue::makeWord(JsonValue::Kind::Double, 0));
  JsonValue::Word bits{};
  std::memcpy(bits.bytes, &value, sizeof value);
  target_.push(bits);
}

void JsonBuilder::addInteger(std::string_view digits) {
  target_.pushText(JsonValue::Kind::IntegerInline, JsonValue::Kind::IntegerPooled, digits);
}

void JsonBuilder::beginText() { textStart_ = target_.pool_.size(); }

// The decoded text sits at the pool's end: a short one moves into its word.
void JsonBuilder::endText() {
  std::string& pool = target_.pool_;
  const size_t length = pool.size() - textStart_;
  if (length <= JsonValue::kInlineBytes) {
    char bytes[JsonValue::kInlineBytes];
    // A short text is moved out of the pool and the pool is cut back, so the pool holds only long
    // texts.
    pool.copy(bytes, length, textStart_);
    pool.resize(textStart_);
    target_.pushText(JsonValue::Kind::StringInline, JsonValue::Kind::StringPooled, std::string_view(bytes, length));
    return;
  }
  target_.push(JsonValue::makeWord(JsonValue::Kind::StringPooled, length));
  JsonValue::Word where{};
  // A long text is left where it was decoded; only its offset is recorded.
  std::memcpy(where.bytes, &textStart_, sizeof textStart_);
  target_.push(where);
}

void JsonBuilder::openArray() {
  // While the container is open, its payload holds the previous open_, forming a chain of open
  // containers. open_ is the index just past the new container's word, and 0 means nothing is
  // open.
  target_.push(JsonValue::makeWord(JsonValue::Kind::Array, open_));
  open_ = target_.size_;
}

void JsonBuilder::openObject() {
  target_.push(JsonValue::makeWord(JsonValue::Kind::Object, open_));
  open_ = target_.size_;
}

void JsonBuilder::close() {
  // Restores the enclosing container from the chain, then writes this container's real end index.
  JsonValue::Word& container = target_.word(open_ - 1);
  open_ = static_cast<size_t>(JsonValue::payloadOf(container));
  JsonValue::setPayload(container, target_.size_);
}

bool JsonBuilder::insideObject() const {
  // open_ - 1 is the word of the innermost open container.
  return open_ != 0 && JsonValue::kindOf(target_.word(open_ - 1)) == JsonValue::Kind::Object;
}

}  // namespace rest
