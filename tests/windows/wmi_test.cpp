// WMI through the Windows backend against Wine's WMI service, and the Variant boundary.
#include <gtest/gtest.h>
#include <wbemidl.h>

#include "common/date_time.h"
#include "platform/win32/com_values.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"
#include "support/smbios.h"
#include "support/trace.h"
#include "support/wmi_connection.h"

namespace orbhelm {
namespace {

using platform::win32::ComPtr;
using platform::win32::FromVariant;
using platform::win32::FromWide;
using platform::win32::ScopedBstr;
using platform::win32::ScopedVariant;

class WmiUnderWine : public ::testing::Test {
protected:
    // COM is initialized on the test thread for each test, and TearDown balances it.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }

    // A property of the first instance of a class, read with the API alone.
    static Variant FirstInstanceProperty(const wchar_t* className, const wchar_t* property,
                                         CIMTYPE* cimType = nullptr) {
        IWbemLocator* locator = nullptr;
        if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IWbemLocator, reinterpret_cast<void**>(&locator)))) {
            return {};
        }
        ComPtr<IWbemLocator> heldLocator(locator);
        IWbemServices* services = nullptr;
        ScopedBstr namespaceName(u"root\\CIMV2");
        if (FAILED(locator->ConnectServer(namespaceName.get(), nullptr, nullptr, nullptr, 0,
                                          nullptr, nullptr, &services))) {
            return {};
        }
        ComPtr<IWbemServices> heldServices(services);
        CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                          RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
        IEnumWbemClassObject* enumerator = nullptr;
        // On Windows, wchar_t and char16_t are both 16-bit UTF-16 units, so the class name can be
        // reinterpreted in place.
        ScopedBstr name(reinterpret_cast<const char16_t*>(className));
        if (FAILED(services->CreateInstanceEnum(name.get(), WBEM_FLAG_FORWARD_ONLY, nullptr,
                                                &enumerator))) {
            return {};
        }
        ComPtr<IEnumWbemClassObject> heldEnumerator(enumerator);
        IWbemClassObject* object = nullptr;
        ULONG returned = 0;
        // Anything other than S_OK with exactly one object counts as no instance, including a
        // class with no instances at all.
        if (enumerator->Next(platform::wbem::kInfinite, 1, &object, &returned) != S_OK ||
            returned != 1) {
            return {};
        }
        ComPtr<IWbemClassObject> heldObject(object);
        ScopedVariant value;
        if (FAILED(object->Get(property, 0, value.get(), cimType, nullptr))) {
            return {};
        }
        return FromVariant(*value.get());
    }

    platform::win32::Win32Services windows_;
    platform::ScopedServices installed_{windows_.services()};
};

// Wine's UUID is the Linux machine id: compared with what the API says, never written here.
TEST_F(WmiUnderWine, ProductUuidAsTheApiReportsIt) {
    Variant expected = FirstInstanceProperty(L"Win32_ComputerSystemProduct", L"UUID");
    ASSERT_EQ(expected.type(), vt::kBstr);
    ASSERT_FALSE(expected.text().empty());
    WmiConnection wmi;
    ASSERT_TRUE(wmi.Connect(u"root\\CIMV2"));
    ASSERT_TRUE(wmi.Enumerate(u"root\\CIMV2", u"Win32_ComputerSystemProduct"));
    EXPECT_EQ(WmiConnection::VariantToText(wmi.GetProperty(u"UUID")), expected.text());
    // After the single instance has been read, a further Enumerate() without arguments is expected
    // to find nothing more.
    EXPECT_FALSE(wmi.Enumerate());

    WmiConnection selected;
    // The namespace is written with a forward slash here and a backslash above, and both forms
    // must connect.
    ASSERT_TRUE(selected.ConnectAndSelect(u"root/CIMV2", u"Win32_ComputerSystemProduct"));
    EXPECT_EQ(selected.GetProperty(u"UUID"), expected);
    // An unknown property gives an empty Variant, not an error value.
    EXPECT_EQ(selected.GetProperty(u"NoSuchProperty"), Variant());
}

TEST_F(WmiUnderWine, NamespacesThatWineLacksCannotBeConnected) {
    WmiConnection wmi;
    EXPECT_FALSE(wmi.Connect(u"root\\Intel_ME"));
    // The failure is kept in lastResult. The successful connect below must reset it to kOk.
    EXPECT_EQ(wmi.lastResult(), platform::wbem::kInvalidNamespace);
    EXPECT_FALSE(wmi.Connect(u"root\\BrcmBnxNS"));
    EXPECT_TRUE(wmi.Connect(u"root\\WMI"));
    EXPECT_EQ(wmi.lastResult(), hresult::kOk);
}

// Each debug text is kept in order, so the test can check both their count and their sequence.
struct RecordingDebugOutput : platform::DebugOutput {
    void OutputDebugString(std::u16string_view text) override { texts.emplace_back(text); }
    std::vector<std::u16string> texts;
};

