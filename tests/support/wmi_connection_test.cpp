/*
 * Tests for WmiConnection against a simulated WMI: connecting to a namespace, selecting a class's
 * first instance or one by key, enumerating, reading, writing and committing properties, and
 * turning values, arrays and DMTF dates into Variants and text. WmiConnectionTest fills root\CIMV2
 * on a trace-level-4 TestPc before each test. CountingWmi wraps the WMI backend that is current
 * when it is built and counts locators and queries, which shows which calls reuse an earlier
 * connection or selection. CountedWmi installs that wrapper for its own scope, after the fixture's
 * PC has installed its services.
 */
#include "support/wmi_connection.h"

#include <gtest/gtest.h>

#include "common/date_time.h"
#include "common/text.h"
#include "support/test_pc.h"
#include "support/test_wmi.h"

namespace orbhelm {
namespace {

using namespace platform;
using host::WmiClass;
using host::WmiInstance;

constexpr char16_t kCimV2[] = u"root\\CIMV2";

using test::Instance;

// A PC whose root\CIMV2 has three PnP devices (key DeviceID), an empty class, and a product
// with an install date.
class WmiConnectionTest : public ::testing::Test {
protected:
    WmiConnectionTest() {
        // Level 4 lets messages of every level from 0 to 3 through, so tests can compare the whole
        // debugger output.
        pc_.SetTraceLevel(4);
        WmiClass devices{u"Win32_PnPEntity",
                         {{u"DeviceID", cim_type::kString, true, {}},
                          {u"Description", cim_type::kString, false, {}},
                          {u"ConfigManagerErrorCode", cim_type::kUint32, false, {}}},
                         {},
                         {}};
        // The third ID holds a double quote, for the tests of how key values enter object paths.
        for (const char16_t* id : {u"ACPI\\PNP0A08\\0", u"PCI\\VEN_8086", u"x\"y"}) {
            devices.instances.push_back(
                Instance({Variant::Bstr(id), Variant::Bstr(std::u16string(u"Device ") + id),
                          Variant::I4(0)}));
        }
        WmiClass empty{u"Win32_Empty", {{u"Name", cim_type::kString, true, {}}}, {}, {}};
        WmiClass product{u"Win32_ComputerSystemProduct",
                         {{u"UUID", cim_type::kString, false, {}},
                          {u"InstallDate", cim_type::kDateTime, false, {}}},
                         {},
                         {Instance({Variant::Bstr(u"4C4C4544-0042-3510-8048-B4C04F565931"),
                                    Variant::Bstr(u"20090301140509.123456+060")})}};
        // Relies on the test PC already having root\CIMV2; the classes are added to it, not to a
        // new namespace.
        auto& classes = pc_.machine.wmi.FindNamespace(kCimV2)->classes;
        classes.push_back(devices);
        classes.push_back(empty);
        classes.push_back(product);
    }

    test::TestPc pc_;
};

// Counts what reaches WMI, passing every call on to the installed backend.
class CountingWmi : public Wmi {
public:
    explicit CountingWmi(Wmi& real) : real_(real) {}

    // Counts each locator request. A locator that comes back is wrapped, so the services it
    // connects report their queries here too; when none comes back, locator is left as it was and
    // the result passes through.
    HResult CreateLocator(uint32_t context, std::unique_ptr<WbemLocator>& locator) override {
        ++locators;
        std::unique_ptr<WbemLocator> real;
        HResult hr = real_.CreateLocator(context, real);
        if (real) {
            locator = std::make_unique<Locator>(*this, std::move(real));
        }
        return hr;
    }
    HResult CreateDateTime(std::unique_ptr<SWbemDateTime>& dateTime) override {
        return real_.CreateDateTime(dateTime);
    }

