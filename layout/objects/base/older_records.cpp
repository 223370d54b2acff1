/*
 * Reads tagged, length-prefixed records from a file and decodes little-endian fields from a block
 * of memory. A caller reads a head and then reads or skips its payload, which leaves the file at
 * the next head; the length is checked against the bytes left before memory is reserved or the
 * position moves. OlderBytes keeps a cursor over its block, and a request past the end yields
 * zeros or empty text and sets m_overrun.
 */
#include "layout/objects/base/older_records.h"

#include <cstring>
#include <limits>
#include <string>

#include "core/base/app_log.h"
#include "core/image/picture.h"
#include "core/io/disk_file.h"
#include "platform/encoding/byte_order.h"

// Fewer than eight bytes left is the ordinary end of a walk over records, so it returns false
// without a log line. The stored offset is that of the head, not of the payload.
bool ReadOlderHead(CDiskFile& file, OlderRecordHead& head)
{
    head.offset = file.Tell();
    if (file.GetSize() - head.offset < 8)
        return false;
    std::uint8_t bytes[8];
    if (!file.Read(bytes, sizeof bytes))
        return false;
    head.tag = LoadLE32(bytes);
    head.size = static_cast<std::int32_t>(LoadLE32(bytes + 4));
    return true;
}

// Call it with the file just behind the head, because the bytes left are counted from the current
// position. With a head at 100 in a file of 200 bytes, 92 are left: a size of 92 passes if the
// limit allows it, 93 or -1 does not.
bool OlderPayloadFits(CDiskFile& file, const OlderRecordHead& head, const char* what, std::int32_t limit)
{
    const std::int64_t left = file.GetSize() - file.Tell();
    if (head.size >= 0 && head.size <= limit && head.size <= left)
        return true;
    BootLog().Print("%s: older record 0x%X at offset %lld: length %d runs past the file", what, head.tag,
                    static_cast<long long>(head.offset), head.size);
    return false;
}

bool ReadOlderPayload(CDiskFile& file, const OlderRecordHead& head, std::vector<std::uint8_t>& payload,
                      const char* what, std::int32_t limit)
{
    if (!OlderPayloadFits(file, head, what, limit))
        return false;
    payload.resize(static_cast<std::size_t>(head.size));
    // An empty payload succeeds without a read.
    return payload.empty() || file.Read(payload.data(), payload.size()) == 1;
}

bool SkipOlderPayload(CDiskFile& file, const OlderRecordHead& head, const char* what)
{
    // Skipping reserves no memory, so only the end of the file bounds the length here.
    if (!OlderPayloadFits(file, head, what, std::numeric_limits<std::int32_t>::max()))
        return false;
    return head.size == 0 || file.Skip(head.size);
}

// Searches forward from the current position only. On a match the file stands at the payload, and
// a result of 0 is a record that was found but is empty.
std::int64_t SeekOldRecord(CDiskFile& file, std::uint32_t tag)
{
    OlderRecordHead head;
    // Every pass moves forward by at least the head, so the search ends at
    // the end of the file at the latest.
    while (ReadOlderHead(file, head)) {
        if (head.tag == tag)
            return head.size;
        if (!SkipOlderPayload(file, head, "record search"))
            return -1;
    }
    BootLog().Print("record search: no record 0x%X before the end of the file", tag);
    return -1;
}

bool ReadOldPicture(CDiskFile& file, CGPicture& picture)
{
    const std::int64_t at = file.Tell();
    // The size test comes first so that both integers, the leading 1 and the length, are there to
    // be read.
    if (file.GetSize() - at < 8 || file.ReadInt() != 1) {
        BootLog().Print("older picture at offset %lld: no picture block", static_cast<long long>(at));
        return false;
    }
    const std::int32_t length = file.ReadInt();
    const std::int64_t left = file.GetSize() - file.Tell();
    if (length <= 0 || length > kOlderPayloadLimit || length > left) {
        BootLog().Print("older picture at offset %lld: length %d runs past the file", static_cast<long long>(at),
                        length);
        return false;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    if (file.Read(bytes.data(), bytes.size()) != 1)
        return false;
    if (picture.LoadFromMemory(bytes.data(), bytes.size()) != S_OK || !picture.HasPixels()) {
        BootLog().Print("older picture at offset %lld: the image does not decode", static_cast<long long>(at));
        return false;
    }
    return true;
}

// [SECTION] OlderBytes

std::int32_t OlderBytes::Int()
{
    std::uint8_t b[4] = {};
    Copy(b, 4);
    return static_cast<std::int32_t>(LoadLE32(b));
}

float OlderBytes::Float()
{
    const std::uint32_t bits = static_cast<std::uint32_t>(Int());
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

std::int64_t OlderBytes::Int64()
{
    // The low half comes first; separate statements fix the order of the two reads. The unsigned
    // casts stop a low half of 0xFFFFFFFF from being sign-extended over the high half.
    const std::uint64_t low = static_cast<std::uint32_t>(Int());
    const std::uint64_t high = static_cast<std::uint32_t>(Int());
    return static_cast<std::int64_t>(low | high << 32);
}

void OlderBytes::Copy(void* out, std::size_t bytes)
{
    if (const std::uint8_t* from = Take(bytes))
        std::memcpy(out, from, bytes);
    else if (bytes > 0)
        std::memset(out, 0, bytes);
}

const std::uint8_t* OlderBytes::Take(std::size_t bytes)
{
    if (!Has(bytes)) {
        // Moving to the end keeps a later, smaller read from picking up the middle of the field
        // that did not fit.
        m_at = m_size;
        m_overrun = true;
        return nullptr;
    }
    const std::uint8_t* at = m_data + m_at;
    m_at += bytes;
    return at;
}

// Takes the whole field even when a zero ends the text early: eight units holding "AB" and zeros
// advance 16 bytes and return two characters.
std::u16string OlderBytes::Text(std::size_t units)
{
    std::u16string text;
    const std::uint8_t* at = Take(units * 2);
    if (!at)
        return text;
    for (std::size_t i = 0; i < units; ++i) {
        const auto unit = static_cast<char16_t>(LoadLE16(at + 2 * i));
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    return text;
}