TEST_F(WmiUnderWine, SmbiosLoadFailsWhereWineHasNoSmbiosClass) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, platform::win32::Wide(kTraceKey), 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Level 4 turns the traces on, so SmBios::Load reports its failure through debugOutput.
    DWORD level = 4;
    RegSetValueExW(key, L"TraceLevel", 0, REG_DWORD, reinterpret_cast<BYTE*>(&level), sizeof level);
    RecordingDebugOutput recorder;
    // The current services are copied and only debugOutput is replaced, so every other service
    // stays the same while recording.
    platform::Services services = platform::Current();
    services.debugOutput = &recorder;
    bool loaded = true;
    {
        // The inner scope restores the previous services before the trace value is deleted and the
        // results are checked.
        platform::ScopedServices recording(services);
        SmBios smbios;
        loaded = smbios.Load();
    }
    RegDeleteValueW(key, L"TraceLevel");
    RegCloseKey(key);
    EXPECT_FALSE(loaded);
    ASSERT_EQ(recorder.texts.size(), 2u);
    EXPECT_TRUE(recorder.texts[0].starts_with(u"Brenlow Kelvo: getobject failed -"));
    EXPECT_EQ(recorder.texts[1], u"SmBios::Load: Failed to get instance");
}

// Wine has no scripting date-time object: the date comes from the DMTF fields, read as UTC
// and taken to local time with the time zone of Windows.
TEST_F(WmiUnderWine, DatesComeFromTheFieldsWhereTheDateTimeObjectIsMissing) {
    std::unique_ptr<platform::SWbemDateTime> dateTime;
    // Under Wine the date-time object cannot be created, which forces the conversion from the
    // fields that the test checks below.
    EXPECT_EQ(platform::wmi().CreateDateTime(dateTime), hresult::kClassNotRegistered);
    CIMTYPE cimType = 0;
    Variant raw = FirstInstanceProperty(L"Win32_OperatingSystem", L"LastBootUpTime", &cimType);
    if (raw.type() != vt::kBstr) {
        GTEST_SKIP() << "Wine gives no Win32_OperatingSystem.LastBootUpTime";
    }
    ASSERT_EQ(cimType, CIM_DATETIME);
    SystemTime fields;
    int32_t offset = 0;
    ASSERT_TRUE(ParseDmtfDateTime(raw.text(), fields, offset));
    // Positionally these are year, month, day of week 0, day, hour, minute, second and
    // milliseconds 0. The fields are taken as written, before any time zone is applied.
    SYSTEMTIME asWritten{fields.year,   fields.month,  0, fields.day, fields.hour,
                         fields.minute, fields.second, 0};
    FILETIME fileTime;
    ASSERT_TRUE(::SystemTimeToFileTime(&asWritten, &fileTime));
    ULARGE_INTEGER ticks{{fileTime.dwLowDateTime, fileTime.dwHighDateTime}};
    // The offset is in minutes, and a FILETIME counts 100 ns ticks. Subtracting offset * 60 * 10^7
    // takes the written time to UTC: +60 subtracts 36,000,000,000 ticks, one hour, and a negative
    // offset wraps around to an addition.
    ticks.QuadPart -= static_cast<ULONGLONG>(int64_t{offset} * 60 * 10'000'000);
    fileTime = {ticks.LowPart, ticks.HighPart};
    SYSTEMTIME universal;
    SYSTEMTIME local;
    double expected = 0;
    ASSERT_TRUE(::FileTimeToSystemTime(&fileTime, &universal));
    // A null time zone means the current time zone of Windows.
    ASSERT_TRUE(::SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local));
    ASSERT_TRUE(::SystemTimeToVariantTime(&local, &expected));

    WmiConnection wmi;
    ASSERT_TRUE(wmi.ConnectAndSelect(u"root\\CIMV2", u"Win32_OperatingSystem"));
    Variant date = wmi.GetProperty(u"LastBootUpTime");
    ASSERT_EQ(date.type(), vt::kDate);
    // GetProperty must give the same local OLE automation date that the test computed by hand,
    // within 4 ULPs.
    EXPECT_DOUBLE_EQ(date.date(), expected);
}

TEST(VariantBoundary, ValuesComeBackFromARealVariant) {
    // Every value, including an empty string and an empty array, must keep its type and contents
    // after a round trip through a real VARIANT.
    const Variant values[] = {
        Variant(),
        Variant::Null(),
        Variant::I2(-2),
        Variant::I4(-70000),
        Variant::Date(39873.5),
        Variant::Bstr(u"caf\u00e9 \"quoted\""),
        Variant::Bstr(u""),
        Variant::Bool(true),
        Variant::Ui1(200),
        Variant::Integer(vt::kUi2, 65535),
        Variant::Integer(vt::kUi4, 0xFFFFFFFF),
        Variant::Integer(vt::kInt, -1),
        Variant::Uint(7),
        Variant::Array(vt::kUi1, {Variant::Ui1(0), Variant::Ui1(255)}),
        Variant::Array(vt::kBstr, {Variant::Bstr(u"a"), Variant::Bstr(u"")}),
        Variant::Array(vt::kBool, {Variant::Bool(false), Variant::Bool(true)}),
        Variant::Array(vt::kI2, {Variant::I2(-1)}),
        Variant::Array(vt::kDate, {Variant::Date(1.25)}),
        Variant::Array(vt::kI4, {}),
    };
    for (const Variant& value : values) {
        ScopedVariant real(value);
        EXPECT_EQ(V_VT(real.get()), value.type());
        EXPECT_EQ(FromVariant(*real.get()), value) << value.type();
    }
    ScopedVariant floating;
    // VT_R8 is not among the types FromVariant converts, so it comes back as an empty Variant.
    V_VT(floating.get()) = VT_R8;
    V_R8(floating.get()) = 1.5;
    EXPECT_EQ(FromVariant(*floating.get()), Variant());
}

}  // namespace
}  // namespace orbhelm
