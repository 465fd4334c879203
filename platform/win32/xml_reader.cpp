#include "plat/xml_reader.h"

#include <windows.h>
#include <objidl.h>
#include <shlwapi.h>
#include <xmllite.h>

#include "plat/errors.h"
#include "wide_text.h"

namespace plat {

namespace {

// Releases a COM interface when it goes out of scope.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() { reset(); }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  void reset() {
    if (ptr_ != nullptr) ptr_->Release();
    ptr_ = nullptr;
  }
  T* get() const { return ptr_; }
  T** out() {
    reset();
    return &ptr_;
  }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  T* ptr_ = nullptr;
};

// HRESULT_FROM_WIN32 codes carry the Windows error in their low word; other
// failures are reported whole.
int errorFromHresult(HRESULT hr) {
  if (HRESULT_FACILITY(hr) == FACILITY_WIN32) return HRESULT_CODE(hr);
  return static_cast<int>(hr);
}

std::string wideToUtf8(const WCHAR* text, UINT length) {
  if (text == nullptr) return std::string();
  return toUtf8(std::wstring(text, length));
}

// Wine's XmlLite, when the input ends inside character data, returns an
// empty text node on every further Read rather than failing. Character data
// outside a CDATA section is never empty, so such a node means the document
// was cut short.
bool isEmptyCharacterData(IXmlReader* reader, ::XmlNodeType type) {
  if (type != XmlNodeType_Text && type != XmlNodeType_Whitespace) return false;
  const WCHAR* text = nullptr;
  UINT length = 0;
  return FAILED(reader->GetValue(&text, &length)) || length == 0;
}

// More attributes than any element of the documents read here holds: an
// element with more is refused, as on POSIX, so that a document reads alike
// on both builds.
constexpr UINT kMostAttributes = 1000;

bool isCrowdedElement(IXmlReader* reader, ::XmlNodeType type) {
  UINT count = 0;
  return type == XmlNodeType_Element && SUCCEEDED(reader->GetAttributeCount(&count)) && count > kMostAttributes;
}

// Where a node stands: two nodes of a document never share it.
struct NodePlace {
  bool known = false;
  ::XmlNodeType type = XmlNodeType_None;
  UINT line = 0;
  UINT position = 0;
  bool sameAs(const NodePlace& other) const {
    return known && other.known && type == other.type && line == other.line && position == other.position;
  }
};

NodePlace placeOf(IXmlReader* reader, ::XmlNodeType type) {
  NodePlace place;
  place.type = type;
  place.known = SUCCEEDED(reader->GetLineNumber(&place.line)) && SUCCEEDED(reader->GetLinePosition(&place.position));
  return place;
}

}  // namespace

struct XmlReader::Impl {
  // The reader holds a reference to the stream: release it first.
  ComRef<IStream> stream;
  ComRef<IXmlReader> reader;
  ::XmlNodeType current = XmlNodeType_None;
  NodePlace place;
  int state = kXmlRead;
  // XmlLite reads a reader without input as an empty document; here it is an error, as on POSIX.
  bool hasInput = false;
};

XmlReader::XmlReader() : impl_(new Impl) {}
XmlReader::~XmlReader() {
  impl_->reader.reset();
  impl_->stream.reset();
}

int XmlReader::create() {
  const HRESULT hr = CreateXmlReader(__uuidof(IXmlReader), reinterpret_cast<void**>(impl_->reader.out()), nullptr);
  if (FAILED(hr)) return errorFromHresult(hr);
  // Already XmlLite's default; said here because the POSIX reader does the same.
  impl_->reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit);
  return 0;
}

int XmlReader::openFile(const std::string& path) {
  // The wide form so that any file name arrives intact, whatever the code page.
  const HRESULT hr = SHCreateStreamOnFileW(toWide(path).c_str(), STGM_READ | STGM_SHARE_DENY_WRITE,
                                           impl_->stream.out());
  if (FAILED(hr)) return errorFromHresult(hr);
  return 0;
}

