#pragma once
// Part templates of the rail tests: flexible, straight and variable track
// whose joints face into the piece (joint 0 at x = 0 facing +x, joint 1 at
// the far end facing back), as flexible pieces place theirs.
#include <cstdint>
#include <memory>
#include <vector>

#include "layout/parts/parts.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

namespace rail_test {

// A flexible track part from x = 0 to the nominal length, with N curve
// samples, one path and its joints at the lateral offset.
inline std::unique_ptr<CKZRParts> FlexiblePart(std::uint32_t partId, float nominal, std::uint32_t samples = 32,
                                               float minLength = 50.0f, float maxLength = 2000.0f, float lateral = 0.0f)
{
    float points[17][3];
    for (int i = 0; i < 17; ++i) {
        points[i][0] = nominal * static_cast<float>(i) / 16.0f;
        points[i][1] = 0.0f;
        points[i][2] = lateral;
    }
    kzr_fixture::PartBlob blob;
    // The record stores the sample count less one.
    blob.Header()
        .Id(partId)
        .Kind(0x1000, 1, u"線路")
        .Name(u"フレキシブル線路")
        .SecondName(u"フレキ")
        .RailKind(6)
        .Flexible(samples - 1, nominal, minLength, maxLength)
        .Joint(0, 0, lateral, 0)
        .Joint(nominal, 0, lateral, 180)
        .Path(points)
        .PathEnds(0, 0.0f, 1.0f);
    // The long edges in 32 pieces, so that the bent outline follows the curve.
    for (int i = 0; i < 32; ++i) {
        const float x0 = nominal * static_cast<float>(i) / 32.0f, x1 = nominal * static_cast<float>(i + 1) / 32.0f;
        blob.OutlineLine(x0, lateral - 12, x1, lateral - 12).OutlineLine(x0, lateral + 12, x1, lateral + 12);
    }
    blob.OutlineLine(0, lateral - 12, 0, lateral + 12)
        .OutlineLine(nominal, lateral - 12, nominal, lateral + 12)
        .BuildOutline()
        .End();
    return kzr_test::ReadFixturePart(blob.Take());
}

// A straight track part along x from 0 to the length.
inline std::unique_ptr<CKZRParts> StraightPart(std::uint32_t partId, float length, bool withPath = true)
{
    kzr_fixture::PartBlob blob;
    blob.Header()
        .Id(partId)
        .Kind(0x1000, 1, u"線路")
        .Name(u"直線線路")
        .SecondName(u"直線")
        .RailKind(6)
        .Joint(0, 0, 0, 0)
        .Joint(length, 0, 0, 180);
    if (withPath)
        blob.StraightPath(0, length).PathEnds(0, 0.0f, 1.0f);
    blob.OutlineRect(0, -12, length, 12).End();
    return kzr_test::ReadFixturePart(blob.Take());
}

// A variable rail part of the base length with its limits.
inline std::unique_ptr<CKZRParts> VariablePart(std::uint32_t partId, float base, float minLength, float maxLength)
{
    kzr_fixture::PartBlob blob;
    blob.Header()
        .Id(partId)
        .Kind(0x1000, 1, u"線路")
        .Name(u"可変線路")
        .SecondName(u"可変")
        .RailKind(1)
        .Variable(base, minLength, maxLength)
        .Joint(0, 0, 0, 0)
        .Joint(base, 0, 0, 180)
        .StraightPath(0, base)
        .PathEnds(0, 0.0f, 1.0f)
        .OutlineRect(0, -12, base, 12)
        .End();
    return kzr_test::ReadFixturePart(blob.Take());
}

} // namespace rail_test
