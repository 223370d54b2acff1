/*
 * Exercises the resource list and its items against real files: imports of waves, models, plain
 * data and text, list copying and lookup, a round trip through chunk records, and copying item
 * data into a picture. Test input is built byte by byte as strings, written to a test file and
 * handed to the code as a UTF-16 path. A fixture swaps the system message box for a counter, so a
 * refused import can be checked without a dialog waiting for a click. The tests read ids as
 * literal numbers, so they depend on the order in which items are added and imports fail.
 */
#include "layout/objects/base/layout_resources.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/app/app_base.h"
#include "core/app/app_services.h"
#include "core/image/picture.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "platform/windows/message_box.h"
#include "support/chunk_bytes.h"
#include "support/file_bytes.h"

namespace {

using kzr_test::Le32;
using kzr_test::TestFile;
using kzr_test::ToU16;
using kzr_test::WriteFileBytes;

// A 16-bit stereo 44100 Hz WAVE of `dataBytes` samples bytes; with a LIST
// chunk of odd size before "fmt " when asked.
std::string Wave(std::size_t dataBytes, bool listFirst)
{
    // The fields agree with each other: 2 channels of 2 bytes make a block of 4, and 44100 * 4 =
    // 176400 bytes per second. The explicit length of 4 is needed because the literals contain
    // zero bytes, which would otherwise end the string early.
    std::string fmt = "fmt " + Le32(16) + std::string("\x01\x00\x02\x00", 4) + Le32(44100) + Le32(176400) +
                      std::string("\x04\x00\x10\x00", 4);
    // The size field says 3 but 4 bytes follow, as RIFF pads odd chunks to an even length. A walk
    // that steps by 3 lands on the pad byte and misses "fmt ".
    std::string list = "LIST" + Le32(3) + std::string("abc\0", 4);
    std::string data = "data" + Le32(static_cast<std::uint32_t>(dataBytes)) + std::string(dataBytes, '\x01');
    std::string body = "WAVE" + (listFirst ? list + fmt : fmt) + data;
    return "RIFF" + Le32(static_cast<std::uint32_t>(body.size())) + body;
}

// Global because the hook is a plain function and can't carry state of its own.
int g_boxes = 0;
int CountBox(const void*, std::u16string_view, std::u16string_view, unsigned)
{
    ++g_boxes;
    return platform::IDOK;
}

class LayoutResourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The count outlives a single test, so each one starts again from zero.
        g_boxes = 0;
        platform::SetMessageBoxFunction(CountBox);
    }
    // The hook is not tied to the fixture object and would otherwise stay in place for whatever
    // test runs next.
    void TearDown() override { platform::SetMessageBoxFunction(nullptr); }

    // The stem of `name` matters to callers: an import names the item after it, so "horn.wav"
    // gives "horn".
    std::u16string File(const std::string& name, const std::string& bytes)
    {
        const auto path = TestFile(name);
        WriteFileBytes(path, bytes);
        return ToU16(path);
    }
};

TEST_F(LayoutResourcesTest, ImportedWaveIsAnalysedAndLabelled)
{
    COptionResourceList list;
    // The headers take 44 bytes (12 for RIFF and WAVE, 24 for the format chunk, 8 for the data
    // header), leaving 176400 sample bytes, one second of sound.
    const std::string wave = Wave(176444 - 44, false);
    ASSERT_EQ(wave.size(), 176444u);
    ASSERT_EQ(list.ImportFile(0, File("horn.wav", wave)), S_OK);
    COptionResource* item = list.GetFirst();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->id, 1);
    EXPECT_EQ(item->kind, kResourceWave);
    EXPECT_EQ(item->resourceClass, kResourceClassSound);
    EXPECT_EQ(item->channels, 2);
    EXPECT_EQ(item->sampleRate, 44100);
    EXPECT_EQ(item->bitsPerSample, 16);
    EXPECT_EQ(item->name, u"horn");
    EXPECT_EQ(item->label, "[1] horn Sound(WAVE) 176444bytes");
    EXPECT_EQ(list.GetNextId(), 2);

    // The format chunk after a LIST chunk of odd size is still found.
    COptionResource late;
    const std::string listFirst = Wave(8, true);
    late.SetData(kResourceWave, listFirst.data(), listFirst.size());
    EXPECT_EQ(late.sampleRate, 44100);
    // A walk that would pass the end takes nothing.
    COptionResource cut;
    const std::string broken = "RIFF" + Le32(100) + "WAVE" + "JUNK" + Le32(0x7FFFFFF0) + "fmt ";
    cut.SetData(kResourceWave, broken.data(), broken.size());
    EXPECT_EQ(cut.sampleRate, 0);
}