    int locators = 0;
    int queries = 0;  // enumerations started and objects got

private:
    // Counts only CreateInstanceEnum and GetObject, the calls that fetch instances, and passes
    // every other call straight on.
    class Services : public WbemServices {
    public:
        Services(CountingWmi& owner, std::unique_ptr<WbemServices> real)
            : owner_(owner), real_(std::move(real)) {}
        HResult SetProxyBlanket(uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                uint32_t e) override {
            return real_->SetProxyBlanket(a, b, c, d, e);
        }
        HResult CreateInstanceEnum(std::u16string_view className, int32_t flags,
                                   std::unique_ptr<EnumWbemClassObject>& enumerator) override {
            ++owner_.queries;
            return real_->CreateInstanceEnum(className, flags, enumerator);
        }
        HResult GetObject(std::u16string_view path, int32_t flags,
                          std::unique_ptr<WbemClassObject>& object) override {
            ++owner_.queries;
            return real_->GetObject(path, flags, object);
        }
        HResult PutInstance(WbemClassObject& instance, int32_t flags) override {
            return real_->PutInstance(instance, flags);
        }
        HResult ExecMethod(std::u16string_view path, std::u16string_view method, int32_t flags,
                           std::unique_ptr<WbemClassObject>& out) override {
            return real_->ExecMethod(path, method, flags, out);
        }

    private:
        CountingWmi& owner_;
        std::unique_ptr<WbemServices> real_;
    };

    class Locator : public WbemLocator {
    public:
        Locator(CountingWmi& owner, std::unique_ptr<WbemLocator> real)
            : owner_(owner), real_(std::move(real)) {}
        // Wraps each connected services object so its queries are counted against the owner.
        HResult ConnectServer(std::u16string_view resource,
                              std::unique_ptr<WbemServices>& services) override {
            std::unique_ptr<WbemServices> real;
            HResult hr = real_->ConnectServer(resource, real);
            if (real) {
                services = std::make_unique<Services>(owner_, std::move(real));
            }
            return hr;
        }

    private:
        CountingWmi& owner_;
        std::unique_ptr<WbemLocator> real_;
    };

