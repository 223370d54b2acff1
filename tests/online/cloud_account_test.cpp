// The application's cloud account against the local endpoint: the menu
// command keeps the login while a layout is open, a ping reply that ends
// the session unloads the trains, a login with an id that is no plain id
// is refused; and layouts that name user-made trains find their cars on
// an installation where the same trains have other keys, also after a
// save while logged out.
#include "online/cloud_account.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "cloud_test_server.h"
#include "content/cars/car.h"
#include "core/app/app_base.h"
#include "layout/document/core/app_documents.h"
#include "layout/document/core/document.h"
#include "layout/document/file/layout_file.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/trains/train.h"
#include "layout/objects/trains/train_car.h"
#include "layout/parts/parts.h"
#include "layout/parts/parts_catalog.h"
#include "layout/parts/train_parts.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/patience.h"
#include "support/test_home.h"
#include "support/track_layout.h"
#include "support/user_train_file.h"

namespace {

// Sets the maker and the name and leaves the other fields at their defaults, so two specs from
// here differ in nothing else.
kzr_test::UserTrainSpec Spec(const char16_t* maker, const char16_t* name)
{
    kzr_test::UserTrainSpec s;
    s.maker = maker;
    s.name = name;
    return s;
}

// Gives each test a data folder of its own and an empty train parts library. Both belong to the
// whole process, so trains left by one test would otherwise show up in the next.
class CloudAccount : public CloudServerTest {
protected:
    void SetUp() override
    {
        CloudServerTest::SetUp();
        // Static because the test framework builds a new fixture object for each test; a plain
        // member would give the same folder name every time.
        static int n = 0;
        folder = kzr_test::TestFile("cloud_account_" + std::to_string(++n));
        std::filesystem::create_directories(folder);
        CAppBase::Get()->SetAppDataFolder(kzr_test::ToU16(folder) + u"/");
        PartsCatalog().GetTrainPartsLibrary().Clear();
    }
    void TearDown() override
    {
        // Also covers a test that an ASSERT ended before it deleted its own documents. The
        // documents go while the factory and the parts library are still there.
        CAppBase::Get()->DeleteAllDocuments();
        CAppBase::Get()->SetDocumentFactory(nullptr);
        PartsCatalog().GetTrainPartsLibrary().Clear();
        CloudServerTest::TearDown();
    }

    // Writes the spec as a train file into the test's folder, which SetUp must have made, and
    // returns the path as the UTF-16 text AddTrainFile takes.
    std::u16string TrainFile(const std::string& name, const kzr_test::UserTrainSpec& spec)
    {
        kzr_test::WriteFileBytes(folder / name, kzr_test::UserTrainFile(spec));
        return kzr_test::ToU16(folder / name);
    }

    std::filesystem::path folder;
};

} // namespace

