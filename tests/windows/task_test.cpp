// TASK under Wine: the task encryption with the real CryptoAPI, the event logs with the real
// files, named mutex and event log, and Orbhelm64.exe running a task document that the
// agent's extension library double serves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "agent_double.h"
#include "common/md5.h"
#include "common/text.h"
#include "debug_session.h"
#include "orbhelm64_task.h"
#include "platform/host/base_provider.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"
#include "support/event_log.h"
#include "support/trace.h"
#include "task/agent_extension_library.h"
#include "task/ce_basic_crypto.h"
#include "task/crypto_cases.h"
#include "task/task_processor.h"

namespace orbhelm {
namespace {

using platform::win32::Wide;

// windows_ is declared before installed_, so it is built first and destroyed last. This keeps the
// services it provides alive for as long as ScopedServices keeps them installed for the test.
class TaskUnderWine : public ::testing::Test {
protected:
    platform::win32::Win32Services windows_;
    platform::ScopedServices installed_{windows_.services()};
};

// The cipher texts the host computes are the ones of the real base provider, both ways.
TEST_F(TaskUnderWine, CipherTextsOfTheRealProvider) {
    // Each case fixes the salt, password and texts. Encrypt must produce exactly the expected
    // cipher text, and Decrypt must take that cipher text back to the plain text.
    for (const test::CryptoCase& c : test::CryptoCases()) {
        CEBasicCrypto crypto(c.salt);
        std::u16string cipherText;
        EXPECT_EQ(crypto.Encrypt(c.plainText, c.password, cipherText), error::kSuccess);
        EXPECT_EQ(cipherText, c.cipherText) << ToUtf8(c.plainText);
        std::u16string plainText;
        EXPECT_EQ(crypto.Decrypt(c.cipherText, c.password, plainText), error::kSuccess);
        EXPECT_EQ(plainText, c.plainText);
    }
    // The key set now exists in the machine store: it opens without being made again.
    HCRYPTPROV provider = 0;
    // Without CRYPT_NEWKEYSET this call only opens an existing container. If it succeeds, the
    // machine key set "CEBASIC" was made by the Encrypt and Decrypt calls above.
    ASSERT_TRUE(CryptAcquireContextW(&provider, L"CEBASIC", MS_DEF_PROV_W, PROV_RSA_FULL,
                                     CRYPT_MACHINE_KEYSET));
    CryptReleaseContext(provider, 0);
}

// The host's imitation of the provider's RC4 keys beside CryptDeriveKey and CryptEncrypt, on
// random salts, passwords and texts; each final block starts the cipher afresh.
TEST_F(TaskUnderWine, BaseProviderImitationAgreesWithCryptoApi) {
    HCRYPTPROV provider = 0;
    // CRYPT_VERIFYCONTEXT needs no key container, so this side of the comparison leaves nothing
    // behind in the store.
    ASSERT_TRUE(CryptAcquireContextW(&provider, nullptr, MS_DEF_PROV_W, PROV_RSA_FULL,
                                     CRYPT_VERIFYCONTEXT));
    // The fixed seed 7 makes the 40 cases the same on every run, so the case index in a failure
    // message is enough to reproduce it.
    std::mt19937 random(7);
    auto bytes = [&](size_t count) {
        std::vector<uint8_t> made(count);
        for (uint8_t& byte : made) {
            byte = static_cast<uint8_t>(random());
        }
        return made;
    };
    for (int i = 0; i < 40; ++i) {
        // The key material is 1 to 60 bytes long and the data 0 to 299 bytes long, so an empty
        // message is among the cases.
        std::vector<uint8_t> material = bytes(1 + random() % 60);
        std::vector<uint8_t> data = bytes(random() % 300);
        HCRYPTHASH hash = 0;
        HCRYPTKEY key = 0;
        ASSERT_TRUE(CryptCreateHash(provider, CALG_MD5, 0, 0, &hash));
        ASSERT_TRUE(CryptHashData(hash, material.data(), static_cast<DWORD>(material.size()), 0));
        ASSERT_TRUE(CryptDeriveKey(provider, CALG_RC4, hash, 0, &key));

        // The imitation is built from the MD5 of the material, mirroring the CALG_MD5 hash that
        // CryptDeriveKey receives above.
        platform::host::BaseProviderRc4Cipher imitation(Md5::Of(material));
        // The same message is encrypted twice. Because each final call starts the cipher afresh,
        // the second output must equal the first; an imitation that carried its key stream forward
        // would fail on message 1.
        for (int message = 0; message < 2; ++message) {
            std::vector<uint8_t> real = data;
            DWORD length = static_cast<DWORD>(real.size());
            // The buffer size equals the data size. RC4 is a stream cipher and adds no padding,
            // which is why the length must come back unchanged.
            ASSERT_TRUE(CryptEncrypt(key, 0, TRUE, 0, real.data(), &length,
                                     static_cast<DWORD>(real.size())));
            std::vector<uint8_t> imitated = data;
            imitation.Apply(imitated, true);
            EXPECT_EQ(length, data.size());
            EXPECT_EQ(real, imitated) << "case " << i << ", message " << message;
        }
        // The key is destroyed before the hash it was derived from.
        CryptDestroyKey(key);
        CryptDestroyHash(hash);
    }
    CryptReleaseContext(provider, 0);
}

constexpr wchar_t kEventLoggingKey64[] = L"Software\\Brenlow\\Brenlow Agent\\Event Logging";

// The event logs of a configuration written for the test, in a folder of its own.
class EventLogUnderWine : public TaskUnderWine {
protected:
    // Each test starts from an empty log folder, because the whole orbhelm-logs tree is removed
    // before the folder is made again.
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder_ = std::filesystem::path(temp) / L"orbhelm-logs" / L"v1.2";
        std::filesystem::remove_all(folder_.parent_path());
        std::filesystem::create_directories(folder_);
        // The registry values are written before the reporter is replaced below, so the new
        // reporter is created only after the configuration is in place.
        SetString(L"logfile", L"FilePath", folder_.wstring());
        SetDword(L"logfile", L"MaxSize", 10);
        SetDword(L"logfile", L"MaxFiles", 2);
        SetDword(L"nteventlog", L"Severity", 31);
        ProcessEventReporter() = EventReporter();
    }
    void TearDown() override {
        // The whole Event Logging key is deleted so that later tests do not inherit this
        // configuration.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kEventLoggingKey64);
        std::filesystem::remove_all(folder_.parent_path());
    }

