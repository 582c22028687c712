// What Load, Save, a drop and the command line take a file as, by its name's ending.
#include "FileKinds.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

// Pairs a file name with the kind expected when it is loaded and the kind expected when it is
// saved, and one test body puts the same name to LoadKindOf and SaveKindOf. The two kinds are
// listed apart because they can differ: "a.ogg" loads as Sound but saves as None.
struct KindCase {
    const char* pName;
    TLoadKind load;
    TSaveKind save;
};

class FileKindsTest : public testing::TestWithParam<KindCase> {};

TEST_P(FileKindsTest, EndingTellsTheKindInAnyCase) {
    // EXPECT, not ASSERT, so a wrong load kind still lets the save kind be checked.
    EXPECT_EQ(LoadKindOf(QString::fromUtf8(GetParam().pName)), GetParam().load);
    EXPECT_EQ(SaveKindOf(QString::fromUtf8(GetParam().pName)), GetParam().save);
}

// Only the last ending counts, and it must match whole: "a.b.BMP" is Bmp, while "a.wav.txt",
// "a.pngx" and "wav" without a dot are None. With no name generator given, cases are numbered by
// position, so a row put in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Names, FileKindsTest,
                         testing::Values(KindCase{"a.wav", TLoadKind::Sound, TSaveKind::Sound},
                                         KindCase{"A.WaV", TLoadKind::Sound, TSaveKind::Sound},
                                         KindCase{"x/a.FLAC", TLoadKind::Sound, TSaveKind::Sound},
                                         KindCase{"a.ogg", TLoadKind::Sound, TSaveKind::None},
                                         KindCase{"a.AIFF", TLoadKind::Sound, TSaveKind::None},
                                         KindCase{"a.w64", TLoadKind::Sound, TSaveKind::None},
                                         KindCase{"a.bmp", TLoadKind::Bmp, TSaveKind::Picture},
                                         KindCase{"a.b.BMP", TLoadKind::Bmp, TSaveKind::Picture},
                                         KindCase{"a.Png", TLoadKind::Png, TSaveKind::Picture},
                                         KindCase{"a.jpg", TLoadKind::Jpeg, TSaveKind::None},
                                         KindCase{"a.JPEG", TLoadKind::Jpeg, TSaveKind::None},
                                         KindCase{"a.wav.txt", TLoadKind::None, TSaveKind::None},
                                         KindCase{"wav", TLoadKind::None, TSaveKind::None},
                                         KindCase{"a.pngx", TLoadKind::None, TSaveKind::None},
                                         KindCase{"", TLoadKind::None, TSaveKind::None}));

} // namespace
} // namespace tessaly
