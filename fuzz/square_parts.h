#pragma once
// Parts 500 and 501, each with an 80 by 80 square outline: the parts the
// layout file target's object list knows, and the parts the seed tool's
// layouts place, so that the seeds' objects are made when read.
#include <cstdint>
#include <memory>
#include <vector>

#include "tests/support/object_test_document.h"

namespace fuzz_support {

// The part of `id`, or null for any other id.
inline CKZRParts* SquarePart(std::uint32_t id)
{
    static const std::vector<std::unique_ptr<CKZRParts>> parts = [] {
        std::vector<std::unique_ptr<CKZRParts>> made;
        for (std::uint32_t partId : {500u, 501u})
            made.push_back(MakeSquarePart(partId, 40.0f));
        return made;
    }();
    for (const auto& part : parts)
        if (part->partId == id)
            return part.get();
    return nullptr;
}

} // namespace fuzz_support