    void SetString(const wchar_t* log, const wchar_t* name, const std::wstring& text) {
        HKEY key = Open(log);
        // The size counts the terminating null, as REG_SZ data needs, so "ab" takes 3 * 2 = 6
        // bytes.
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    void SetDword(const wchar_t* log, const wchar_t* name, DWORD value) {
        HKEY key = Open(log);
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                       sizeof value);
        RegCloseKey(key);
    }
    // This creates the subkey of one log under the Event Logging key, or opens it if it already
    // exists.
    static HKEY Open(const wchar_t* log) {
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                        (std::wstring(kEventLoggingKey64) + L"\\" + log).c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr);
        return key;
    }

    // The file is read as raw bytes, so line endings stay as written. A file that does not exist
    // reads as an empty string.
    std::string Read(const wchar_t* name) const {
        std::stringstream text;
        text << std::ifstream(folder_ / name, std::ios::binary).rdbuf();
        return text.str();
    }

    std::filesystem::path folder_;
};

TEST_F(EventLogUnderWine, RecordsAndRotationWithTheRealFiles) {
    // a.log starts at one byte over 10 * 1024, which is past the MaxSize of 10 set in SetUp. The
    // next report therefore has to rotate it.
    const std::string big(10 * 1024 + 1, 'x');
    std::ofstream(folder_ / L"b.log", std::ios::binary) << "older";
    // The older write time makes b.log the oldest file. After the rotation it is the one removed,
    // so that with MaxFiles 2 only a.log and a1.log remain.
    std::filesystem::last_write_time(
        folder_ / L"b.log", std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    std::ofstream(folder_ / L"a.log", std::ios::binary) << big;

    EventReporter reporter;
    // The expected record below shows two conversions of this message. The "]]>" inside it becomes
    // "]]&gt;" so the CDATA section is not closed early, and "\n" becomes "\r\n".
    reporter.ReportEvent(2, u"Orbhelm", u"key ]]> end\nnext");
    EXPECT_FALSE(std::filesystem::exists(folder_ / L"b.log"));
    EXPECT_EQ(Read(L"a1.log"), big);
    std::string record = Read(L"a.log");
    wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    GetComputerNameW(computer, &length);
    EXPECT_NE(record.find("' severity='2' hostName='" +
                          ToUtf8(platform::win32::FromWide(computer, length)) +
                          "' source='Orbhelm' module='"),
              std::string::npos)
        << record;
    EXPECT_TRUE(record.ends_with(" >\r\n  <![CDATA[key ]]&gt; end\r\nnext]]>\r\n</event>"))
        << record;

    // The task encryption's failure reaches the same log.
    TaskProcessor processor({}, false);
    // Text that is not base64 decrypts to an empty string. The failure is also written as a record
    // to the same a.log.
    EXPECT_EQ(processor.DecryptString(u"not base64!"), u"");
    EXPECT_NE(Read(L"a.log").find("<![CDATA[FAILED_RETURN d]]>"), std::string::npos);
}

// A writer of another process (here another thread) that keeps the mutex past 200 ms: the
// event is dropped.
TEST_F(EventLogUnderWine, HeldMutexDropsTheEventAndTheMutexHasItsAccessList) {
    // The mutex is created unowned so the holder thread can take it. Ownership of a Win32 mutex
    // belongs to a thread and may be taken again by the same thread, which is why holding it on
    // the test's own thread would not block the report.
    HANDLE held = CreateMutexW(nullptr, FALSE, L"CELOGMUTEX");
    ASSERT_NE(held, nullptr);
    // Both events are manual-reset and start unsignaled. taken tells the test that the mutex is
    // held, and done lets the holder release it.
    HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
        WaitForSingleObject(held, INFINITE);
        SetEvent(taken);
        WaitForSingleObject(done, INFINITE);
        ReleaseMutex(held);
    });
    // The report must run only while the other thread holds the mutex. Setting done before the
    // report would release the mutex, and the record would then be written.
    WaitForSingleObject(taken, INFINITE);
    EventReporter reporter;
    reporter.ReportEvent(1, u"Orbhelm", u"dropped");
    SetEvent(done);
    holder.join();
    CloseHandle(held);
    CloseHandle(taken);
    CloseHandle(done);
    EXPECT_FALSE(std::filesystem::exists(folder_ / L"a.log"));

    // A mutex made by the program: SYSTEM and Administrators all, everybody else only waiting
    // and releasing.
    std::unique_ptr<platform::NamedMutex> mutex;
    ASSERT_EQ(
        platform::syncObjects().CreateMutex(
            kEventLogMutexSecurity, u"CELOGMUTEX-acl",
            platform::mutex_access::kSynchronize | platform::mutex_access::kModifyState, mutex),
        error::kSuccess);
    // READ_CONTROL is the right needed to read the DACL through GetSecurityInfo.
    HANDLE opened = OpenMutexW(READ_CONTROL, FALSE, L"CELOGMUTEX-acl");
    ASSERT_NE(opened, nullptr);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(opened, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &descriptor),
              ERROR_SUCCESS);
    ASSERT_NE(dacl, nullptr);
    // The ACEs are expected in this order: SYSTEM, Administrators, Everyone.
    ASSERT_EQ(dacl->AceCount, 3);
    const WELL_KNOWN_SID_TYPE sids[] = {WinLocalSystemSid, WinBuiltinAdministratorsSid,
                                        WinWorldSid};
    // 0x1F0001 is MUTEX_ALL_ACCESS. 0x100001 is SYNCHRONIZE plus MUTEX_MODIFY_STATE, the two
    // rights passed to CreateMutex above.
    const DWORD masks[] = {0x1F0001, 0x1F0001, 0x100001};
    for (DWORD i = 0; i < 3; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_EQ(ace->Mask, masks[i]) << i;
        BYTE sid[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof sid;
        CreateWellKnownSid(sids[i], nullptr, sid, &size);
        EXPECT_TRUE(EqualSid(&ace->SidStart, sid)) << i;
    }
    // The DACL points into the descriptor, so freeing the descriptor also frees the DACL.
    LocalFree(descriptor);
    CloseHandle(opened);
}