    // The backend that was current at construction; it must outlive this wrapper.
    Wmi& real_;
};

// The counting WMI installed over the test PC's for the scope.
struct CountedWmi {
    // wmi is declared before installed, so it already exists when the lambda takes its address.
    // The copied Services keep every other current service.
    CountingWmi wmi{platform::wmi()};
    ScopedServices installed{[this] {
        Services services = Current();
        services.wmi = &wmi;
        return services;
    }()};
};

// Connect compares namespace names in any letter case and keeps a matching connection. Another
// namespace makes a new locator and drops the selected instance. A failed connect records the WMI
// result and leaves the object unconnected, so selecting fails too.
TEST_F(WmiConnectionTest, ConnectingTwiceInOtherLetterCaseMakesOneConnection) {
    CountedWmi counted;
    WmiConnection wmi;
    EXPECT_TRUE(wmi.Connect(u"root\\CIMV2"));
    EXPECT_TRUE(wmi.Connect(u"ROOT\\cimv2"));
    EXPECT_EQ(counted.wmi.locators, 1);
    EXPECT_TRUE(wmi.SelectInstance(u"Win32_PnPEntity"));
    EXPECT_TRUE(wmi.Connect(u"root\\WMI"));  // another namespace starts afresh
    EXPECT_EQ(counted.wmi.locators, 2);
    EXPECT_FALSE(wmi.HasInstance());
    EXPECT_FALSE(wmi.Connect(u"root\\Intel_ME"));
    EXPECT_EQ(wmi.lastResult(), wbem::kInvalidNamespace);
    EXPECT_FALSE(wmi.SelectInstance(u"Win32_PnPEntity"));  // not connected
}

// A class without instances still selects, but HasInstance is false and every property reads as
// empty. An unknown class also returns true with no instance, and only lastResult shows the
// failure. Class names match in any case, and SelectInstance takes the first instance.
TEST_F(WmiConnectionTest, AClassWithoutInstancesIsSelectedWithoutAnInstance) {
    WmiConnection wmi;
    EXPECT_TRUE(wmi.ConnectAndSelect(kCimV2, u"Win32_Empty"));
    EXPECT_FALSE(wmi.HasInstance());
    EXPECT_EQ(wmi.GetProperty(u"Name"), Variant());
    EXPECT_TRUE(wmi.SelectInstance(u"Win32_NoSuchClass"));
    EXPECT_FALSE(wmi.HasInstance());
    EXPECT_EQ(wmi.lastResult(), wbem::kInvalidClass);
    EXPECT_TRUE(wmi.SelectInstance(u"win32_pnpentity"));
    EXPECT_EQ(wmi.GetProperty(u"DeviceID"), Variant::Bstr(u"ACPI\\PNP0A08\\0"));
    EXPECT_EQ(wmi.GetProperty(u"NoSuchProperty"), Variant());
}

// Selecting the same key again, with class, key name and value in other letter case, reuses the
// instance with no new query. SelectInstance then queries once, and a repeat of it reuses that
// selection.
TEST_F(WmiConnectionTest, SelectionsAreReusedWithoutASecondQuery) {
    CountedWmi counted;
    WmiConnection wmi;
    ASSERT_TRUE(wmi.Connect(kCimV2));
    EXPECT_TRUE(wmi.SelectInstanceByKey(u"Win32_PnPEntity", u"DeviceID", u"PCI\\VEN_8086"));
    EXPECT_TRUE(wmi.SelectInstanceByKey(u"WIN32_PNPENTITY", u"deviceid", u"pci\\ven_8086"));
    EXPECT_EQ(counted.wmi.queries, 1);
    EXPECT_EQ(wmi.GetProperty(u"Description"), Variant::Bstr(u"Device PCI\\VEN_8086"));
    EXPECT_TRUE(wmi.SelectInstance(u"Win32_PnPEntity"));
    EXPECT_TRUE(wmi.SelectInstance(u"Win32_PnPEntity"));
    EXPECT_EQ(counted.wmi.queries, 2);
}

// A key that finds nothing traces the GetObject failure and drops the earlier selection, so
// SelectInstance has to fetch the first instance again.
TEST_F(WmiConnectionTest, AFailedSelectionByKeyForgetsTheSelection) {
    WmiConnection wmi;
    ASSERT_TRUE(wmi.ConnectAndSelect(kCimV2, u"Win32_PnPEntity"));
    EXPECT_FALSE(wmi.SelectInstanceByKey(u"Win32_PnPEntity", u"DeviceID", u"missing"));
    EXPECT_EQ(pc_.debugOutput(),
              std::vector<std::u16string>{u"Brenlow Kelvo: getobject failed -2147217406\n"});
    EXPECT_TRUE(wmi.SelectInstance(u"Win32_PnPEntity"));
    EXPECT_TRUE(wmi.HasInstance());
}

// A key value holding a quote stays one value: it cannot end the path's quotes early.
TEST_F(WmiConnectionTest, KeyValuesAreEscapedInTheObjectPath) {
    WmiConnection wmi;
    ASSERT_TRUE(wmi.Connect(kCimV2));
    // The quote is escaped inside the path, so the instance whose ID is x"y is found.
    EXPECT_TRUE(wmi.SelectInstanceByKey(u"Win32_PnPEntity", u"DeviceID", u"x\"y"));
    EXPECT_EQ(wmi.GetProperty(u"Description"), Variant::Bstr(u"Device x\"y"));
    // A value written to close the quotes and add a second key stays one literal value and matches
    // no instance.
    EXPECT_FALSE(wmi.SelectInstanceByKey(u"Win32_PnPEntity", u"DeviceID",
                                         u"missing\",DeviceID=\"PCI\\VEN_8086"));
}

TEST_F(WmiConnectionTest, EnumerationFetchesEachInstanceThenEnds) {
    WmiConnection wmi;
    // With no arguments Enumerate continues an enumeration, so it fails when none was started.
    EXPECT_FALSE(wmi.Enumerate());  // nothing started
    std::vector<std::u16string> seen;
    // The call with a namespace and class starts the enumeration on the first instance, and each
    // bare call moves on. The loop ends when WMI reports no more, which returns false with
    // lastResult kFalse.
    for (bool more = wmi.Enumerate(kCimV2, u"Win32_PnPEntity"); more; more = wmi.Enumerate()) {
        seen.push_back(WmiConnection::VariantToText(wmi.GetProperty(u"DeviceID")));
    }
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"ACPI\\PNP0A08\\0", u"PCI\\VEN_8086", u"x\"y"}));
    EXPECT_EQ(wmi.lastResult(), wbem::kFalse);
    // After the end no instance is selected and further calls keep failing. An empty class and an
    // unknown namespace fail at once.
    EXPECT_FALSE(wmi.HasInstance());
    EXPECT_FALSE(wmi.Enumerate());
    EXPECT_FALSE(wmi.Enumerate(kCimV2, u"Win32_Empty"));
    EXPECT_FALSE(wmi.Enumerate(u"root\\Nowhere", u"Win32_PnPEntity"));
}

