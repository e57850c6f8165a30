// OrvikXml and OrvikXmlNode: a thin layer over tinyxml2 for the settings files. One document, its
// root element, and per-key helpers that read and write <Key Value="..."/> children. Saving is
// atomic: a crash or a full disk leaves either the old file or the new one whole.
#pragma once

#include <wx/string.h>

#include <memory>
#include <sys/types.h>
#include <string>

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

// Longest encoded string value ("%03d" per UTF-16LE byte) that is read or written; 682 characters.
constexpr size_t kXmlStringEncodedMax = 4095;
constexpr size_t kXmlStringCharsMax = kXmlStringEncodedMax / 6;

// String setting encoding: every UTF-16LE byte of the text as three decimal digits.
std::string EncodeXmlString(const wxString& text);
// Reverse of EncodeXmlString; false (and `out` untouched) when the text is not a whole number of
// three-digit bytes below 256, is longer than the limit, or is not valid UTF-16.
bool DecodeXmlString(const std::string& encoded, wxString& out);

class OrvikXmlNode {
public:
    explicit OrvikXmlNode(tinyxml2::XMLElement* element = nullptr) : m_pElement(element) {}

    bool IsValid() const { return m_pElement != nullptr; }
    tinyxml2::XMLElement* Element() const { return m_pElement; }

    // First child element named `name` (invalid node when there is none).
    OrvikXmlNode Child(const char* name) const;
    // Appends a new child element named `name` and returns it.
    OrvikXmlNode AppendChild(const char* name);
    // The "Value" attribute text of the first child named `key`; false when absent.
    bool GetValueText(const char* key, std::string& text) const;

    // Value of the child `key`, or `current` when the child or its value is missing or unreadable.
    bool ReadBool(const char* key, bool current) const;
    int ReadInt(const char* key, int current) const;
    float ReadFloat(const char* key, float current) const;
    wxString ReadString(const char* key, const wxString& current) const;

    // Append <key Value="..."/>.
    void WriteBool(const char* key, bool value);
    void WriteInt(const char* key, int value);
    void WriteFloat(const char* key, float value);
    void WriteString(const char* key, const wxString& value);

private:
    tinyxml2::XMLElement* m_pElement;
};

class OrvikXml {
public:
    OrvikXml();
    ~OrvikXml();
    OrvikXml(const OrvikXml&) = delete;
    OrvikXml& operator=(const OrvikXml&) = delete;

    // Replaces the document with the file's content; false when it cannot be read or parsed.
    bool Load(const wxString& path);
    // New document: declaration with `version` (and `encoding` when not empty), empty root element.
    void Create(const char* version, const char* rootName, const char* encoding = "");
    // Writes the document to `path` (permissions `mode`) through a temporary file in the same
    // folder, synced and renamed over the old file; false on any failure, the old file then stays as
    // it was.
    bool Save(const wxString& path, mode_t mode = 0644) const;
    // The document as text (what Save writes).
    std::string ToText() const;

    OrvikXmlNode Root() const;

private:
    std::unique_ptr<tinyxml2::XMLDocument> m_pDoc;
};

// Writes `bytes` to `path` atomically (a temporary file of its own beside it, fsync, rename, fsync of
// the folder), with permissions `mode` (0600 for files that hold a secret).
bool WriteFileAtomic(const std::string& path, const std::string& bytes, mode_t mode = 0644);
