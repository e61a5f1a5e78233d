#include "platform/LargePages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

TEST(LargePages, GivesWholeAlignedZeroedPagesOnly)
{
    const std::size_t page = LargePages::PageSize();
    ASSERT_GE(page, std::size_t(65536));
    ASSERT_EQ(page & (page - 1), 0u);
    // Sizes that are no whole number of pages give nothing.
    for (const std::size_t size : {std::size_t(0), page / 2, page + 1})
        EXPECT_EQ(LargePages::Map(size), nullptr) << size;
    for (const std::size_t pages : {1, 3}) {
        const std::size_t size = pages * page;
        auto* room = static_cast<unsigned char*>(LargePages::Map(size));
        ASSERT_NE(room, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(room) % page, 0u);
        // Zeroed and writable to its last byte.
        EXPECT_EQ(room[0], 0);
        EXPECT_EQ(room[size - 1], 0);
        std::memset(room, 0xA5, size);
        EXPECT_EQ(room[size - 1], 0xA5);
        LargePages::Unmap(room, size);
    }
    LargePages::Unmap(nullptr, page);
}

// A hint for memory of the allocator's: any start and size, whole large pages
// inside or none, and the memory keeps what it holds and stays usable.
TEST(LargePages, AdviceLeavesTheMemoryAsItWas)
{
    const std::size_t page = LargePages::PageSize();
    LargePages::Advise(nullptr, 4 * page);
    for (const std::size_t size : {std::size_t(1), page, 2 * page + 3, 5 * page}) {
        std::vector<unsigned char> room(size + 1);
        for (std::size_t i = 0; i < room.size(); ++i)
            room[i] = static_cast<unsigned char>(i * 7);
        // An odd start, as the allocator's data lies after its header.
        LargePages::Advise(room.data() + 1, size);
        for (std::size_t i = 0; i < room.size(); ++i)
            ASSERT_EQ(room[i], static_cast<unsigned char>(i * 7)) << size << " " << i;
        std::memset(room.data(), 0x5A, room.size());
        EXPECT_EQ(room[size], 0x5A);
    }
}