TEST_F(LayoutResourcesTest, ImportTakesTheKindFromTheFileAndRefusesWhatItCannotUse)
{
    COptionResourceList list;
    // 20 bytes: data, whatever they hold.
    ASSERT_EQ(list.ImportFile(0, File("small.bin", "RIFF" + std::string(4, '\0') + "WAVE" + "fmt " + "xxxx")), S_OK);
    // The content opens with RIFF and WAVE, yet the item is not taken for a wave.
    EXPECT_EQ(list.FindById(1)->kind, kResourceData);
    EXPECT_EQ(list.FindById(1)->resourceClass, kResourceClassNone);
    // A model by its first int32.
    ASSERT_EQ(list.ImportFile(0, File("model.3dd", Le32(100) + std::string(40, '\x02'))), S_OK);
    EXPECT_EQ(list.FindById(2)->kind, kResourceModel);
    // An unreadable file adds nothing and gives its id back.
    EXPECT_EQ(list.ImportFile(0, ToU16(TestFile("absent.png"))), E_FAIL);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetNextId(), 3);
    // A name of 43 characters is refused with a message, the item unchanged.
    const std::string longName(43, 'n');
    // A nonzero first argument replaces the data of the item with that id; 0 adds a new item.
    EXPECT_EQ(list.ImportFile(2, File(longName + ".3dd", "x")), E_FAIL);
    EXPECT_EQ(g_boxes, 1);
    EXPECT_EQ(list.FindById(2)->name, u"model");
    EXPECT_EQ(list.ImportFile(0, File(longName + ".bin", "x")), E_FAIL);
    // The refused add gave its id back too, so the text item below gets 3.
    EXPECT_EQ(list.GetNextId(), 3);

    // Replacing a text item's data keeps it a text, with a closing zero.
    COptionResource* text = list.AddNew();
    const char first[] = "first";
    // `sizeof` counts the closing zero, so 6 bytes are stored.
    text->SetData(kResourceText, first, sizeof first);
    ASSERT_EQ(list.ImportFile(text->id, File("note.txt", "second text, longer than 32 bytes, really")), S_OK);
    EXPECT_EQ(text->kind, kResourceText);
    EXPECT_EQ(text->resourceClass, kResourceClassText);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text->data.data())),
              "second text, longer than 32 bytes, really");
    // The file holds no zero byte, so the import itself must have appended this one.
    EXPECT_EQ(text->data.back(), 0);
    EXPECT_EQ(text->name, u"note");
}

TEST_F(LayoutResourcesTest, ListsCopyInReverseAndFindByIdAndName)
{
    COptionResourceList list;
    for (const char16_t* name : {u"a", u"b", u"c"}) {
        COptionResource* item = list.AddNew();
        const char byte = 'x';
        item->SetData(kResourceData, &byte, 1);
        item->SetName(name);
    }
    EXPECT_EQ(list.FindByName(u"b")->id, 2);
    // Lookup by name is case-sensitive.
    EXPECT_EQ(list.FindByName(u"B"), nullptr);
    EXPECT_EQ(list.DeleteById(9), E_FAIL);
    COptionResourceList copy;
    copy.CopyFrom(list);
    std::u16string order;
    for (COptionResource* item = copy.GetFirst(); item; item = item->Next())
        order += item->name;
    EXPECT_EQ(order, u"cba");
    // The copy takes over the id counter, so an item added to it later can't reuse an id.
    EXPECT_EQ(copy.GetNextId(), 4);
    EXPECT_EQ(list.DeleteById(2), S_OK);
    EXPECT_EQ(list.GetCount(), 2);
    list.Clear();
    // Emptying the list keeps the counter at 4; only Release, below, starts the ids again at 1.
    EXPECT_EQ(list.GetNextId(), 4);
    list.Release();
    EXPECT_EQ(list.GetNextId(), 1);
}

