// A layout with a train of three cars whose save fails at any one of its
// writes, the cars' records included: the save reports the failure and the
// file saved before stays as it was.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "content/cars/car_train_fixture.h"
#include "layout/document/file/layout_file.h"
#include "platform/files/file.h"
#include "support/file_bytes.h"

namespace {

class TrainLayoutSaveTest : public CarTrainFixture {
protected:
    void TearDown() override { platform::SetFileWriteFaultForTesting(-1); }
};

TEST_F(TrainLayoutSaveTest, AFailedWriteAnywhereFailsTheSaveAndKeepsTheOldFile)
{
    const auto path = kzr_test::TestFile("train.kzrqj");
    ASSERT_EQ(SaveLayoutFile(*document, kzr_test::ToU16(path)), S_OK);
    const std::string old = kzr_test::ReadFileBytes(path);

    // Every car with settings of its own, so that its records are long.
    for (int i = 0; i < train->GetCarCount(); ++i) {
        Car(i)->SetName(u"車両" + std::u16string(1, static_cast<char16_t>(u'0' + i)));
        Car(i)->objectLinks[2].objectId = 100 + i;
    }
    platform::SetFileWriteFaultForTesting(std::numeric_limits<std::int64_t>::max());
    ASSERT_EQ(SaveLayoutFile(*document, kzr_test::ToU16(kzr_test::TestFile("probe.kzrqj"))), S_OK);
    const std::int64_t writes = platform::FileWriteCountForTesting();
    ASSERT_GT(writes, 0);
    for (std::int64_t fail = 0; fail < writes; ++fail) {
        platform::SetFileWriteFaultForTesting(fail);
        EXPECT_EQ(SaveLayoutFile(*document, kzr_test::ToU16(path)), E_FAIL) << "write " << fail;
        EXPECT_TRUE(kzr_test::ReadFileBytes(path) == old) << "write " << fail;
    }
    platform::SetFileWriteFaultForTesting(-1);
    ASSERT_EQ(SaveLayoutFile(*document, kzr_test::ToU16(path)), S_OK);
    EXPECT_FALSE(kzr_test::ReadFileBytes(path) == old);
}

} // namespace