TEST_F(CloudAccount, PingLogoutEndsTheSessionHereAndUnloadsTheTrains)
{
    // The hash is the MD5 of "password", the password set below, so the login is accepted; the
    // ping is then answered with the end of the session.
    Configure(R"({"accounts": {"a&b": "5f4dcc3b5aa765d61d8327deb882cf99"}, "ping": "ping-logout"})");
    CCloudAccount account;
    account.Session().SetAccount(u"a&b", u"password", false);
    ASSERT_TRUE(account.LoginAndLoad());
    EXPECT_EQ(account.Trains().GetMaxCount(), 4096);
    const UserTrainInfo* added = account.Trains().AddTrainFile(TrainFile("a.k5t", Spec(u"A", u"n1")));
    ASSERT_NE(added, nullptr);
    // The key is copied now because the list is emptied further down, and the entry behind the
    // pointer should not be read after that.
    const std::uint32_t gid = added->gid;
    ASSERT_NE(PartsCatalog().GetTrainPartsLibrary().FindTrainKey(gid), nullptr);

    // The reply comes in after this call, so the test polls in steps of 10 ms. CheckPingReply has
    // to follow the finished ping; the state of the session, the list and the parts library is
    // looked at after it.
    account.Ping();
    kzr_test::WaitUntil([&] { return account.Session().IsPingFinished(); },
                        [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
    ASSERT_TRUE(account.CheckPingReply());
    EXPECT_FALSE(account.IsLoggedIn());
    EXPECT_EQ(account.Trains().Count(), 0);
    EXPECT_EQ(PartsCatalog().GetTrainPartsLibrary().FindTrainKey(gid), nullptr);
    ASSERT_EQ(s_boxes.size(), 1u);
    EXPECT_EQ(s_boxes[0], cloud_text::kEndedByServer);
    // The list was kept for the next login.
    EXPECT_TRUE(std::filesystem::exists(folder / "usertrQJU1.xml"));
}

TEST_F(CloudAccount, TheAccountCommandKeepsTheLoginWhileALayoutIsOpen)
{
    // Registered before NewDocument is called; TearDown takes the document factory away again.
    CKZRDocument::RegisterWithApp();
    CCloudAccount account;
    account.Session().SetAccount(u"a&b", u"password", false);
    ASSERT_TRUE(account.LoginAndLoad());
    CKZRDocument* document = NewDocument(*CAppBase::Get());
    ASSERT_NE(document, nullptr);
    CAppBase::Get()->SelectDocument(document->GetDocumentNumber());
    // With a layout open the command shows one box, which tells that the login is kept, and the
    // session stays.
    account.Logout();
    EXPECT_TRUE(account.IsLoggedIn());
    ASSERT_EQ(s_boxes.size(), 1u);
    EXPECT_EQ(s_boxes[0], cloud_text::kKeepLogin);

    // Without a layout it asks; No keeps the session.
    CAppBase::Get()->DeleteAllDocuments();
    // The answer given to the message box. It is set to Yes right after the call, so that a later
    // box is not answered with No.
    s_answer = platform::IDNO;
    account.Logout();
    s_answer = platform::IDYES;
    EXPECT_TRUE(account.IsLoggedIn());
    // The boxes were not cleared, so the question is the second one, after the notice from the
    // first attempt.
    ASSERT_EQ(s_boxes.size(), 2u);
    EXPECT_EQ(s_boxes[1], cloud_text::kAskLogout);
}

TEST_F(CloudAccount, AUserIdThatIsNoPlainIdIsRefusedAndNamesNoFile)
{
    // The password is right here; the login fails on the user id in the reply alone.
    Configure(R"({"accounts": {"a&b": "5f4dcc3b5aa765d61d8327deb882cf99"}, "userid": "../x"})");
    CCloudAccount account;
    // Auto-login is on, so there is a saved account that a refusal could erase. The check of
    // GetAccount below shows that a reply of this kind leaves it.
    account.Session().SetAccount(u"a&b", u"password", true);
    EXPECT_FALSE(account.LoginAndLoad());
    EXPECT_FALSE(account.IsLoggedIn());
    account.ReportLoginProblem(account.GetLastLoginCode());
    ASSERT_EQ(s_boxes.size(), 1u);
    EXPECT_EQ(s_boxes[0], cloud_text::kNotUnderstood);
    EXPECT_EQ(account.Session().GetAccount(), u"a&b");
    // Taken as a file name relative to the test's folder, the id "../x" would lead to x.xml in the
    // parent folder, so that is where the test looks.
    EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / "x.xml"));
}

TEST_F(CloudAccount, WithoutAnAddressTheUserIsToldAndNothingIsErased)
{
    RegWriteString(kAppSettingsSubKey, u"NetCloudUrl", u"");
    CCloudAccount account;
    // With auto-login on, the password hash goes into the saved login store; the failed login must
    // leave it there.
    account.Session().SetAccount(u"a&b", u"password", true);
    EXPECT_FALSE(account.LoginAndLoad());
    account.ReportLoginProblem(account.GetLastLoginCode());
    ASSERT_EQ(s_boxes.size(), 1u);
    EXPECT_EQ(s_boxes[0], cloud_text::kNoAddress);
    std::string saved;
    // The store is asked with the account name as it was typed, not in its XML-escaped form.
    ASSERT_TRUE(CCloudSession::SavedLoginStore().Get("a&b", saved));
    EXPECT_EQ(saved, "5f4dcc3b5aa765d61d8327deb882cf99");

    // This address is https and so gets past the check that stops the empty one. The failure now
    // comes from the connection to port 1 of the local machine, and the user gets another message.
    RegWriteWString(kAppSettingsSubKey, u"NetCloudUrl", u"https://127.0.0.1:1/");
    // Cleared so that the count of one below covers the second attempt by itself.
    s_boxes.clear();
    EXPECT_FALSE(account.LoginAndLoad());
    account.ReportLoginProblem(account.GetLastLoginCode());
    ASSERT_EQ(s_boxes.size(), 1u);
    EXPECT_EQ(s_boxes[0], cloud_text::kUnreachable);
    EXPECT_EQ(account.Session().GetAccount(), u"a&b");
}

