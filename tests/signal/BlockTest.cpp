/*
 * Checks how Block behaves in memory: what construction, resizing and copying keep, which elements
 * each operation touches, and which calls end in a failed check. Most tests build a Block with
 * MakeBlock, apply one operation and compare the whole contents through Values, so that a write
 * outside the expected range shows too. Results are mostly exact in binary and compared with
 * EXPECT_EQ. The death tests run each violating statement in a child process, so the Blocks they
 * share are unchanged for the next one.
 */
#include "Block.h"
#include "BlockSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

namespace tessaly {
namespace {

using test::MakeBlock;

std::vector<double> Values(const Block& b) {
    std::vector<double> v;
    for (int i = 0; i < b.GetSize(); ++i) v.push_back(b[i]);
    return v;
}

TEST(BlockTest, ConstructionAndSetSizeResetEverything) {
    Block empty;
    EXPECT_EQ(empty.GetSize(), 0);

    Block b(3);
    EXPECT_EQ(Values(b), (std::vector<double>{0, 0, 0}));
    // Values and attributes are all moved off their defaults first; one that SetSize left alone
    // would show below.
    b[1] = 7.0;
    b.SetStep(0.5);
    b.SetStart(2.0);
    b.SetTag(9);
    b.SetDomain(dmSpec);
    b.SetCheckRange(false);
    b.SetSize(3); // the same size still discards values and attributes
    EXPECT_EQ(Values(b), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(b.GetStep(), 1.0);
    EXPECT_EQ(b.GetStart(), 0.0);
    EXPECT_EQ(b.GetTag(), 0);
    EXPECT_EQ(b.GetDomain(), dmTime);
    EXPECT_TRUE(b.SetCheckRange(true)); // checking was switched back on
}

TEST(BlockTest, CopyConstructorCopiesValuesButNotAttributes) {
    Block src = MakeBlock({1, 2, 3}, dmComp);
    src.SetStep(0.25);
    // All three values arrive although the source is dmComp. Code that needs the domain or step as
    // well has to set them on the copy.
    Block copy(src);
    EXPECT_EQ(Values(copy), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(copy.GetDomain(), dmTime);
    EXPECT_EQ(copy.GetStep(), 1.0);
}

TEST(BlockTest, OutOfRangeAccessWithoutCheckingUsesTheSharedDummy) {
    Block a(4), b(2);
    a.SetCheckRange(false);
    b.SetCheckRange(false);
    EXPECT_EQ(a[-1], 0.0);
    // Lands in the dummy that a and b share. Without the zeroing, b[100] would read 5.0 next.
    a[-1] = 5.0;
    EXPECT_EQ(b[100], 0.0); // any out-of-range access of any Block zeroes the dummy
    EXPECT_EQ(Values(a), (std::vector<double>{0, 0, 0, 0}));
}

TEST(BlockTest, DefaultRangeCoversLowerHalfOfSpectrum) {
    Block time = MakeBlock({1, 1, 1, 1, 1, 1, 1, 1});
    time.Fill(0.0);
    EXPECT_EQ(Values(time), std::vector<double>(8, 0.0));

    Block spec = MakeBlock({1, 1, 1, 1, 1, 1, 1, 1}, dmSpec);
    spec.Fill(0.0);
    // The default end in dmSpec is (8 - 1) >> 1 = 3, so indices 4 to 7 keep their 1.
    EXPECT_EQ(Values(spec), (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
    // Mean uses the same default range; over all eight elements it would be 0.5.
    EXPECT_EQ(spec.Mean(), 0.0);

    Block odd = MakeBlock({2, 4, 6, 8, 10}, dmSpec); // (5 - 1) >> 1 = 2
    EXPECT_EQ(odd.Sum(), 12.0);
}

TEST(BlockTest, CopyRangeConventions) {
    const Block src = MakeBlock({0, 1, 2, 3, 4, 5, 6, 7});
    Block dst(4);
    dst.Copy(src); // the default end is the destination's last index
    EXPECT_EQ(Values(dst), (std::vector<double>{0, 1, 2, 3}));
    dst.Copy(src, 4, 7); // the upper half of a Block twice the size, to index 0
    EXPECT_EQ(Values(dst), (std::vector<double>{4, 5, 6, 7}));
    // Source indices 1 to 2 go to destination index 2 onwards; elements 0 and 1 keep what the
    // previous copy left.
    dst.Copy(src, 1, 2, 2);
    EXPECT_EQ(Values(dst), (std::vector<double>{4, 5, 1, 2}));
}

TEST(BlockTest, ArithmeticWithBlocksAndNumbers) {
    Block a = MakeBlock({1, 2, 3, 4});
    a += MakeBlock({1, 1, 1, 1});
    EXPECT_EQ(Values(a), (std::vector<double>{2, 3, 4, 5}));
    a -= MakeBlock({2, 2, 2, 2});
    EXPECT_EQ(Values(a), (std::vector<double>{0, 1, 2, 3}));
    a *= MakeBlock({2, 2, 3, 3});
    EXPECT_EQ(Values(a), (std::vector<double>{0, 2, 6, 9}));
    a /= MakeBlock({2, 0, 3, 0}); // a zero divisor gives 0
    EXPECT_EQ(Values(a), (std::vector<double>{0, 0, 2, 0}));
    (a += 1.0) *= 2.0;
    // The operators return the Block itself, so both steps act on a: (2 + 1) * 2 = 6. A returned
    // copy would leave 3 there.
    EXPECT_EQ(Values(a), (std::vector<double>{2, 2, 6, 2}));

    Block spec = MakeBlock({1, 1, 1, 1}, dmSpec); // scalar operators ignore the domain
    spec += 1.0;
    EXPECT_EQ(Values(spec), (std::vector<double>{2, 2, 2, 2}));
}

TEST(BlockTest, ProductOfPackedSpectraIsComplex) {
    Block a = MakeBlock({1, 2, 3, 4}, dmComp); // pairs (1, 3) and (2, 4)
    a *= MakeBlock({1, 0, 0, 1}, dmComp);      // pairs (1, 0) and (0, 1)
    // Real parts fill the lower half, imaginary parts the upper: (2 + 4i) * i = -4 + 2i lands at
    // indices 1 and 3. The first pair is complex too; element-wise, index 2 would be 3 * 0 = 0.
    EXPECT_EQ(Values(a), (std::vector<double>{1, -4, 3, 2}));
    EXPECT_EQ(a.GetDomain(), dmComp);

    Block b = MakeBlock({1, 2, 3, 4}, dmComp); // one side not dmComp: element-wise
    b *= MakeBlock({1, 0, 0, 1});
    EXPECT_EQ(Values(b), (std::vector<double>{1, 0, 0, 4}));
}

TEST(BlockTest, Statistics) {
    Block b = MakeBlock({1, 2, 3, 4});
    EXPECT_EQ(b.Sum(), 10.0);
    EXPECT_EQ(b.Mean(), 2.5);
    // The squared deviations add up to 5 and are divided by n - 1 = 3.
    EXPECT_DOUBLE_EQ(b.StdDev(), std::sqrt(5.0 / 3.0));
    EXPECT_EQ(b.Mean(1, 2), 2.5);
    b.RemoveMean();
    EXPECT_EQ(Values(b), (std::vector<double>{-1.5, -0.5, 0.5, 1.5}));

    // The mean of the lower half of a spectrum is subtracted from every element.
    Block spec = MakeBlock({2, 4, 10, 10}, dmSpec);
    spec.RemoveMean();
    // The mean is (2 + 4) / 2 = 3; over all four elements it would be 6.5.
    EXPECT_EQ(Values(spec), (std::vector<double>{-1, 1, 7, 7}));
}

TEST(BlockTest, ExtremaKeepTheFirstIndexAmongTies) {
    BlockExtrema st{};
    MakeBlock({3, 1, 3, 1}).GetExtrema(st);
    EXPECT_EQ(st.dMax, 3.0);
    EXPECT_EQ(st.iMax, 0);
    EXPECT_EQ(st.dMin, 1.0);
    EXPECT_EQ(st.iMin, 1);

    // Both ends are included, and the indices found count from the Block's start, not from the
    // range's.
    MakeBlock({5, 9, -2, 9, -2}).GetExtrema(st, 1, 4);
    EXPECT_EQ(st.iMax, 1);
    EXPECT_EQ(st.iMin, 2);
}

TEST(BlockDeathTest, ContractViolations) {
    Block b4(4), b8(8);
    EXPECT_DEATH(b4[4] = 1.0, test::CheckMessage("!m_bDoCheckRange"));
    EXPECT_DEATH(b4[-1], test::CheckMessage("!m_bDoCheckRange"));
    // The last value would go to index 5 - 2 + 1 = 4, one past the end of b4.
    EXPECT_DEATH(b4.Copy(b8, 2, 5, 1),
                 test::CheckMessage("iKf-iKd+iKn<m_iSize && iKn>=0 && iKd<=iKf"));
    EXPECT_DEATH(b4 += b8, test::CheckMessage("m_iSize==bOper.m_iSize"));
    EXPECT_DEATH(b4 *= b8, test::CheckMessage("m_iSize==bOper.m_iSize"));
    EXPECT_DEATH(b4.Sum(4, 4), test::CheckMessage("iKd<m_iSize && iKf<m_iSize || iKd<iKf"));
    Block empty;
    // The copy constructor goes through the range check, so an empty Block cannot be its source.
    EXPECT_DEATH(Block copy(empty), test::CheckMessage("iKd<m_iSize && iKf<m_iSize || iKd<iKf"));
}

TEST(BlockDeathTest, RangesBeyondTheEndStopAtTheCheck) {
    // The range check lets iKd < iKf through even past the end (Copy needs that for its
    // destination); nothing may then read or write past either Block's end.
    Block b4(4), b8(8);
    // 4 < 7 satisfies the range check, so the second check has to catch that index 7 is beyond b4.
    EXPECT_DEATH(b4.Fill(1.0, 4, 7),
                 test::CheckMessage("iKd >= 0 && (iKd > iKf || iKf < m_iSize)"));
    EXPECT_DEATH(b4.Sum(2, 9), test::CheckMessage("iKd >= 0 && (iKd > iKf || iKf < m_iSize)"));
    // The default end comes from the destination, here 7, but b4 ends at 3: a shorter source needs
    // an explicit end.
    EXPECT_DEATH(b8.Copy(b4), test::CheckMessage("iKd>=0 && iKf<bSrc.m_iSize"));
}

TEST(Log2Test, PowersOfTwoAndViolations) {
    EXPECT_EQ(Log2(1), 0);
    EXPECT_EQ(Log2(2), 1);
    EXPECT_EQ(Log2(32768), 15);
    EXPECT_DEATH(Log2(0), test::CheckMessage("(1 << M) == N"));
    EXPECT_DEATH(Log2(12), test::CheckMessage("(1 << M) == N"));
}

} // namespace
} // namespace tessaly