TEST_F(LayoutResourcesTest, ListWrittenAndReadBackIsTheSameAndDamagedItemsAreDropped)
{
    COptionResourceList list;
    const std::string wave = Wave(64, false);
    COptionResource* sound = list.AddNew();
    sound->SetData(kResourceWave, wave.data(), wave.size());
    // 33 characters outside ASCII, so the name comparison below also covers how text is encoded in
    // the file.
    sound->SetName(u"とても長い名前のリソースでも四十八文字を超えない範囲なら保存される");
    CGPicture picture;
    picture.Create(2, 2, 32);
    picture.SetRGBOrder(0);
    list.AddNew()->CreateFromPicture(1300, u"landjpg0", picture);
    list.AddNew(); // no data
    const auto path = TestFile("list.bin");
    {
        CDiskFile file;
        ASSERT_EQ(file.Create(ToU16(path), CDiskFile::kModeBinary), S_OK);
        ASSERT_EQ(list.WriteChunks(file), S_OK);
        // Closed and checked before the same path is opened for reading, so the reader sees the
        // whole file.
        ASSERT_EQ(file.Close(), S_OK);
    }
    COptionResourceList read;
    {
        CDiskFile file;
        ASSERT_EQ(file.Open(ToU16(path), CDiskFile::kModeBinary), S_OK);
        CChunkRecord record;
        // Feeds the list one record at a time until Read returns 0; ReadChunk answers true for a
        // chunk it has dealt with.
        while (record.Read(file) != 0)
            EXPECT_TRUE(read.ReadChunk(record)) << std::hex << record.GetTag();
    }
    EXPECT_EQ(read.GetNextId(), list.GetNextId());
    // The loop below stops at the end of the shorter list, so without this check lost items would
    // go unnoticed.
    ASSERT_EQ(read.GetCount(), 3);
    for (COptionResource *a = list.GetFirst(), *b = read.GetFirst(); a && b; a = a->Next(), b = b->Next()) {
        EXPECT_EQ(a->id, b->id);
        EXPECT_EQ(a->kind, b->kind);
        EXPECT_EQ(a->name, b->name);
        EXPECT_EQ(a->label, b->label);
        EXPECT_EQ(a->data, b->data);
        EXPECT_EQ(a->width, b->width);
        EXPECT_EQ(a->rgbOrder, b->rgbOrder);
        EXPECT_EQ(a->sampleRate, b->sampleRate);
    }

    // An item after an unknown item is dropped with its chunks; a data block
    // longer than its chunk leaves the item without data.
    COptionResourceList damaged;
    // Passes one chunk through a real file to `damaged`. The list remembers the item it is in
    // between calls, so the order of the offers matters.
    auto offer = [&](std::uint32_t tag, const std::string& payload) {
        const std::string bytes = kzr_test::ChunkBytes(tag, payload);
        const auto chunkPath = TestFile("chunk.bin");
        WriteFileBytes(chunkPath, bytes);
        CDiskFile file;
        file.Open(ToU16(chunkPath), CDiskFile::kModeBinary);
        CChunkRecord record;
        record.Read(file);
        return damaged.ReadChunk(record);
    };
    // The payload is the id followed by the kind.
    EXPECT_TRUE(offer(kResourceItemBegin, Le32(5) + Le32(0)));
    // Announces 100 bytes but carries 5. The chunk still counts as handled, and item 5 stays in
    // the list, empty.
    EXPECT_TRUE(offer(kResourceItemData, Le32(100) + Le32(100) + "short"));
    EXPECT_TRUE(damaged.FindById(5)->data.empty());
    EXPECT_TRUE(offer(kResourceItemEnd, ""));
    // Kind 42 is unknown: the chunk is accepted, but no item 6 appears.
    EXPECT_TRUE(offer(kResourceItemBegin, Le32(6) + Le32(42)));
    EXPECT_FALSE(damaged.FindById(6));
    // False tells the caller that the tag does not belong to the list.
    EXPECT_FALSE(offer(0x60999, ""));
    EXPECT_EQ(damaged.GetCount(), 1);
}

TEST_F(LayoutResourcesTest, CopyToPictureCopiesOnlyWhatTheDataHolds)
{
    COptionResource item;
    item.width = 4;
    item.height = 4;
    item.bitsPerPixel = 32;
    item.data.assign(10, 7); // far fewer than 64 bytes
    CGPicture picture;
    // 4 * 4 pixels of 4 bytes need 64. With 10 the result is false, but the picture is still
    // created, the 10 bytes are copied and the next one reads zero.
    EXPECT_FALSE(item.CopyToPicture(picture));
    EXPECT_EQ(picture.GetWidth(), 4);
    EXPECT_EQ(picture.GetPixels()[9], 7);
    EXPECT_EQ(picture.GetPixels()[10], 0);
    item.data.assign(64, 9);
    EXPECT_TRUE(item.CopyToPicture(picture));
    // At 3 bytes a pixel 48 would do and 64 are there, so it is the depth that is refused, not the
    // amount of data.
    item.bitsPerPixel = 24;
    EXPECT_FALSE(item.CopyToPicture(picture));
}

} // namespace
