#pragma once
// The older layout format (versions 400 to 0x5FFF), which the program still
// reads and never writes: a 442-byte header, header records, then body
// records {int32 tag, uint32 length, payload} without a checksum up to tag 0
// or the end of the file. After reading, the document is finished as after a
// current-format load and saving writes the current format.
#include <cstddef>
#include <cstdint>
#include <string>

class CDiskFile;
class CKZRDocument;

// Where the header records start, and where the body is read from.
constexpr std::size_t kOlderHeaderSize = 442;

enum OlderLayoutTag : std::uint32_t {
    kOlderBodyEnd = 0,
    kOlderHeaderEnd = 0x10001,
    kOlderHeaderValue2 = 0x10002,
    kOlderHeaderValue3 = 0x10003,
    kOlderTitle = 0x10004,
    kOlderAuthor = 0x10005,
    kOlderDescription = 0x10006,
    kOlderSize = 0x10007,
    kOlderIgnored90 = 0x10090,
    kOlderShowSystemCamera = 0x10091,
    kOlderLowerLand = 0x10092,
    kOlderIgnored93 = 0x10093,
    kOlderStartTrain = 0x10097,
    kOlderUsedLists = 0x10100,
    kOlderUsedPackage = 0x10102,
    kOlderUsedPart = 0x10103,
    kOlderTrainPartCount = 0x10110,
    kOlderUsedTrainPart = 0x10111,
    kOlderTable10200 = 0x10200,
    kOlderModels = 0x10210,
    kOlderModel = 0x10211,
    kOlderModelsEnd = 0x1021F,
    kOlderModelOld = 0x9201,
    kOlderModelsEndOld = 0x920F,
    kOlderObjects = 0x20001,
    kOlderObjectsEnd = 0x20002,
    kOlderObjectIgnored = 0x20004,
    kOlderObject = 0x20100,
    kOlderSky = 0x30001,
    kOlderLand = 0x30101,
    kOlderLabels = 0x40001,
    kOlderLabelsEnd = 0x40002,
    kOlderLabel = 0x40101,
    kOlderWires = 0x50001,
    kOlderWiresEnd = 0x50002,
    kOlderWire = 0x50101,
    kOlderResources = 0x60001,
    kOlderScripts = 0x70001,
    kOlderScriptsEnd = 0x70002,
    kOlderScript = 0x70101,
    kOlderLayoutScript = 0x70010,
};

// Part ids with a meaning of their own in the older object block.
constexpr std::uint32_t kOlderFolderPart = 0xF200;
constexpr std::uint32_t kOlderSensorPart = 55002;
constexpr std::uint32_t kOlderSensorReplacement = 55005;

// What the header records say.
struct OlderLayoutHeader {
    std::u16string title;
    std::u16string author;
    std::u16string description;
    bool hasSize = false;
    float width = 0.0f;
    float depth = 0.0f;
    std::int32_t value2 = 0;
    std::int32_t value3 = 0;
};

// Parses the header records from offset 442 of the first bytes of a file up
// to their end record 0x10001. 0, or -1 (one log line) for tag 0 among them
// or records that run past the bytes given.
int ReadOldHeaderRecords(const std::uint8_t* head, std::size_t size, OlderLayoutHeader& header);

// Reads an older file, open in `file`, into a document that
// CKZRDocument::ResetForLoad has prepared, `head` being its first bytes: 0
// or a LayoutOpenResult.
int OpenOlderLayoutFile(CKZRDocument& document, CDiskFile& file, const std::u16string& path, const std::uint8_t* head,
                        std::size_t size);

// Lets OpenLayoutFile read older files (composition root).
void InstallOlderLayoutReader();
