#pragma once
// File names, folders and whole files. Paths are UTF-16 of at most 260
// characters and may use '\' or '/'. Functions that compose a path write it
// into the caller's buffer; when the result does not fit, they write an
// empty text and return false.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr std::size_t kMaxPathChars = 260;

// [SECTION] Taking a path apart and putting it together
// Drive + folder + file name + "." + extension (the extension without dot).
bool ChangeFileExtension(char16_t* buffer, std::size_t size, const char16_t* path, const char16_t* extension);
std::u16string ChangeFileExtension(const char16_t* path, const char16_t* extension);
// True when the path's extension (with its dot) equals the given one,
// ignoring case; a path without extension matches an empty one.
bool HasFileExtension(const char16_t* path, const char16_t* extension);
// File name with extension.
bool GetFileName(char16_t* buffer, std::size_t size, const char16_t* path);
// File name without extension.
bool GetFileBaseName(char16_t* buffer, std::size_t size, const char16_t* path);
std::u16string GetFileBaseName(const char16_t* path);
// Drive and folder, ending with the separator; empty for a bare name.
bool GetFileFolder(char16_t* buffer, std::size_t size, const char16_t* path);
std::u16string GetFileFolder(const char16_t* path);
// The running program's folder, ending with '/'.
bool GetModuleFolder(char16_t* buffer, std::size_t size);
// '/', '\', '#', '*' and ':' become '_' (file names from object names).
void ReplaceFileNameChars(std::u16string& text);

// [SECTION] Paths with forward slashes
// Copies the path into a buffer of 260, every '\' turned into '/'.
void ToForwardSlashes(char16_t* out, const char16_t* path);
// Cuts the path after its last separator, keeping it. False, leaving the
// path unchanged, when it is empty, has no separator, has it only first or
// last, or beyond character 259.
bool CutFileName(char16_t* path);
// Appends '/' unless the path ends with '/', contains a '.' or is longer
// than 257 characters; an empty path becomes "/". Room for 260.
void AppendFolderSlash(char16_t* path);

// [SECTION] Folders
// The user's application-data folder and Documents folder (buffers of 260).
bool GetAppDataFolder(char16_t* buffer);
bool GetDocumentsFolder(char16_t* buffer);
// Remembers the program folder and stores it as the text value "AppPath"
// of the settings sub-key.
void InitAppPath(const char16_t* subKey);
// The program folder set by InitAppPath (empty before).
const char16_t* GetAppPath();
// A new unique file "tag….<extension>" in the temporary folder. The file is
// created (empty, private) so that no other process can take the name.
bool MakeTempFilePath(char16_t* buffer, std::size_t size, const char16_t* extension);

// [SECTION] Existence
bool FolderExists(const char16_t* path);
bool FileExists(const char16_t* path);

// [SECTION] Whole files
// Whole-file reads refuse files of 512 MiB or more.
constexpr std::uint64_t kMaxWholeFileSize = 0x20000000;
bool LoadFileBytes(const char16_t* path, std::vector<std::uint8_t>& bytes);
// The whole file in one new array (empty but not null for an empty file);
// null when it cannot be opened or read or is too large.
std::unique_ptr<std::uint8_t[]> LoadFileBuffer(const char16_t* path, std::uint32_t& size);
// Text mode: CR LF is read as LF.
bool LoadTextFile(const char16_t* path, std::string& text);
// LoadTextFile, then UTF-8 to UTF-16.
bool LoadUtf8TextFile(const char16_t* path, std::u16string& text);
// Create or truncate, then write; true only when everything was written.
bool SaveFileBytes(const char16_t* path, const std::vector<std::uint8_t>& bytes);
bool SaveFileData(const char16_t* path, const void* data, std::size_t size);

// [SECTION] Opening with the desktop
// Opens an http/https address in the browser, or an existing document (a
// full path, or a path relative to the program folder) with the desktop's
// handler. Anything else, including a program, is not started; the user is
// told in a message box. True when something was opened.
bool OpenFileOrUrl(const char16_t* text, void* ownerWindow);
