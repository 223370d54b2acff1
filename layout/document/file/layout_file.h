#pragma once
// The layout file (.kzrqj): an 8-byte prologue, then chunk records in a
// fixed order of sections, ending with the empty chunk 0xEEFFFF.
//
// Index
//   [SECTION] Tags and sections
//   [SECTION] Results
//   [SECTION] Document state of the file
//   [SECTION] Operations
//
// Every component with a section writes its own chunks and takes its own
// chunks back. Sections whose component is not part of the program yet
// (user-made trains, cars, container models, scripts)
// are kept as read and written back unchanged in their place, as are chunks
// nobody knows, so opening and saving a layout loses nothing.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "layout/document/file/user_train_map.h"

class CChunkRecord;
class CDiskFile;
class CKZRDocument;
class CKZRSYSTrain;

// [SECTION] Tags and sections

constexpr std::uint16_t kLayoutMagic = 0x4240;
constexpr std::uint32_t kLayoutVersion = 0x6000;
// Versions from here to below kLayoutVersion are the older format.
constexpr std::uint32_t kLayoutOlderVersion = 400;
constexpr std::int32_t kLayoutDataRevision = 300;
// How much of a file is read to decide its format.
constexpr std::size_t kLayoutProbeSize = 6144;
// Layout sides (mm) the editor offers; a stored size outside them is damage.
constexpr std::int32_t kLayoutMinSide = 1;
constexpr std::int32_t kLayoutMaxSide = 100000;

enum LayoutFileTag : std::uint32_t {
    kLayoutHeaderBegin = 0x10000,
    kLayoutVersionInfo = 0x10002,
    kLayoutTitle = 0x10004,
    kLayoutAuthor = 0x10005,
    kLayoutDescription = 0x10006,
    kLayoutSize = 0x10007,
    kLayoutCounters = 0x10008,
    kLayoutSavedView = 0x10009,
    kLayoutFocus = 0x1000A,
    kLayoutSsao = 0x1000B,
    kLayoutGamma = 0x1000C,
    kLayoutExposure = 0x1000D,
    kLayoutAutoFitTargets = 0x10020,
    kLayoutPlanColours = 0x10021,
    kLayoutAutoFitDistance = 0x10022,
    kLayoutReserved7F = 0x1007F,
    kLayoutReserved80 = 0x10080,
    kLayoutLowerLand = 0x10081,
    kLayoutShowSystemCamera = 0x10082,
    kLayoutStartTrain = 0x10083,
    kLayoutStartCamera = 0x10084,
    kLayoutStartAts = 0x10085,
    kLayoutHeaderEnd = 0x100FF,

    kLayoutSignature = 0x10100,
    kLayoutUsedPackage = 0x10102,
    kLayoutUsedPart = 0x10110,
    kLayoutUsedTrainPart = 0x10120,
    kLayoutListsEnd = 0x1017F,

    kLayoutModelsBegin = 0x10210,
    kLayoutModel = 0x10211,
    kLayoutModelsEnd = 0x1021F,

    kLayoutObjectBegin = 0x20100,
    kLayoutObjectEnd = 0x20FFF,
    kLayoutCarBegin = 0x21000,
    kLayoutCarEnd = 0x210FF,

    // Script blocks: a header (the layout's, a car's or an object's script)
    // up to the end record.
    kScriptFirstTag = 0x70100,
    kScriptLayoutTag = 0x70100,
    kScriptCarTag = 0x70101,
    kScriptObjectTag = 0x70102,
    kScriptEndTag = 0x701FF,

    kLayoutLayoutListBegin = 0x60200,
    kLayoutLayoutListEnd = 0x602FF,
    kLayoutSystemListBegin = 0x60300,
    kLayoutSystemListEnd = 0x603FF,

    kLayoutEnd = 0xEEFFFF,
};

// The sections in the order they are written.
enum LayoutSection : int {
    kSectionPrologue = 0,
    kSectionHeader = 1,
    kSectionLists = 2,
    kSectionUserTrains = 3,
    kSectionTree = 4,
    kSectionObjects = 5,
    kSectionCars = 6,
    kSectionContainerModels = 7,
    kSectionLabels = 8,
    kSectionWires = 9,
    kSectionSystemResources = 10,
    kSectionLand = 11,
    kSectionSky = 12,
    kSectionLayoutResources = 13,
    kSectionLayoutScript = 14,
    kSectionEnd = 15,
    kSectionCount = 16,
};

// The section a top-level chunk belongs to by its tag; -1 for a tag of no
// section.
int LayoutSectionOfTag(std::uint32_t tag);

// [SECTION] Results

enum LayoutOpenResult : int {
    kLayoutOpenOk = 0,
    kLayoutOpenCannotOpen = -1,     // the file cannot be opened
    kLayoutOpenTooOld = -2,         // version below 400
    kLayoutOpenNotLayout = -3,      // wrong magic, a damaged or cut chunk, the older reader failed
    kLayoutOpenBadOlderHeader = -4, // the older header records end early
    kLayoutOpenTooNew = -5,         // a version above 0x6000
    kLayoutOpenCancelled = -6,      // the user cancelled at the missing parts
    kLayoutOpenOlderFormat = -7,    // the older format, whose reader is not available
};

