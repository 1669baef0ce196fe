// The toolbox's XML layer over Xerces-C: library start and end, one DOM
// document per file, and element items with the look-ups the logs need.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/util/XercesDefs.hpp>

#include "windows.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMElement;
class DOMImplementation;
class SAXParseException;
class SecurityManager;
class XMLEntityResolver;
class XercesDOMParser;
XERCES_CPP_NAMESPACE_END

namespace OstraToolbox {

// Counted start and end of the library; it runs while the count is above 0.
void InitializeXml();
void UninitializeXml();
int GetXmlStartCount();

// Keeps the library up for one operation. Library exceptions are turned into
// toolbox errors at the operation that called the library (TranslateCurrent
// in its catch block), while the library is still up.
class XercesExceptionReporter {
 public:
  XercesExceptionReporter();
  ~XercesExceptionReporter();
  XercesExceptionReporter(const XercesExceptionReporter&) = delete;
  XercesExceptionReporter& operator=(const XercesExceptionReporter&) = delete;

  // Called inside a catch block: raises toolbox error -20 for a library
  // exception, rethrows anything else untouched.
  [[noreturn]] static void ReportXercesException();
};

class SchemaValidationErrorHandler : public xercesc::ErrorHandler {
 public:
  void warning(const xercesc::SAXParseException& exception) override;
  void error(const xercesc::SAXParseException& exception) override;
  void fatalError(const xercesc::SAXParseException& exception) override;
  void resetErrors() override {}
};

class XmlFile;

class XmlReader {
 public:
  XmlReader(const wchar_t* schemaPath, bool doNamespaces);
  ~XmlReader();
  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;

  void Load(XmlFile& file, const wchar_t* path, std::wstring* encoding);

 private:
  xercesc::XercesDOMParser* m_parser = nullptr;
  std::wstring m_schemaPath;
  SchemaValidationErrorHandler m_errorHandler;
  xercesc::SecurityManager* m_securityManager = nullptr;
  xercesc::XMLEntityResolver* m_entityResolver = nullptr;
};

class XmlFileItem {
 public:
  // Flags of the constructor that makes a child item.
  enum : unsigned { kReplaceExisting = 1, kUseExisting = 2 };

  XmlFileItem() = default;
  explicit XmlFileItem(XmlFile* file) : m_file(file) {}
  XmlFileItem(XmlFileItem& parent, const wchar_t* name, unsigned flags);
  // Copies never share the cache.
  XmlFileItem(const XmlFileItem& other)
      : m_element(other.m_element), m_lastFound(other.m_lastFound), m_cursor(other.m_cursor), m_file(other.m_file) {}
  XmlFileItem& operator=(const XmlFileItem& other);
  ~XmlFileItem();

  XmlFile* GetFile() const;
  void SetFile(XmlFile* file) { m_file = file; }
  xercesc::DOMDocument* GetDocument() const;
  xercesc::DOMElement* GetElement() const { return m_element; }
  void SetElement(xercesc::DOMElement* element);
  void ClearCache();
  void InitializeXmlElement();
  void CheckElementAndDocument(const wchar_t* function) const;

  void GetItemPath(std::wstring& path) const;
  void GetName(std::wstring& name) const;
  bool HasThisName(const wchar_t* name) const;
  std::wstring GetRawValue() const;
  void GetValue(DWORD& value) const;
  std::optional<std::wstring> GetAttributeStringPtr(const wchar_t* name) const;

  void SetName(const wchar_t* name);
  void SetValue(const wchar_t* text);
  void SetValue(DWORD value);
  void SetAttribute(const wchar_t* name, const wchar_t* value);
  void AddItem(XmlFileItem& child);
  void ReplaceItem(XmlFileItem& oldItem, XmlFileItem& newItem);

  // The run of adjacent children named name; a bound of 0 or less is none.
  int GetItems(const wchar_t* name, std::vector<XmlFileItem>& items, int minimum, int maximum);
  bool FindItem(const wchar_t* name, XmlFileItem& item);
  // Among every child named name, the first whose attribute has the value
  // (compared without regard to case).
  bool FindItem(const wchar_t* name, const wchar_t* attribute, const wchar_t* value, XmlFileItem& item);
  void GetItem(const wchar_t* name, const wchar_t* attribute, const wchar_t* value, XmlFileItem& item);
  // Every child named name whose attribute has the value; returns the count.
  int FindAllItems(const wchar_t* name, const wchar_t* attribute, const wchar_t* value,
                   std::vector<XmlFileItem>& items);
  void AddOrReplaceItem(const wchar_t* name, XmlFileItem& item);
  void AddOrReplaceItem(const wchar_t* name, const wchar_t* attribute, const wchar_t* value, XmlFileItem& item);
  void SetItemValue(const wchar_t* name, const wchar_t* value);
  void CacheElements();

 private:
  void NewChildElement(const wchar_t* name, XmlFileItem& item);

  xercesc::DOMElement* m_element = nullptr;
  std::unique_ptr<std::map<std::u16string, xercesc::DOMElement*>> m_cache;
  xercesc::DOMElement* m_lastFound = nullptr;
  xercesc::DOMElement* m_cursor = nullptr;
  XmlFile* m_file = nullptr;
};

class XmlFile {
 public:
  XmlFile();
  ~XmlFile();
  XmlFile(const XmlFile&) = delete;
  XmlFile& operator=(const XmlFile&) = delete;

  void InitializeXmlMembers();
  void Load(const wchar_t* path, const wchar_t* schemaPath = nullptr, bool doNamespaces = true);
  // Writes a new file beside path and renames it over path, so that a
  // reader or a crash never meets half a file. Null encoding: "UTF-16".
  void Save(const wchar_t* path, const wchar_t* encoding = nullptr);
  void SetDocument(xercesc::DOMDocument* document);
  xercesc::DOMDocument* GetDocument() const { return m_document; }
  XmlFileItem& GetRoot() { return m_root; }

 private:
  xercesc::DOMDocument* m_document = nullptr;
  xercesc::DOMImplementation* m_implementation = nullptr;
  XmlFileItem m_root;
};

}  // namespace OstraToolbox
