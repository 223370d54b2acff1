#pragma once
// Layout files of the older format built byte by byte (the program reads
// that format but never writes it): the 442-byte header with its records,
// then body records {tag, length, payload} without a checksum.
#include <cstdint>
#include <string>

#include "layout/document/file/older_layout.h"
#include "layout/document/labels/label.h"
#include "layout/document/land/land.h"
#include "layout/document/wires/kasen.h"
#include "support/chunk_bytes.h"

namespace kzr_test {

// A fixed block of `units` UTF-16 units, zero-padded (cut when longer).
inline std::string OldUnits(const std::u16string& text, std::size_t units)
{
    std::string bytes(units * 2, '\0');
    for (std::size_t i = 0; i < units && i < text.size(); ++i) {
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return bytes;
}

inline std::string OldInt(std::uint32_t tag, std::int32_t value)
{
    return OldRecordBytes(tag, Le32(static_cast<std::uint32_t>(value)));
}

// A block head whose records follow it (its own length 0).
inline std::string OldHead(std::uint32_t tag)
{
    return OldRecordBytes(tag, "");
}

// 0x20100 {object id; placement; parent id; part id}
inline std::string OldObjectHead(std::uint32_t id, std::uint32_t afterId, std::uint32_t parentId, std::uint32_t partId)
{
    return OldRecordBytes(0x20100, Le32(id) + Le32(afterId) + Le32(parentId) + Le32(partId));
}

// The common position record 0x20102 of an object.
inline std::string OldPlacement(float x, float y, float z, float angle)
{
    return OldRecordBytes(0x20102, LeFloat(x) + LeFloat(y) + LeFloat(z) + LeFloat(0) + LeFloat(0) + LeFloat(0) +
                                       LeFloat(0) + LeFloat(angle) + LeFloat(0) + Le32(0));
}

// The object name record 0x20203 (64 units).
inline std::string OldObjectName(const std::u16string& name)
{
    return OldRecordBytes(0x20203, OldUnits(name, 64));
}

// A class block: its head, its records and its end record.
inline std::string OldClassBlock(std::uint32_t headTag, const std::string& records)
{
    return OldHead(headTag) + records + OldHead(headTag + 1);
}

// The older picture block {1; n; n bytes}.
inline std::string OldPicture(const std::string& encoded)
{
    return Le32(1) + Le32(static_cast<std::uint32_t>(encoded.size())) + encoded;
}

// An embedded model record {96-byte key; int64 version; digest; n; data}.
inline std::string OldModel(const std::u16string& key, std::int64_t version, const std::string& digest,
                            const std::string& data, std::uint32_t tag = 0x10211)
{
    return OldRecordBytes(tag, OldUnits(key, 48) + Le32(static_cast<std::uint32_t>(version)) +
                                   Le32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(version) >> 32)) +
                                   digest + Le32(static_cast<std::uint32_t>(data.size())) + data);
}

// The label block with `count` labels "駅 1", "駅 2" ... at x = 10, 20 ...
inline std::string OldLabelBlock(int count)
{
    std::string records = OldHead(kOlderLabels);
    for (int i = 0; i < count; ++i) {
        records += OldRecordBytes(kOlderLabel, Le32(0) + Le32(0)) +
                   OldRecordBytes(kLabelData,
                                  LeFloat(10.0f * static_cast<float>(i + 1)) + LeFloat(0) + LeFloat(20) +
                                      OldUnits(u"駅 " + std::u16string(1, static_cast<char16_t>(u'1' + i)), 512)) +
                   OldHead(kLabelOldEnd);
    }
    return records + OldHead(kOlderLabelsEnd);
}

// The wire block with one wire of type 1 from (0, 50, 0) to (300, 50, 0).
inline std::string OldWireBlock()
{
    return OldHead(kOlderWires) + OldRecordBytes(kOlderWire, Le32(0) + Le32(0)) +
           OldRecordBytes(kKasenParam, LeFloat(0) + LeFloat(50) + LeFloat(0) + LeFloat(300) + LeFloat(50) + LeFloat(0) +
                                           LeFloat(1) + LeFloat(2) + Le32(1)) +
           OldHead(kKasenOldEnd) + OldHead(kOlderWiresEnd);
}

// The land block: a 2 x 2 grid whose first sample is -80 eighths of a
// millimetre.
inline std::string OldLandBlock()
{
    std::string heights = Le32(8) + std::string("\xB0\xFF\x08\x00\x10\x00\x18\x00", 8);
    return OldHead(kOlderLand) + OldRecordBytes(kLandOlderSize, Le32(2) + Le32(2)) + Le32(kLandOlderHeights) +
           Le32(static_cast<std::uint32_t>(heights.size())) + heights + OldHead(kLandOlderEnd);
}

// A whole older file: the header records, then the body.
struct OlderLayoutBytes {
    std::uint16_t version = 0x5000;
    std::u16string title;
    std::u16string author;
    std::u16string description;
    bool withSize = true;
    float width = 1200.0f;
    float depth = 900.0f;
    // Records put among the header records after the known ones.
    std::string extraHeader;
    std::string body;
    // The body's end record (tag 0); without it the body ends at the file's end.
    bool endRecord = true;

    std::string HeaderRecords() const
    {
        std::string records;
        if (!title.empty())
            records += OldRecordBytes(0x10004, OldUnits(title, 128));
        if (!author.empty())
            records += OldRecordBytes(0x10005, OldUnits(author, 128));
        if (!description.empty())
            records += OldRecordBytes(0x10006, OldUnits(description, 1024));
        if (withSize)
            records += OldRecordBytes(0x10007, LeFloat(width) + LeFloat(depth));
        return records + extraHeader + OldHead(0x10001);
    }

    std::string Build() const
    {
        std::string bytes(442, '\0');
        bytes[0] = 0x40;
        bytes[1] = 0x42;
        bytes[2] = static_cast<char>(version & 0xFF);
        bytes[3] = static_cast<char>(version >> 8);
        // The body is read from offset 442 too: the header records come
        // again there and are passed over.
        bytes += HeaderRecords() + body;
        if (endRecord)
            bytes += OldHead(0);
        return bytes;
    }
};

} // namespace kzr_test