// 2009-03-01 14:05:09.123456 at UTC+01:00 is 13:05:09 UTC; the PC's clock runs at UTC-05:00.
TEST_F(WmiConnectionTest, DateTimesBecomeLocalDatesBothWays) {
    // The DMTF offset counts minutes. For -090 (UTC-01:30), 14:05:09 is 15:35:09 UTC and 10:35:09
    // at UTC-05:00. The third case crosses back into the previous year, fractions of a second are
    // dropped, and an impossible day or a malformed text gives no date.
    pc_.machine.clock.utcOffsetMinutes = -300;
    struct Case {
        const char16_t* dmtf;
        const char16_t* text;
    };
    const Case cases[] = {
        {u"20090301140509.123456+060", u"2009-03-01T08:05:09"},
        {u"20090301140509.000000-090", u"2009-03-01T10:35:09"},
        {u"20090101003000.000000+120", u"2008-12-31T17:30:00"},
        {u"20090230140509.000000+060", u""},  // no such day
        {u"2009030114:509.000000+060", u""},
        {u"200903011405", u""},
    };
    // Each case runs with dateTimeRegistered on and off and must give the same result both times.
    for (bool registered : {true, false}) {
        pc_.machine.wmi.dateTimeRegistered = registered;
        for (const Case& c : cases) {
            pc_.machine.wmi.FindNamespace(kCimV2)
                ->FindClass(u"Win32_ComputerSystemProduct")
                ->instances[0]
                .values[1] = Variant::Bstr(c.dmtf);
            // A fresh connection for each case reads the value just stored in the instance.
            WmiConnection wmi;
            EXPECT_TRUE(wmi.ConnectAndSelect(kCimV2, u"Win32_ComputerSystemProduct"));
            Variant date = wmi.GetProperty(u"InstallDate");
            EXPECT_EQ(WmiConnection::VariantToText(date), c.text)
                << registered << " " << ToUtf8(c.dmtf);
            // A date that converts is a VT_DATE; one that fails is an empty Variant, not the raw
            // text.
            EXPECT_EQ(date.type(), c.text[0] ? vt::kDate : vt::kEmpty);
        }
    }
}

// Writing needs a selected instance. A text put into the uint32 property is refused, as is an
// unknown property. The accepted change is committed by PutInstance, and a separate connection
// reads it back.
TEST_F(WmiConnectionTest, PropertiesAreWrittenAndCommitted) {
    WmiConnection wmi;
    EXPECT_FALSE(wmi.PutProperty(u"Description", Variant::Bstr(u"x")));  // no instance
    EXPECT_FALSE(wmi.PutInstance());
    ASSERT_TRUE(wmi.Connect(kCimV2));
    ASSERT_TRUE(wmi.SelectInstanceByKey(u"Win32_PnPEntity", u"DeviceID", u"PCI\\VEN_8086"));
    EXPECT_TRUE(wmi.PutProperty(u"Description", Variant::Bstr(u"Renamed")));
    EXPECT_FALSE(wmi.PutProperty(u"ConfigManagerErrorCode", Variant::Bstr(u"22")));
    EXPECT_FALSE(wmi.PutProperty(u"NoSuchProperty", Variant::I4(1)));
    EXPECT_TRUE(wmi.PutInstance());
    WmiConnection again;
    ASSERT_TRUE(again.Connect(kCimV2));
    ASSERT_TRUE(again.SelectInstanceByKey(u"Win32_PnPEntity", u"DeviceID", u"PCI\\VEN_8086"));
    EXPECT_EQ(again.GetProperty(u"Description"), Variant::Bstr(u"Renamed"));
}

