#pragma once
// The text model behind the private-profile calls: a file's lines and its
// encoding, with the lookup and in-place replacement rules of Windows.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

enum class ProfileEncoding { Ansi, Utf16 };

class ProfileText {
public:
    // Bytes of a file (a UTF-16LE mark selects UTF-16; an odd trailing byte
    // is dropped). Never fails: anything is lines of text.
    static ProfileText FromBytes(std::string_view bytes);
    static ProfileText Empty() { return ProfileText(ProfileEncoding::Utf16); }

    std::optional<std::u16string> Find(std::u16string_view section, std::u16string_view key) const;
    void Set(std::u16string_view section, std::u16string_view key, std::u16string_view value);
    // CRLF line ends, in the file's encoding (with the mark for UTF-16).
    std::string ToBytes() const;

private:
    explicit ProfileText(ProfileEncoding encoding) : encoding_(encoding) {}
    // The index of the section's header line, or npos.
    size_t FindSection(std::u16string_view section) const;

    ProfileEncoding encoding_;
    std::vector<std::u16string> lines_;
};

}  // namespace ui
