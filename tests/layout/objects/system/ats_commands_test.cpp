// The sensor command catalogue: its size and order, sample rows with their
// parameter guides and defaults, lookups by code, and which rows each target
// kind of the editor may use.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "layout/objects/system/ats_commands.h"

namespace {

TEST(ATSCommandCatalogue, HasEveryRowInOrder)
{
    const auto rows = ATSCommandCatalogue();
    // The exact size is asserted first because the sample rows are addressed by position; a row
    // added or removed has to be reflected here and in the indices below.
    ASSERT_EQ(rows.size(), 246u);
    EXPECT_EQ(rows.front().code, 0x1000);
    EXPECT_EQ(rows.back().code, 0x19242);
    EXPECT_EQ(rows.back().targetType, kATSScopeAnyObject);
    for (const ATSCommandDef& row : rows) {
        EXPECT_NE(row.code, 0);
        // Only these two flag values are valid. The sensor copies the flag from this table when it
        // loads a command, so another value here would reach loaded commands.
        EXPECT_TRUE(row.directionFlag == 0 || row.directionFlag == kATSBothDirections) << std::hex << row.code;
        // A default is only given with a guide.
        if (row.guide[0] == '\0') {
            // A default text without a guide would fill in a parameter whose meaning the user is
            // never told.
            EXPECT_STREQ(row.defaultParam, "") << std::hex << row.code;
        }
    }
}

TEST(ATSCommandCatalogue, SampleRows)
{
    struct Case {
        std::size_t index;
        std::int32_t type, code, flag;
        const char *name, *guide, *dflt;
    };
    // The index fixes each row's place as well as its content. Codes do not rise with the index,
    // since 0x9102 is at 112 and 0x31A2 at 142, so a lookup cannot rely on sorted codes. Quotes in
    // a default are part of the parameter text.
    const Case cases[] = {
        {0, 0x2003, 0x1000, 2, "順方向なら閉じる、逆は開く(両方向実行)", "", ""},
        {1, 0x2003, 0x1001, 0, "方向表示器設定", "方向表示(0...3)", ""},
        {10, 0x1003, 0x2000, 0, "信号機#0を設定", "信号状態値", "1"},
        {33, 0x3009, 0x3000, 0, "指定距離(mm)で停止", "距離(mm)", "200"},
        {109, 0x3009, 0x3192, 0, "ユーザーテクスチャーを使用(名前指定)", "号車(1...),リソース名(文字列)",
         "1,\"texname\""},
        {112, kATSScopeSystem, 0x9102, 0, "天候の生成", "天候の種類", "0"},
        {115, kATSScopeSystem, 0x9112, 2, "同じグループの踏切/ドアの自動開閉制御(両方向実行)", "踏切グループ番号/TAG",
         "0"},
        {116, kATSScopeSystem, 0x9200, 0, "ティッカーにメッセージを表示", "メッセージ(文字列)", "\"text\""},
        {142, 0x3009, 0x31A2, 0, "編成番号を設定", "編成番号またはステータス", "\"9999N\""},
        {149, 0x3009, 0x31B0, 0, "クルーズ制御を開始する  [V2]", "巡航速度(km/h),警戒距離(mm),間隔距離(mm),時間係数(s)",
         "60,1000,150,1.0"},
        {150, 0x3009, 0x31B1, 0, "クルーズ制御を終了する  [V2]", "", ""},
        {245, kATSScopeAnyObject, 0x19242, 0, "プロセスステータスをテキストに変換 [V2]", "プロセスステータス", "key"},
    };
    const auto rows = ATSCommandCatalogue();
    for (const Case& c : cases) {
        // The assertion ends the test before a short catalogue is indexed past its end.
        ASSERT_LT(c.index, rows.size());
        const ATSCommandDef& row = rows[c.index];
        SCOPED_TRACE(c.index);
        EXPECT_EQ(row.targetType, c.type);
        EXPECT_EQ(row.code, c.code);
        EXPECT_EQ(row.directionFlag, c.flag);
        EXPECT_STREQ(row.name, c.name);
        EXPECT_STREQ(row.guide, c.guide);
        EXPECT_STREQ(row.defaultParam, c.dflt);
    }
}

TEST(ATSCommandCatalogue, LookupByCodeTakesTheFirstRow)
{
    // 0x19002 has a row for the system and another for any object. The plain lookup returns the
    // system row because it comes first.
    const ATSCommandDef* row = FindATSCommandDef(0x19002);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->targetType, kATSScopeSystem);
    // Code 0 marks no command and has no row, so it gives null just like an unknown code.
    EXPECT_EQ(FindATSCommandDef(0), nullptr);
    EXPECT_EQ(FindATSCommandDef(0x12345), nullptr);
    // The scope-1 copy is the one found for an object kind.
    const ATSCommandDef* forPoint = FindATSCommandDefForKind(0x1002, 0x19002);
    // The lookup by kind passes over the system row that the plain lookup stops at and goes on to
    // the row this kind may use.
    ASSERT_NE(forPoint, nullptr);
    EXPECT_EQ(forPoint->targetType, kATSScopeAnyObject);
    // 0x3000 exists, but its row belongs to 0x3009, so for kind 0x1002 the result is null.
    EXPECT_EQ(FindATSCommandDefForKind(0x1002, 0x3000), nullptr);
}

TEST(ATSCommandCatalogue, RowsAllowedPerTargetKind)
{
    const auto kinds = ATSTargetKinds();
    ASSERT_EQ(kinds.size(), 11u);
    EXPECT_EQ(kinds.front().kind, kATSTargetDetectedTrain);
    EXPECT_STREQ(kinds.back().name, "システム");
    std::size_t system = 0, any = 0, train = 0, detected = 0;
    for (const ATSCommandDef& row : ATSCommandCatalogue()) {
        // Each comparison adds 1 or 0, so the three sums count the rows of their scopes in a
        // single pass.
        system += row.targetType == kATSScopeSystem;
        any += row.targetType == kATSScopeAnyObject;
        train += row.targetType == 0x3009;
        if (ATSCommandAllowed(kATSTargetDetectedTrain, row))
            ++detected;
        // The system target takes its own rows only; rows for any object do not count for it,
        // unlike for the object kinds.
        EXPECT_EQ(ATSCommandAllowed(kATSTargetSystem, row), row.targetType == kATSScopeSystem);
        EXPECT_EQ(ATSCommandAllowed(0x1003, row), row.targetType == 0x1003 || row.targetType == kATSScopeAnyObject);
    }
    // A detected train has no rows of its own type and uses those of 0x3009 together with those
    // for any object.
    EXPECT_EQ(detected, train + any);
    // The eight numbers are the row counts of the other target types, 33 together, which leaves
    // 213 for the three counted scopes. A row with a new target type breaks this sum.
    EXPECT_EQ(system + any + train + 4 + 9 + 4 + 4 + 6 + 2 + 1 + 3, 246u);
}

} // namespace