int XmlReader::openText(std::string utf8Text) {
  // The stream keeps its own copy of the bytes.
  IStream* stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(utf8Text.data()),
                                      static_cast<UINT>(utf8Text.size()));
  if (stream == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  *impl_->stream.out() = stream;
  return 0;
}

int XmlReader::setInput() {
  if (!impl_->reader || !impl_->stream) return kErrorInvalidParameter;
  const HRESULT hr = impl_->reader->SetInput(impl_->stream.get());
  if (FAILED(hr)) return errorFromHresult(hr);
  impl_->hasInput = true;
  return 0;
}

int XmlReader::next() {
  if (impl_->state != kXmlRead) return impl_->state;
  if (!impl_->hasInput) return impl_->state = kXmlError;
  ::XmlNodeType type = XmlNodeType_None;
  const HRESULT hr = impl_->reader->Read(&type);
  impl_->current = type;
  // Wine's XmlLite, when the input ends right after an empty element or
  // inside a comment, CDATA section or processing instruction, returns the
  // node it stands on again on every Read. A Read that does not move on is
  // a document cut short, whatever the reader says.
  const NodePlace place = placeOf(impl_->reader.get(), type);
  const bool stuck = hr == S_OK && place.sameAs(impl_->place);
  impl_->place = place;
  const bool refused = type == XmlNodeType_DocumentType || stuck ||
                       isEmptyCharacterData(impl_->reader.get(), type) ||
                       isCrowdedElement(impl_->reader.get(), type);
  if (hr == S_OK && !refused) return kXmlRead;
  impl_->current = XmlNodeType_None;
  if (hr == S_OK) return impl_->state = kXmlError;
  return impl_->state = hr == S_FALSE ? kXmlEnd : kXmlError;
}

XmlNodeType XmlReader::nodeType() const {
  switch (impl_->current) {
    case XmlNodeType_Element:
      return XmlNodeType::kElement;
    case XmlNodeType_EndElement:
      return XmlNodeType::kEndElement;
    case XmlNodeType_Text:
    case XmlNodeType_CDATA:
    case XmlNodeType_Whitespace:
      return XmlNodeType::kText;
    default:
      return XmlNodeType::kOther;
  }
}

std::string XmlReader::localName() const {
  if (!impl_->reader) return std::string();
  const WCHAR* name = nullptr;
  UINT length = 0;
  if (FAILED(impl_->reader->GetLocalName(&name, &length))) return std::string();
  return wideToUtf8(name, length);
}

bool XmlReader::isEmptyElement() const { return impl_->reader && impl_->reader->IsEmptyElement(); }

bool XmlReader::attribute(const std::string& localName, std::string& value) const {
  IXmlReader* reader = impl_->reader.get();
  if (reader == nullptr || impl_->current != XmlNodeType_Element) return false;
  bool found = false;
  // Walked one by one rather than MoveToAttributeByName, which older Wine
  // versions lack; a prefixed attribute or a namespace declaration is not it.
  for (HRESULT hr = reader->MoveToFirstAttribute(); hr == S_OK && !found; hr = reader->MoveToNextAttribute()) {
    const WCHAR* uri = nullptr;
    UINT uriLength = 0;
    if (FAILED(reader->GetNamespaceUri(&uri, &uriLength)) || uriLength != 0) continue;
    const WCHAR* name = nullptr;
    UINT nameLength = 0;
    if (FAILED(reader->GetLocalName(&name, &nameLength)) || wideToUtf8(name, nameLength) != localName) continue;
    const WCHAR* text = nullptr;
    UINT textLength = 0;
    if (FAILED(reader->GetValue(&text, &textLength))) continue;
    value = wideToUtf8(text, textLength);
    found = true;
  }
  reader->MoveToElement();
  return found;
}

std::string XmlReader::value() const {
  if (nodeType() != XmlNodeType::kText) return std::string();
  const WCHAR* text = nullptr;
  UINT length = 0;
  if (FAILED(impl_->reader->GetValue(&text, &length))) return std::string();
  return wideToUtf8(text, length);
}

}  // namespace plat
