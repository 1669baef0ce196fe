// INI files through the Windows profile functions: section and item
// handles, enumeration, find operations that report absence and get
// operations that raise, typed reads; and the spec-file header text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toolbox/strict_path.h"
#include "windows.h"

namespace OstraToolbox {

class IniFile {
 public:
  class Item;

  // Called with each name of an enumeration; false stops it.
  class ForEach_Functor {
   public:
    virtual ~ForEach_Functor() = default;
    virtual bool operator()(const wchar_t* name) = 0;
  };

  class Section {
   public:
    Section() = default;
    Section(const IniFile* file, std::wstring name) : m_file(file), m_name(std::move(name)) {}

    const IniFile* GetFile() const { return m_file; }
    const std::wstring& GetName() const { return m_name; }

    void GetAllItems(std::vector<Item>& items) const;
    bool FindItem(const std::wstring& key, Item& out) const;
    void GetItem(const std::wstring& key, Item& out) const;

    void GetValue(const std::wstring& key, std::wstring& value) const;
    bool GetValueIfPresent(const std::wstring& key, std::wstring& value) const;
    void GetPath(const std::wstring& key, StrictPath& path, DWORD bits) const;
    bool GetPathIfPresent(const std::wstring& key, StrictPath& path, DWORD bits) const;
    void GetBool(const std::wstring& key, bool& value) const;
    bool GetBoolIfPresent(const std::wstring& key, bool& value) const;
    void GetDword(const std::wstring& key, DWORD& value) const;
    bool GetDwordIfPresent(const std::wstring& key, DWORD& value) const;
    void GetUInt64(const std::wstring& key, uint64_t& value) const;
    bool GetUInt64IfPresent(const std::wstring& key, uint64_t& value) const;

    // Deletes the whole section from the file.
    void Remove() const;

   private:
    const IniFile* m_file = nullptr;
    std::wstring m_name;
  };

  class Item {
   public:
    Item() = default;
    Item(const Section* section, std::wstring key) : m_section(section), m_key(std::move(key)) {}

    const Section* GetSection() const { return m_section; }
    const std::wstring& GetKey() const { return m_key; }

    void GetValue(std::wstring& value) const;
    void GetPath(StrictPath& path, DWORD bits) const;
    void GetBool(bool& value) const;
    void GetDword(DWORD& value) const;
    void GetUInt64(uint64_t& value) const;
    void SetValue(const wchar_t* value) const;
    void SetDword(DWORD value) const;

   private:
    const Section* m_section = nullptr;
    std::wstring m_key;
  };

  explicit IniFile(const wchar_t* path);
  explicit IniFile(const StrictPath& path);

  void SetPath(const StrictPath& path);
  void SetPath(const std::wstring& path);
  const StrictPath& GetPath() const { return m_path; }

  // True when the path names an existing file; a true answer is kept.
  bool Exists() const;

  // Every section name (null section) or every key of a section, in file
  // order, until the functor answers false.
  void ForEach(ForEach_Functor& functor, const wchar_t* section) const;
  void GetAllSections(std::vector<Section>& sections) const;
  bool FindSection(const std::wstring& name, Section& out) const;
  void GetSection(const std::wstring& name, Section& out) const;

 private:
  void RaiseIfMissing() const;

  StrictPath m_path;
  mutable bool m_existsCached = false;
};

class ForEach_GetAllSections : public IniFile::ForEach_Functor {
 public:
  ForEach_GetAllSections(const IniFile& file, std::vector<IniFile::Section>& out) : m_file(file), m_out(out) {}
  bool operator()(const wchar_t* name) override;

 private:
  const IniFile& m_file;
  std::vector<IniFile::Section>& m_out;
};

class ForEach_GetAllItems : public IniFile::ForEach_Functor {
 public:
  ForEach_GetAllItems(const IniFile::Section& section, std::vector<IniFile::Item>& out)
      : m_section(section), m_out(out) {}
  bool operator()(const wchar_t* name) override;

 private:
  const IniFile::Section& m_section;
  std::vector<IniFile::Item>& m_out;
};

class ForEach_HasSection : public IniFile::ForEach_Functor {
 public:
  explicit ForEach_HasSection(std::wstring name) : m_name(std::move(name)) {}
  bool operator()(const wchar_t* name) override;
  bool found = false;

 private:
  std::wstring m_name;
};

class ForEach_HasItem : public IniFile::ForEach_Functor {
 public:
  explicit ForEach_HasItem(std::wstring key) : m_key(std::move(key)) {}
  bool operator()(const wchar_t* name) override;
  bool found = false;

 private:
  std::wstring m_key;
};

// The commented header the spec-file generator writes at the top of a new
// spec file, from the program's string table; CR LF line ends.
void BuildIniHeaderComment(std::wstring& out);

}  // namespace OstraToolbox