// The ASF task status event of one record.
std::u16string StatusBody(std::u16string_view guid, std::u16string_view name, int32_t code,
                          std::u16string_view message) {
    // guid fills both c0 and c1, name fills c2, code fills c6 and message fills c7. For example, a
    // code of -3 gives c6="-3".
    return u"<body>\n<inventory>\n<dataClass guid=\"DA85115E-6E65-47b9-AAAA-F1C97CABE4A0\">\n"
           u"<data>\n<resource>\n<row c0=\"" +
           std::u16string(guid) + u"\" c1=\"" + std::u16string(guid) + u"\" c2=\"" +
           std::u16string(name) + u"\" c3=\"\" c4=\"\" c5=\"\" c6=\"" +
           FromUtf8(std::to_string(code)) + u"\" c7=\"" + std::u16string(message) +
           u"\" c8=\"00000000-0000-0000-0000-000000000000\" c9=\"\" c10=\"\" />\n"
           u"</resource>\n</data>\n</dataClass>\n</inventory>\n</body>";
}

// Wine has no out-of-band hardware: the get task reaches detection and ends with -3.
TEST_F(Orbhelm64Task, GetTaskReadFromAndResultWrittenToTheLibrary) {
    test::AgentDouble agent;
    PutItem(L"get.xml",
            u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><taskGet><schema>"
            u"<property name=\"i.Enable\" adapter=\"intel\"/></schema></taskGet>");
    // The get task names only an intel property. Detection still finds no adapter, and the run
    // itself exits with 0.
    wine::DebugSession session = Run(L"/MODE=TASK /FILE=\"get.xml\" /OUT=\"result.xml\"");
    EXPECT_EQ(session.exitCode, 0u);
    EXPECT_TRUE(Has(session, L"TaskProcessor::Run[Input]: get.xml"));
    EXPECT_TRUE(Has(session, L"TaskProcessor::Run: Task type is 2."));
    EXPECT_TRUE(Has(session,
                    L"TaskProcessor::Run: Unable to detect Broadcom ASF/DASH compatible "
                    L"adapter vendor."));
    auto events = agent.Events();
    ASSERT_EQ(events.size(), 1u);
    // Exactly one event is expected: the status event, sent under this GUID. Its row has an empty
    // guid and name, code -3, and the message about an undetectable adapter.
    EXPECT_EQ(events[0].first, u"1592B913-72F3-4c36-91D2-D4EDA21D2F96");
    EXPECT_EQ(
        events[0].second,
        StatusBody(u"", u"", -3, u"Unable to detect Broadcom or Intel ASF compatible adapter."));
    // The result document must report failure with code -3.
    EXPECT_EQ(ResultDocument(), ExpectedResult(false, -3));
}

// A library whose ordinal 100 fails serves nothing: the write's status is the exit code.
TEST_F(Orbhelm64Task, LibraryThatDoesNotStart) {
    test::AgentDouble agent;
    // The agent double is expected to fail ordinal 100 with this value. The run then posts the
    // status "Failed to create XML object.", exits with 1722 and writes no result.xml.
    SetEnvironmentVariableW(L"ORBHELM_AGENT_EXTENSION_START", L"1722");
    PutItem(L"get.xml", u"<taskGet/>");
    wine::DebugSession session = Run(L"/MODE=TASK /FILE=\"get.xml\" /OUT=\"result.xml\"");
    EXPECT_EQ(session.exitCode, 1722u);
    auto events = agent.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].second,
              StatusBody(u"00000000-0000-0000-0000-000000000000", u"Set ASF Settings", -1,
                         u"Failed to create XML object."));
    EXPECT_FALSE(Item(L"result.xml"));
}

}  // namespace
}  // namespace orbhelm
