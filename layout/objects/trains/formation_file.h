#pragma once
// Formation files (.qjtrn, magic "TrqJ"): a train's cars in order with
// their data and scripts and the train's own settings, loadable into any
// train of any layout. The header (memo, every car's part name, picture and
// custom name) can be read alone to show what a file holds before it is
// loaded.
//
// File layout: "TrqJ", int32 0, then chunk records. Header: 0x208e0 (format
// version 0x6000, car count, 512-byte memo, two int32 0); per car with a
// part 0x208ed (index, reversed, part name, picture) and 0x208ec (index,
// custom name); 0x208ee. Body: 0x208e1 (train id), 0x208e6 (object name),
// 0x208e2 (script function), 0x208e3 (user-made trains), per car 0x208e5
// with the car's records up to 0x210ef, 0x208e7..0x208e8 (train script),
// 0x208e9..0x208ea (container models), the train's own records; 0x208ef.
#include <cstdint>
#include <string>
#include <vector>

#include "core/app/script_trust.h"
#include "core/base/result.h"
#include "layout/objects/base/services/object_roles.h"

class CDiskFile;

enum FormationTag : std::uint32_t {
    kFormationHeader = 0x208e0,
    kFormationTrainId = 0x208e1,
    kFormationScriptName = 0x208e2,
    kFormationUserTrain = 0x208e3,
    kFormationCar = 0x208e5,
    kFormationName = 0x208e6,
    kFormationScriptBegin = 0x208e7,
    kFormationScriptEnd = 0x208e8,
    kFormationModelsBegin = 0x208e9,
    kFormationModelsEnd = 0x208ea,
    kFormationCustomName = 0x208ec,
    kFormationPicture = 0x208ed,
    kFormationHeaderEnd = 0x208ee,
    kFormationEnd = 0x208ef,
    kFormationCarPrologue = 0x210e0,
    kFormationCarScriptName = 0x210e1,
    kFormationCarScriptBegin = 0x210e2,
    kFormationCarScriptEnd = 0x210e3,
    kFormationCarEnd = 0x210ef,
    // The end record of layout files; a formation reader stops at it too.
    kFormationLayoutEnd = 0xEEFFFF,
};

constexpr std::int32_t kFormationVersion = 0x6000;
constexpr int kFormationThumbWidth = 200;
constexpr int kFormationThumbHeight = 58;
constexpr int kFormationThumbBytes = kFormationThumbWidth * kFormationThumbHeight * 4;
// The older formation file (.trn): a uint16 version word, then records.
constexpr std::uint16_t kOldFormationVersion = 1024;

struct FormationPreviewCar {
    std::string partName; // UTF-8
    bool reversed = false;
    std::int32_t thumbWidth = 0; // 0: no picture
    std::int32_t thumbHeight = 0;
    // 200 x 58 pixels, top row first, bytes blue, green, red, alpha.
    std::vector<std::uint8_t> thumbPixels;
    std::string customName; // UTF-8; empty when none
};

struct FormationPreview {
    std::vector<FormationPreviewCar> cars;
    std::u16string memo;
};

// Reads the prologue and the header records from an open file into the
// preview; E_FAIL for another file, a damaged header or the layout end
// record inside the header.
HRESULT ReadFormationHeader(CDiskFile& file, FormationPreview& preview);
// Opens the file and reads only its header.
HRESULT ReadFormationPreview(const std::u16string& path, FormationPreview& preview);
// Reads the script records of a train or a car up to `endTag` into the
// script, when there is one; false when the file ends first. A text read
// takes the state `trust` gives it (null: not asked).
bool ReadFormationScriptBlock(CDiskFile& file, CObjectScript* script, std::uint32_t endTag,
                              const CFileScriptTrust* trust);
// The scripts a formation file would bring, its cars' and its train's
// (those with a text), read from the open file's start without touching
// any train; false when it cannot be read as a formation file.
bool ListFormationScripts(CDiskFile& file, std::vector<ScriptSummary>& scripts);
