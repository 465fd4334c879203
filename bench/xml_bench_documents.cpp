#include "bench/xml_bench_documents.h"

#include <algorithm>
#include <utility>

namespace xmlbench {

namespace {

const std::string kMarker = "#< CLIXML\n";
const std::string kObjs = "<Objs Version=\"1.1.0.1\" xmlns=\"http://schemas.microsoft.com/powershell/2004/04\">";
const std::string kObjsEnd = "</Objs>";
const std::string kUtf16Declaration = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>";

// A progress record as Windows PowerShell writes one to its error stream
// while it loads modules.
const std::string kProgressRecord =
    "<Obj S=\"progress\" RefId=\"0\"><TN RefId=\"0\"><T>System.Management.Automation.PSCustomObject</T>"
    "<T>System.Object</T></TN><MS><I64 N=\"SourceId\">1</I64><PR N=\"Record\"><AV>Preparing modules for first "
    "use.</AV><AI>0</AI><Nil /><PI>-1</PI><PC>-1</PC><T>Completed</T><SR>-1</SR><SD> </SD></PR></MS></Obj>";

// Both readers deliver elements nested up to 256 deep and an empty element
// at the 256th level: this many levels of open elements leave room for one.
constexpr size_t kMostOpenLevels = 255;

// The most attributes an element may have, namespace declarations included.
constexpr int kMostAttributes = 1000;

// A text written into a string reserved beforehand, in UTF-8 or, after a
// byte order mark, in UTF-16LE (every character written here is ASCII).
class Text {
 public:
  Text(size_t reserve, bool utf16) : utf16_(utf16) {
    text_.reserve(reserve);
    if (utf16_) text_ += "\xFF\xFE";
  }

  void append(const std::string& ascii) {
    if (!utf16_) {
      text_ += ascii;
      return;
    }
    for (const char c : ascii) {
      text_ += c;
      text_ += '\0';
    }
  }

  size_t size() const { return text_.size(); }
  std::string take() { return std::move(text_); }

 private:
  const bool utf16_;
  std::string text_;
};

// `head`, then `unit` as many times as it takes for the text with `tail` to
// reach `bytes`, then `tail`.
std::string filled(size_t bytes, const std::string& head, const std::string& unit, const std::string& tail,
                   bool utf16 = false) {
  const size_t width = utf16 ? 2 : 1;
  const size_t fixed = (utf16 ? 2 : 0) + width * (head.size() + tail.size());
  const size_t body = bytes > fixed ? bytes - fixed : 0;
  const size_t unitBytes = width * unit.size();
  const size_t units = (body + unitBytes - 1) / unitBytes;
  Text text(fixed + units * unitBytes, utf16);
  text.append(head);
  for (size_t k = 0; k < units; ++k) text.append(unit);
  text.append(tail);
  return text.take();
}

// What stands before an <Objs> document: the decoder reads it after a marker.
std::string lead(Consumer consumer) { return consumer == Consumer::kDecoder ? kMarker : std::string(); }

std::string progressRecords(size_t bytes, Consumer consumer) {
  return filled(bytes, lead(consumer) + kObjs, kProgressRecord, kObjsEnd);
}

std::string spaceElements(size_t bytes, Consumer consumer) {
  return filled(bytes, lead(consumer) + kObjs, "<a> </a>", kObjsEnd);
}

std::string nilElements(size_t bytes, Consumer consumer) {
  return filled(bytes, lead(consumer) + kObjs, "<Nil />", kObjsEnd);
}

std::string errorRecords(size_t bytes, Consumer consumer) {
  return filled(bytes, lead(consumer) + kObjs, "<S S=\"Error\">some error text_x000D__x000A_</S>", kObjsEnd);
}

std::string oneText(size_t bytes, Consumer consumer) {
  return filled(bytes, lead(consumer) + kObjs + "<S S=\"Error\">", "x", "_x000D__x000A_</S>" + kObjsEnd);
}

// Elements nested in the first half of the size, as deep as it and the
// readers allow, each declaring as many prefixes as an element may, so that
// every level adds a thousand declarations in scope; then empty elements
// <x/> inside the deepest, filling the other half, each read with all those
// declarations in scope. The decoder's document has them inside its <Objs>.
std::string namespaceDeclarations(size_t bytes, Consumer consumer) {
  std::string open = "<e";
  for (int i = 0; i < kMostAttributes; ++i) open += " xmlns:p" + std::to_string(i) + "=\"u\"";
  open += ">";
  const std::string close = "</e>";
  const std::string empty = "<x/>";
  const bool inObjs = consumer == Consumer::kDecoder;
  const std::string head = inObjs ? kMarker + kObjs : std::string();
  const std::string tail = inObjs ? kObjsEnd : std::string();
  const size_t fixed = head.size() + tail.size();
  const size_t room = bytes > fixed ? bytes - fixed : 0;
  const size_t most = kMostOpenLevels - (inObjs ? 1 : 0);
  const size_t levels = std::max<size_t>(1, std::min(most, room / 2 / (open.size() + close.size())));
  const size_t nested = levels * (open.size() + close.size());
  const size_t empties = room > nested ? (room - nested + empty.size() - 1) / empty.size() : 0;
  Text text(fixed + nested + empties * empty.size(), false);
  text.append(head);
  for (size_t k = 0; k < levels; ++k) text.append(open);
  for (size_t k = 0; k < empties; ++k) text.append(empty);
  for (size_t k = 0; k < levels; ++k) text.append(close);
  text.append(tail);
  return text.take();
}

// One start tag of distinct attributes filling the size (about 100,000 at
// 2 MiB), in UTF-16: refused where it begins.
std::string utf16Attributes(size_t bytes, Consumer) {
  Text text(bytes + 64, true);
  text.append(kUtf16Declaration + "<S");
  for (size_t i = 0; text.size() < bytes; ++i) text.append(" a" + std::to_string(i) + "=\"\"");
  text.append(">x</S>");
  return text.take();
}

std::string utf16ProgressRecords(size_t bytes, Consumer) {
  return filled(bytes, kUtf16Declaration + kObjs, kProgressRecord, kObjsEnd, true);
}

constexpr DocumentShape kShapes[] = {
    {"progress", progressRecords, true},
    {"a-space", spaceElements, true},
    {"nil", nilElements, true},
    {"error-records", errorRecords, true},
    {"one-text", oneText, true},
    {"namespaces", namespaceDeclarations, true},
    {"utf16-attributes", utf16Attributes, false},
    {"utf16-records", utf16ProgressRecords, false},
};

}  // namespace

const DocumentShape* findShape(const std::string& name) {
  for (const DocumentShape& shape : kShapes) {
    if (name == shape.name) return &shape;
  }
  return nullptr;
}

std::string shapeNames() {
  std::string names;
  for (const DocumentShape& shape : kShapes) names += std::string(shape.name) + "\n";
  return names;
}

}  // namespace xmlbench