TEST_F(WmiConnectionTest, PutValueWritesCommitsAndReadsBack) {
    WmiConnection wmi;
    Variant readBack;
    // PutValue connects, selects by key, writes, commits and reads the property back. The UI1 22
    // lands in a uint32 property and comes back as I4 22.
    EXPECT_TRUE(wmi.PutValue(kCimV2, u"Win32_PnPEntity", u"ConfigManagerErrorCode",
                             Variant::Integer(vt::kUi1, 22), u"DeviceID", u"x\"y", readBack));
    EXPECT_EQ(readBack, Variant::I4(22));  // as WMI hands out a uint32
    // An empty key name and value select the class's first instance.
    EXPECT_TRUE(wmi.PutValue(kCimV2, u"Win32_PnPEntity", u"Description", Variant::Bstr(u"First"),
                             u"", u"", readBack));
    EXPECT_EQ(readBack, Variant::Bstr(u"First"));
    // Success traces nothing and leaves lastResult at kOk.
    EXPECT_TRUE(pc_.debugOutput().empty());
    EXPECT_EQ(wmi.lastResult(), hresult::kOk);
}

TEST_F(WmiConnectionTest, PutValueFailuresAreTraced) {
    struct Case {
        const char16_t* namespaceName;
        const char16_t* className;
        const char16_t* property;
        Variant value;
        std::vector<std::u16string> trace;
        Variant readBack;
    };
    // Each failing step is named in the trace, followed by the WMI error code when a property
    // write or commit failed. readBack keeps its -7 when connecting or selecting fails. When
    // writing or committing fails, it holds the stored value instead: ConfigManagerErrorCode 0, or
    // the unchanged DeviceID.
    const Case cases[] = {
        {u"root\\Nowhere",
         u"Win32_PnPEntity",
         u"Description",
         Variant::Bstr(u"x"),
         {u"*** Failed to connect to WMI namespace root\\Nowhere"},
         Variant::I4(-7)},
        {kCimV2,
         u"Win32_Empty",
         u"Name",
         Variant::Bstr(u"x"),
         {u"*** Failed to get instance for class Win32_Empty"},
         Variant::I4(-7)},
        {kCimV2,
         u"Win32_PnPEntity",
         u"ConfigManagerErrorCode",
         Variant::Bstr(u"x"),
         {u"*** Failed to put value", u"*** set property wmi error -2147217403"},
         Variant::I4(0)},
        {kCimV2,
         u"Win32_PnPEntity",
         u"DeviceID",
         Variant::Null(),
         {u"*** Failed to put instance", u"*** set property wmi error -2147217368"},
         Variant::Bstr(u"ACPI\\PNP0A08\\0")},
    };
    for (const Case& c : cases) {
        // A separate trace-level-4 PC for each case, with a copy of the fixture's WMI, so one
        // case's trace and writes do not reach another.
        test::TestPc pc;
        pc.SetTraceLevel(4);
        pc.machine.wmi = pc_.machine.wmi;
        WmiConnection wmi;
        Variant readBack = Variant::I4(-7);
        EXPECT_FALSE(
            wmi.PutValue(c.namespaceName, c.className, c.property, c.value, u"", u"", readBack))
            << ToUtf8(c.property);
        EXPECT_EQ(pc.debugOutput(), c.trace) << ToUtf8(c.property);
        EXPECT_EQ(readBack, c.readBack) << ToUtf8(c.property);
    }
}

TEST_F(WmiConnectionTest, ResetForgetsConnectionAndSelection) {
    WmiConnection wmi;
    ASSERT_TRUE(wmi.ConnectAndSelect(kCimV2, u"Win32_PnPEntity"));
    wmi.Reset();
    EXPECT_FALSE(wmi.HasInstance());
    EXPECT_FALSE(wmi.SelectInstance(u"Win32_PnPEntity"));
    EXPECT_FALSE(wmi.SelectInstanceByKey(u"Win32_PnPEntity", u"DeviceID", u"PCI\\VEN_8086"));
}

