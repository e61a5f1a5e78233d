#include "persistence/XMLLibBlocks.h"
#include "persistence/XMLLib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#ifdef QUORVEX_XML_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

using XMLLib::BlockDelay;
using XMLLib::BlocksKept;
using XMLLib::TBlockQueue;

constexpr std::size_t kSize = 48;

// A queue of its own, emptied whatever the test leaves in it.
struct TQueue : TBlockQueue
{
    TQueue() : TBlockQueue{kSize} {}
    ~TQueue() { XMLLib::FreeBlocks(*this); }
};

std::vector<void*> GiveNew(TQueue& Queue, int Count)
{
    std::vector<void*> given;
    for (int i = 0; i < Count; ++i) {
        given.push_back(::operator new(kSize));
        XMLLib::GiveBlock(Queue, given.back(), kSize);
    }
    return given;
}

TEST(XMLLibBlocks, FreedBlocksAreTakenAgainInTheOrderTheyCameAfterTheDelay)
{
    TQueue queue;
    const std::vector<void*> given = GiveNew(queue, BlockDelay + 2);
    EXPECT_EQ(queue.Count, BlockDelay + 2);
    void* first = XMLLib::TakeBlock(queue, kSize);
    void* second = XMLLib::TakeBlock(queue, kSize);
    EXPECT_EQ(first, given[0]);
    EXPECT_EQ(second, given[1]);
    // Only as many as the delay wait now: the next block is a new one.
    void* fresh = XMLLib::TakeBlock(queue, kSize);
    EXPECT_EQ(queue.Count, BlockDelay);
    for (void* block : given)
        EXPECT_NE(fresh, block);
    // Taken blocks are whole objects again.
    std::memset(first, 0x5a, kSize);
    std::memset(second, 0x5a, kSize);
    ::operator delete(first);
    ::operator delete(second);
    ::operator delete(fresh);
}

TEST(XMLLibBlocks, BlocksOfAnotherSizePassThroughAndTheQueueStaysBounded)
{
    TQueue queue;
    void* other = XMLLib::TakeBlock(queue, kSize + 8);
    XMLLib::GiveBlock(queue, other, kSize + 8);
    XMLLib::GiveBlock(queue, nullptr, kSize);
    EXPECT_EQ(queue.Count, 0);

    GiveNew(queue, BlocksKept + 3);
    EXPECT_EQ(queue.Count, BlocksKept);
}

#ifdef QUORVEX_XML_ASAN
TEST(XMLLibBlocks, AWaitingBlockCannotBeUsedUnnoticed)
{
    TQueue queue;
    const std::vector<void*> given = GiveNew(queue, BlockDelay + 1);
    for (void* block : given)
        EXPECT_EQ(__asan_region_is_poisoned(block, kSize), block);
    void* taken = XMLLib::TakeBlock(queue, kSize);
    EXPECT_EQ(__asan_region_is_poisoned(taken, kSize), nullptr);
    ::operator delete(taken);

    // The same holds for the tree's own objects.
    auto* node = new TXMLNode(nullptr);
    TXMLNode* freed = node;
    delete node;
    EXPECT_TRUE(__asan_address_is_poisoned(freed));
}

TEST(XMLLibBlocksDeathTest, ABlockFreedTwiceStopsTheProgram)
{
    EXPECT_DEATH(
        {
            TQueue queue;
            void* block = ::operator new(kSize);
            XMLLib::GiveBlock(queue, block, kSize);
            XMLLib::GiveBlock(queue, block, kSize);
        },
        "freed twice");
}
#endif

// Elements, attribute lists and attributes made in recycled memory read and
// write as new ones do, however many documents came before.
TEST(XMLLibBlocks, DocumentsReadOneAfterAnotherKeepTheirContent)
{
    const QByteArray texts[] = {
        R"(<r><a V="1" TypeKind="integer" /><b><c x="y">text</c></b></r>)",
        R"(<q><z V="long value that is not shared between documents" /><y><x/><w k="1" l="2" m="3" n="4" o="5"/></y></q>)",
    };
    QByteArray first[2];
    // A few rounds more than the delay: without the sanitizer it is 0 and
    // blocks are taken again at once.
    for (int round = 0; round < 3 * BlockDelay + 3; ++round) {
        for (int i = 0; i < 2; ++i) {
            TXMLLib doc;
            ASSERT_TRUE(doc.LoadFromString(texts[i]));
            const QByteArray written = doc.ToString();
            if (round == 0)
                first[i] = written;
            else
                ASSERT_EQ(written, first[i]) << "round " << round;
        }
    }
    // After the header, what was read.
    EXPECT_TRUE(
        first[0].endsWith(R"(?><r>  <a V="1" TypeKind="integer" />  <b>    <c x="y">text</c>  </b></r>)"))
        << first[0].constData();
    EXPECT_TRUE(first[1].endsWith(
        R"(?><q>  <z V="long value that is not shared between documents" />  <y>    <x />    <w k="1" l="2" m="3" n="4" o="5" />  </y></q>)"))
        << first[1].constData();
}

} // namespace