// The message the main window shows for a result of OpenLayoutFile; null
// for 0.
const char16_t* LayoutOpenResultMessage(int result);

// [SECTION] Document state of the file

struct UsedPartEntry {
    std::uint32_t partId = 0;
    std::int32_t packageId = 0;
    char16_t name[64] = {};
    std::int32_t count = 0;
};

struct UsedPackageEntry {
    std::uint32_t packageId = 0;
    char16_t name[64] = {};
    std::int32_t count = 0;
};

struct UserTrainRemapEntry {
    std::uint32_t userTrainId = 0;
    std::int32_t installedId = 0;
    char16_t name[64] = {};
    std::int32_t count = 0;
    std::int32_t useCount = 0;
};

// What an older-format file held that the document keeps but does not use.
struct OlderFormatBlock {
    std::int32_t headerValue2 = 0; // header record 0x10002
    std::int32_t headerValue3 = 0; // header record 0x10003
    // The payload of body record 0x10200 as read.
    std::vector<std::uint8_t> table10200;
    // Embedded models the container store took from the file.
    std::int32_t importedModels = 0;
    // The script that becomes the layout script once scripts are read.
    std::int32_t layoutScriptId = 0;
};

// What a document keeps of its file beyond its own members.
struct LayoutFileState {
    // The used-content lists, filled while a file is read or written.
    std::vector<UsedPartEntry> usedParts;
    std::vector<UsedPartEntry> usedTrainParts;
    std::vector<UsedPackageEntry> usedPackages;
    std::vector<UserTrainRemapEntry> userTrainRemap;
    // The user-made trains the file named, with their keys there and here.
    UserTrainIdMap userTrainIds;

    // Chunks of the sections whose components are not built, as read.
    std::vector<std::uint8_t> sectionChunks[kSectionCount];
    // Chunks nobody took, by the section they followed.
    std::vector<std::uint8_t> unknownAfter[kSectionCount];
    // The train parts the cars use, as read (written back with the cars).
    std::vector<std::uint8_t> trainPartChunks;
    // Set by a failed open of a file that starts as a layout of this format
    // but breaks off or holds a damaged chunk: the user is told the file is
    // damaged rather than that it is no layout at all.
    bool damaged = false;
    OlderFormatBlock older;
    // The largest side (mm) the readers take from a file's header; a larger
    // one is refused as damage, as a side over kLayoutMaxSide always is. A
    // caller that must keep every land small (the fuzz harnesses, which
    // would otherwise spend their time making lands) sets a smaller one.
    std::int32_t largestSide = kLayoutMaxSide;

    void ClearLists();
    void ClearKeptChunks();
};

// [SECTION] Operations

// Reads the file into a document that CKZRDocument::ResetForLoad has just
// prepared. 0 or a LayoutOpenResult; on any other result the caller
// deletes the document.
int OpenLayoutFile(CKZRDocument& document, const std::u16string& path);
// The same over a file's `size` bytes at `data`, which `path` names (the
// document takes it as its file's path). Nothing is read from the disk.
int OpenLayoutFromMemory(CKZRDocument& document, const std::uint8_t* data, std::size_t size,
                         const std::u16string& path);
// Writes the layout to a temporary file beside the target, flushes it to
// disk, keeps an existing target as "<name>.bak" and renames the new file
// into place. S_OK, or E_FAIL with the target, its backup and the
// document's path, save count and modified state as they were.
HRESULT SaveLayoutFile(CKZRDocument& document, const std::u16string& path);
// A copy of the layout in a new file at `path` (written beside it first,
// renamed into place), the document left as it is: its path, save count
// and modified state, and nothing told to the windows. So it may be
// written from another thread while the UI thread is held (the recovery
// copies of a program that must end).
// `digest`, when given, gets the SHA-256 of the bytes written.
HRESULT SaveLayoutCopy(CKZRDocument& document, const std::u16string& path, std::string* digest = nullptr);
// The prologue and every section in order; E_FAIL at the first failure.
HRESULT WriteLayoutDocument(CKZRDocument& document, CDiskFile& file);
// Hands one chunk to its taker; false when nobody took it.
bool DispatchLayoutChunk(CKZRDocument& document, CChunkRecord& record);

// The older format's reader: (document, the open file, its path, the first
// bytes of the file) → 0 or a negative code (-4: bad header records;
// others: not a layout).
using OlderLayoutReader = std::function<int(CKZRDocument& document, CDiskFile& file, const std::u16string& path,
                                            const std::uint8_t* head, std::size_t size)>;
// Installed by the older format's component; null removes it.
void SetOlderLayoutReader(OlderLayoutReader reader);

// Test hook: the steps of a save around the writes (the writes themselves
// fail through the file layer's hook). A step the hook answers true for
// fails as the system call would.
enum class LayoutSaveStep { TempName, CreateTemp, Sync, Close, Backup, Replace };
void SetLayoutSaveFaultForTesting(std::function<bool(LayoutSaveStep)> fail);
// Test hook: called with the path once OpenLayoutFile has the file open,
// before anything is read (a test replaces the file there); null removes it.
void SetLayoutOpenedHookForTesting(std::function<void(const std::u16string& path)> hook);
