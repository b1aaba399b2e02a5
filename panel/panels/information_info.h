#pragma once
// "Information.info": the module list the information dialog's detail
// window shows. Single-byte text in the ANSI code page (Windows-1252), one
// module a line, scanned as text rather than parsed as XML:
//   <Module Name="..." Version="..." ModifiedDate="..." />
// The three attributes are searched in that order, each after the closing
// quote of the one before; anything else on a line is ignored, and only the
// first module of a line is taken. Lines end at a line feed (a carriage
// return before it stays outside every quoted value).
//
// Outside input, read bounded: a line is taken up to its first 255
// characters and the rest of it is skipped (the lines after it are still
// read); a module with a name but no version or date keeps empty texts for
// them, so every module is three texts and no later one shifts; at most
// kMaxInformationBytes of the file and kMaxInformationModules modules are
// read.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t kMaxInformationLine = 255;
inline constexpr size_t kMaxInformationBytes = 1 << 20;
inline constexpr size_t kMaxInformationModules = 512;

struct InformationModule {
    std::u16string name, version, date;
};

std::vector<InformationModule> ParseInformationInfo(std::string_view bytes);

// The program folder's file ("%s\Information.info" of the folder, which
// ends in a backslash); empty when it cannot be opened or read.
std::vector<InformationModule> ReadInformationInfo(const std::u16string& programFolder);