// Builds an array whose elements have the array's own integer type.
Variant Array(uint16_t type, std::vector<int64_t> numbers) {
    std::vector<Variant> elements;
    for (int64_t number : numbers) {
        elements.push_back(Variant::Integer(type, number));
    }
    return Variant::Array(type, std::move(elements));
}

TEST(WmiArrays, ElementsByTheArrayType) {
    struct Case {
        const char* what;
        Variant array;
        uint32_t count;
        Variant second;
    };
    // GetArrayElement widens what it hands out. Booleans become a VT_INT, with true as -1. I4 and
    // the unsigned types become a Uint, so -1 reads as 0xFFFFFFFF, and I2 becomes I4. Strings come
    // back as they are, and empty, null and non-array values count zero elements.
    const Case cases[] = {
        {"strings", Variant::Array(vt::kBstr, {Variant::Bstr(u"a"), Variant::Bstr(u"b")}), 2,
         Variant::Bstr(u"b")},
        {"booleans", Variant::Array(vt::kBool, {Variant::Bool(false), Variant::Bool(true)}), 2,
         Variant::Integer(vt::kInt, -1)},
        {"I4", Array(vt::kI4, {0, -1}), 2, Variant::Uint(0xFFFFFFFF)},
        {"UI1", Array(vt::kUi1, {72, 105, 0}), 3, Variant::Uint(105)},
        {"UI2", Array(vt::kUi2, {1, 65535}), 2, Variant::Uint(65535)},
        {"I2", Array(vt::kI2, {1, -2}), 2, Variant::I4(-2)},
        {"empty array", Variant::Array(vt::kBstr, {}), 0, Variant::I4(-7)},
        {"empty", Variant(), 0, Variant::I4(-7)},
        {"null", Variant::Null(), 0, Variant::I4(-7)},
        {"not an array", Variant::I4(5), 0, Variant::I4(-7)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WmiConnection::GetArrayCount(c.array), c.count) << c.what;
        Variant element = Variant::I4(-7);
        // Index 1 exists only with two or more elements; otherwise the call fails and element
        // keeps -7.
        EXPECT_EQ(WmiConnection::GetArrayElement(c.array, 1, element), c.count > 1) << c.what;
        EXPECT_EQ(element, c.second) << c.what;
        element = Variant::I4(-7);
        // At the count there is no element: the answer says so and leaves the value.
        EXPECT_FALSE(WmiConnection::GetArrayElement(c.array, c.count, element)) << c.what;
        EXPECT_EQ(element, Variant::I4(-7)) << c.what;
    }
}

TEST(WmiText, VariantToText) {
    SystemTime time{2009, 3, 0, 1, 14, 5, 9, 0};
    double date = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(time, date));
    struct Case {
        Variant value;
        const char16_t* text;
    };
    // Only a true made by Variant::Bool prints True, so a boolean holding 1 prints False. A UI1
    // gives no text, UI4 0xFFFFFFFF prints as -1 and UI2 65535 stays unsigned. A date too large to
    // convert, an array, empty and null give no text, and strings keep their spaces.
    const Case cases[] = {
        {Variant::Bool(true), u"True"},
        {Variant::Bool(false), u"False"},
        {Variant::Integer(vt::kBool, 1), u"False"},
        {Variant::Ui1(200), u""},
        {Variant::I2(-5), u"-5"},
        {Variant::Integer(vt::kUi4, 0xFFFFFFFF), u"-1"},
        {Variant::Integer(vt::kUi2, 65535), u"65535"},
        {Variant::Uint(7), u"7"},
        {Variant::Integer(vt::kInt, -7), u"-7"},
        {Variant::Date(date), u"2009-03-01T14:05:09"},
        {Variant::Date(1e9), u""},
        {Variant::Bstr(u"text "), u"text "},
        {Variant(), u""},
        {Variant::Null(), u""},
        {Variant::Array(vt::kBstr, {Variant::Bstr(u"a")}), u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WmiConnection::VariantToText(c.value), c.text) << c.value.type();
    }
}

}  // namespace
}  // namespace orbhelm