// [SECTION] Layouts naming user-made trains

namespace {

// Works without a server or a login: Install puts a list of trains in place, and the documents
// opened after it find their cars there. Install must therefore come before Open.
class UserTrainLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallCarServices();
        static int n = 0;
        folder = kzr_test::TestFile("user_train_layout_" + std::to_string(++n));
        std::filesystem::create_directories(folder);
        // The id 101 must agree with the one the resolver in NewDocument answers to; for another
        // id the resolver returns null.
        trainPart = kzr_test::ReadFixturePart(kzr_fixture::SystemPart(101, 0xF132));
        PartsCatalog().GetTrainPartsLibrary().Clear();
    }
    void TearDown() override
    {
        CAppBase::Get()->SetUserTrains(nullptr);
        PartsCatalog().GetTrainPartsLibrary().Clear();
    }

    // An installation: its own list, holding these trains in this order.
    std::unique_ptr<CUserTrainList> Install(const std::string& name, const std::vector<kzr_test::UserTrainSpec>& trains)
    {
        // Starting from an empty library makes the keys follow from the order of the trains: the
        // one at position i gets 0xF0000001 + i * 0x10000, so the third has 0xF0020001.
        PartsCatalog().GetTrainPartsLibrary().Clear();
        auto list = std::make_unique<CUserTrainList>();
        std::filesystem::create_directories(folder / name);
        list->SetDataFolder(kzr_test::ToU16(folder / name) + u"/");
        // No login runs here to set the limit, so it is set by hand before the first train is
        // added.
        list->SetMaxCount(4096);
        for (std::size_t i = 0; i < trains.size(); ++i) {
            const auto path = folder / name / ("t" + std::to_string(i) + ".k5t");
            kzr_test::WriteFileBytes(path, kzr_test::UserTrainFile(trains[i]));
            // EXPECT and not ASSERT, because a fatal assertion returns without a value and does
            // not compile in a function that returns one.
            EXPECT_NE(list->AddTrainFile(kzr_test::ToU16(path)), nullptr);
        }
        // The service is built on the list the caller gets back, so the caller holds on to that
        // list while working with the installation.
        CAppBase::Get()->SetUserTrains(std::make_unique<CUserTrainService>(*list));
        return list;
    }

    std::unique_ptr<CKZRDocument> NewDocument()
    {
        auto document = std::make_unique<CKZRDocument>();
        // Set before any content is made or read, since objects in a layout refer to their parts
        // by id.
        document->GetObjectList()->SetPartResolver(
            [this](std::uint32_t partId) -> CKZRParts* { return partId == 101 ? trainPart.get() : nullptr; });
        document->NewLayout();
        return document;
    }

    std::unique_ptr<CKZRDocument> Open(const std::filesystem::path& path)
    {
        auto document = NewDocument();
        EXPECT_EQ(OpenLayoutFile(*document, kzr_test::ToU16(path)), kLayoutOpenOk);
        return document;
    }

    // The part keys of the first train's cars; 0 for a car kept as read.
    static std::vector<std::uint32_t> CarKeys(CKZRDocument& document)
    {
        // Keys are gathered in object order and then in car order, so an expected vector also
        // checks that the cars keep their places.
        std::vector<std::uint32_t> keys;
        for (CKZRData* o = document.GetObjectList()->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
            if (auto* train = dynamic_cast<CKZRSYSTrain*>(o))
                for (const auto& car : train->cars)
                    keys.push_back(car && car->part ? car->part->key : 0);
        return keys;
    }

    std::filesystem::path folder;
    // Owned by the fixture and handed to the documents as a plain pointer, so the documents must
    // be gone before it. They are locals of the test body and end first.
    std::unique_ptr<CKZRParts> trainPart;
};

} // namespace

// Follows one train with a car of A and a car of B through four installations. The file is written
// under the first; the keys of A and B then differ with their positions in each later list, and
// the cars must follow the trains and not the numbers.
TEST_F(UserTrainLayout, CarsFindTheirTrainsUnderOtherKeysAndASaveLoggedOutKeepsTheMap)
{
    // All four share the name n1 and differ in the maker, so the name alone cannot tell them
    // apart.
    const auto a = Spec(u"A", u"n1"), b = Spec(u"B", u"n1"), c = Spec(u"C", u"n1"), x = Spec(u"X", u"n1");
    const auto path = folder / "user.kzr";
    {
        auto here = Install("one", {a, b});
        auto document = NewDocument();
        CKZRDataList* objects = document->GetObjectList();
        CUndoGroupScope scope(&document->Undo(), 10);
        // GetFirst is used without a null check, so NewLayout must have left an object in the
        // list.
        auto* train = dynamic_cast<CKZRSYSTrain*>(
            objects->CreateObjectInTree(0, objects->GetFirst()->id, trainPart.get(), 0));
        ASSERT_NE(train, nullptr);
        // A stands first in this list and has 0xF0000001, B second with 0xF0010001. These are the
        // keys the saved file knows.
        ASSERT_NE(train->CreateCar(0, PartsCatalog().GetTrainPartsLibrary().FindTrainKey(0xF0000001u)), nullptr);
        ASSERT_NE(train->CreateCar(1, PartsCatalog().GetTrainPartsLibrary().FindTrainKey(0xF0010001u)), nullptr);
        EXPECT_EQ(CarKeys(*document), (std::vector<std::uint32_t>{0xF0000001u, 0xF0010001u}));
        ASSERT_EQ(SaveLayoutFile(*document, kzr_test::ToU16(path)), S_OK);
    }
    {
        // Here A is not registered, and another train has A's old key.
        auto here = Install("two", {x, c, b});
        // Here X has 0xF0000001, C has 0xF0010001 and B has 0xF0020001. Cars bound by the keys in
        // the file would become X and C.
        auto document = Open(path);
        const UserTrainIdMap& map = document->FileState().userTrainIds;
        // The map goes from the key in the file to the key on this installation: B was second and
        // is third here.
        EXPECT_EQ(map.MapGid(0xF0010001u), 0xF0020001u);
        // Zero means that this installation has no train for the key.
        EXPECT_EQ(map.MapGid(0xF0000001u), 0u);
        // A's car is kept as read, not bound to the train under its old key.
        EXPECT_EQ(CarKeys(*document), (std::vector<std::uint32_t>{0xF0020001u}));
    }
    {
        // Both here, under keys of their own.
        auto here = Install("three", {c, x, b, a});
        // B is at position 2 and A at position 3, which gives 0xF0020001 and 0xF0030001. The car
        // of A still comes first.
        auto document = Open(path);
        EXPECT_EQ(CarKeys(*document), (std::vector<std::uint32_t>{0xF0030001u, 0xF0020001u}));

        // Saved with nobody logged in: the map the cars need stays.
        CAppBase::Get()->SetUserTrains(nullptr);
        const auto again = folder / "again.kzr";
        ASSERT_EQ(SaveLayoutFile(*document, kzr_test::ToU16(again)), S_OK);
        // Install clears the parts library, so the document whose cars use parts from it is closed
        // first.
        document.reset();
        auto elsewhere = Install("four", {b, a});
        // B is now first and A second, so A's car gets 0xF0010001 and B's 0xF0000001. This works
        // only if the save without a user train service still wrote the map.
        auto reopened = Open(again);
        EXPECT_EQ(CarKeys(*reopened), (std::vector<std::uint32_t>{0xF0010001u, 0xF0000001u}));
    }
}
