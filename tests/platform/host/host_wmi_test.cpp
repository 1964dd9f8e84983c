/*
 * Tests the host's WMI layer against a small repository loaded from JSON. Each test connects to
 * root\cimv2 and fetches objects by path, checking how CIM types map to variants, how object paths
 * parse, and what qualifiers a class definition carries. Other tests check how Put converts
 * values, how PutInstance writes them back, that enumerations are snapshots, and how methods,
 * namespaces and the date-time object behave. SetUp loads kRepository into the simulated machine's
 * WMI store. A fetched object is a copy that changes the store only through PutInstance.
 */
#include "platform/host/host_wmi.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/date_time.h"
#include "common/text.h"
#include "platform/host/machine/wmi_file.h"
#include "support/test_pc.h"

namespace orbhelm::platform::host {
namespace {

// Instance 7 of Typed holds a value for each CIM type, several of them at their type's limit,
// while instance 8 leaves most properties unset. Settings has no key property and is reached as
// Settings=@, a form that Typed, keyed by Id, refuses.
constexpr char kRepository[] = R"({
  "namespaces": {
    "root\\CIMV2": {
      "classes": {
        "Typed": {
          "properties": {
            "Id": { "type": "uint32", "key": true },
            "Text": { "type": "string" },
            "When": { "type": "datetime" },
            "S8": { "type": "sint8" }, "U8": { "type": "uint8" },
            "S16": { "type": "sint16" }, "U16": { "type": "uint16" },
            "S32": { "type": "sint32" }, "U32": { "type": "uint32" },
            "S64": { "type": "sint64" }, "U64": { "type": "uint64" },
            "Flag": { "type": "boolean", "qualifiers": { "ValueMap": ["0", "1"],
                      "Values": ["Off", "On"], "MaxLen": 5, "Read": true } },
            "Bytes": { "type": "uint8[]" },
            "Names": { "type": "string[]" },
            "Flags": { "type": "boolean[]" },
            "Unset": { "type": "string" }
          },
          "methods": { "Check": { "outputs": { "ReturnValue": { "type": "uint32", "value": 1 },
                                               "Detail": { "type": "string" } } } },
          "instances": [
            { "Id": 7, "Text": "seven", "When": "20090301140509.000000+060", "S8": -5,
              "U8": 200, "S16": -300, "U16": 65535, "S32": -70000, "U32": 4294967295,
              "S64": -9000000000, "U64": 9000000000, "Flag": true, "Bytes": { "hex": "01 ff" },
              "Names": ["a", "b"], "Flags": [true, false] },
            { "Id": 8, "Text": "eight" }
          ]
        },
        "Settings": { "properties": { "Level": { "type": "uint16" } },
                      "instances": [ { "Level": 1 } ] }
      }
    },
    "root\\Vendor": {}
  }
})";

class HostWmiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The JSON is parsed from kRepository, not read from disk. The folder, named by the random
        // seed and the test name so that concurrent tests do not share one, only gives LoadWmiFile
        // its folder files. It is removed as soon as loading returns.
        std::filesystem::path folder =
            std::filesystem::temp_directory_path() /
            ("orbhelm-wmi-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        JsonFile file{folder / "wmi.json", ParseJson(kRepository, folder / "wmi.json")};
        LoadWmiFile(file.Root(), *FolderFiles::Open(folder), pc_.machine.wmi);
        std::filesystem::remove_all(folder);
        std::unique_ptr<WbemLocator> locator;
        ASSERT_EQ(wmi().CreateLocator(wbem::kLocatorContext, locator), hresult::kOk);
        // Connecting as ROOT/cimv2 already relies on namespaces matching in any case and with
        // either slash.
        ASSERT_EQ(locator->ConnectServer(u"ROOT/cimv2", services_), hresult::kOk);
    }

    // Checks GetObject's result against expected and returns whatever GetObject left in the
    // pointer. The ObjectPaths cases expect that pointer to be null on failure.
    std::unique_ptr<WbemClassObject> Object(std::u16string_view path,
                                            HResult expected = hresult::kOk) {
        std::unique_ptr<WbemClassObject> object;
        EXPECT_EQ(services_->GetObject(path, 0, object), expected) << ToUtf8(path);
        return object;
    }

    // Reads one property, passing null for the CIM type, which callers here do not need.
    Variant Property(WbemClassObject& object, std::u16string_view name) {
        Variant value;
        EXPECT_EQ(object.Get(name, value, nullptr), hresult::kOk) << ToUtf8(name);
        return value;
    }

    test::TestPc pc_;
    std::unique_ptr<WbemServices> services_;
};

// Builds a BSTR array variant, the form in which string arrays and qualifier value lists are
// compared here.
Variant Strings(std::vector<std::u16string> texts) {
    std::vector<Variant> elements;
    for (std::u16string& text : texts) {
        elements.push_back(Variant::Bstr(std::move(text)));
    }
    return Variant::Array(vt::kBstr, std::move(elements));
}

TEST_F(HostWmiTest, CimTypesComeAsTheVariantsWmiGives) {
    struct Case {
        const char16_t* name;
        Variant value;
        int32_t cimType;
    };
    // A uint32 comes as I4, so 4294967295 reads as -1. A sint8 widens to I2 while a uint8 stays
    // Ui1, and a uint16 widens to I4 so that 65535 fits. Both 64-bit types come as decimal
    // strings, and a datetime comes as its stored text. An unset property is Null but keeps its
    // CIM type. The CIM type of an array carries kFlagArray.
    const Case cases[] = {
        {u"Id", Variant::I4(7), cim_type::kUint32},
        {u"Text", Variant::Bstr(u"seven"), cim_type::kString},
        {u"When", Variant::Bstr(u"20090301140509.000000+060"), cim_type::kDateTime},
        {u"S8", Variant::I2(-5), cim_type::kSint8},
        {u"U8", Variant::Ui1(200), cim_type::kUint8},
        {u"S16", Variant::I2(-300), cim_type::kSint16},
        {u"U16", Variant::I4(65535), cim_type::kUint16},
        {u"S32", Variant::I4(-70000), cim_type::kSint32},
        {u"U32", Variant::I4(-1), cim_type::kUint32},
        {u"S64", Variant::Bstr(u"-9000000000"), cim_type::kSint64},
        {u"U64", Variant::Bstr(u"9000000000"), cim_type::kUint64},
        {u"Flag", Variant::Bool(true), cim_type::kBoolean},
        {u"Bytes", Variant::Array(vt::kUi1, {Variant::Ui1(1), Variant::Ui1(255)}),
         cim_type::kUint8 | cim_type::kFlagArray},
        {u"Names", Strings({u"a", u"b"}), cim_type::kString | cim_type::kFlagArray},
        {u"Flags", Variant::Array(vt::kBool, {Variant::Bool(true), Variant::Bool(false)}),
         cim_type::kBoolean | cim_type::kFlagArray},
        {u"Unset", Variant::Null(), cim_type::kString},
        {u"__CLASS", Variant::Bstr(u"Typed"), cim_type::kString},
        {u"__RELPATH", Variant::Bstr(u"Typed.Id=7"), cim_type::kString},
        {u"__PATH", Variant::Bstr(u"\\\\ORBHELM-PC\\root\\CIMV2:Typed.Id=7"), cim_type::kString},
    };
    // __RELPATH and __PATH are built from the key value. __PATH adds the computer name and the
    // namespace as the repository spells it, root\CIMV2.
    std::unique_ptr<WbemClassObject> typed = Object(u"Typed.Id=7");
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(Variant::Bool(true).type(), vt::kBool);
    for (const Case& c : cases) {
        Variant value;
        int32_t cimType = 0;
        EXPECT_EQ(typed->Get(c.name, value, &cimType), hresult::kOk) << ToUtf8(c.name);
        EXPECT_EQ(value, c.value) << ToUtf8(c.name);
        EXPECT_EQ(cimType, c.cimType) << ToUtf8(c.name);
    }
    Variant value;
    // An unknown property fails with kNotFound, and a singleton's __PATH keeps the @ form.
    EXPECT_EQ(typed->Get(u"Missing", value, nullptr), wbem::kNotFound);
    EXPECT_EQ(Property(*Object(u"Settings=@"), u"__PATH"),
              Variant::Bstr(u"\\\\ORBHELM-PC\\root\\CIMV2:Settings=@"));
}

TEST_F(HostWmiTest, ObjectPaths) {
    struct Case {
        const char16_t* path;
        HResult result;
    };
    // Class names, key names and the namespace match in any case, and a key value may be quoted. A
    // full path may name the computer or '.' and may use either slash. A bare class name gives its
    // definition. An unknown class alone gives kNotFound, but with a key it gives kInvalidClass.
    // root\Vendor exists yet fails, because the services are connected to root\cimv2. A non-key
    // property, an empty or unclosed value, a trailing comma, a repeated key or a missing class
    // name each make the path invalid.
    const Case cases[] = {
        {u"Typed.Id=7", hresult::kOk},
        {u"typed.ID=\"7\"", hresult::kOk},
        {u"\\\\ORBHELM-PC\\ROOT\\CIMV2:Typed.Id=7", hresult::kOk},
        {u"\\\\.\\root/cimv2:Typed.Id=7", hresult::kOk},
        {u"Typed", hresult::kOk},
        {u"Settings=@", hresult::kOk},
        {u"Typed.Id=9", wbem::kNotFound},
        {u"Missing", wbem::kNotFound},
        {u"Missing.Id=1", wbem::kInvalidClass},
        {u"\\\\ORBHELM-PC\\root\\Vendor:Typed.Id=7", wbem::kInvalidNamespace},
        {u"Typed=@", wbem::kInvalidObjectPath},
        {u"Typed.Text=\"seven\"", wbem::kInvalidObjectPath},
        {u"Typed.Id=", wbem::kInvalidObjectPath},
        {u"Typed.Id=\"7", wbem::kInvalidObjectPath},
        {u"Typed.Id=7,", wbem::kInvalidObjectPath},
        {u"Typed.Id=7,Id=7", wbem::kInvalidObjectPath},
        {u"", wbem::kInvalidObjectPath},
        {u".Id=7", wbem::kInvalidObjectPath},
    };
    for (const Case& c : cases) {
        std::unique_ptr<WbemClassObject> object = Object(c.path, c.result);
        // Object has already checked the result; this adds that the object is null exactly when
        // the result is a failure.
        EXPECT_EQ(object != nullptr, c.result == hresult::kOk) << ToUtf8(c.path);
    }
}

TEST_F(HostWmiTest, ClassDefinitionsCarryQualifiers) {
    std::unique_ptr<WbemClassObject> definition;
    // A bare class name with kFlagUseAmendedQualifiers fetches the class definition. Its
    // properties hold no values, so Text reads as Null.
    ASSERT_EQ(services_->GetObject(u"TYPED", wbem::kFlagUseAmendedQualifiers, definition),
              hresult::kOk);
    EXPECT_EQ(Property(*definition, u"Text"), Variant::Null());
    EXPECT_EQ(Property(*definition, u"__PATH"),
              Variant::Bstr(u"\\\\ORBHELM-PC\\root\\CIMV2:Typed"));
    std::unique_ptr<WbemQualifierSet> qualifiers;
    // The property name flag matches Flag in any case.
    ASSERT_EQ(definition->GetPropertyQualifierSet(u"flag", qualifiers), hresult::kOk);
    struct Case {
        const char16_t* name;
        HResult result;
        Variant value;
    };
    // Qualifier names match in any case, and CIMTYPE is made from the property's type. A number
    // qualifier comes as I4 and a true one as Bool. The key qualifier is declared only on Id, so
    // asking Flag for it fails and leaves the variant empty.
    const Case cases[] = {
        {u"ValueMap", hresult::kOk, Strings({u"0", u"1"})},
        {u"values", hresult::kOk, Strings({u"Off", u"On"})},
        {u"CIMTYPE", hresult::kOk, Variant::Bstr(u"boolean")},
        {u"MaxLen", hresult::kOk, Variant::I4(5)},
        {u"Read", hresult::kOk, Variant::Bool(true)},
        {u"key", wbem::kNotFound, Variant()},
    };
    for (const Case& c : cases) {
        Variant value;
        EXPECT_EQ(qualifiers->Get(c.name, value), c.result) << ToUtf8(c.name);
        EXPECT_EQ(value, c.value) << ToUtf8(c.name);
    }
    ASSERT_EQ(definition->GetPropertyQualifierSet(u"Id", qualifiers), hresult::kOk);
    Variant key;
    EXPECT_EQ(qualifiers->Get(u"key", key), hresult::kOk);
    EXPECT_EQ(key, Variant::Bool(true));
    EXPECT_EQ(definition->GetPropertyQualifierSet(u"Missing", qualifiers), wbem::kNotFound);
}

TEST_F(HostWmiTest, PutConvertsToThePropertysType) {
    struct Case {
        const char16_t* name;
        Variant value;
        HResult result;
        Variant stored;
    };
    // Each case fetches instance 7 afresh, so a refused Put leaves the loaded value, and U8 stays
    // 200. 255 fits U8 but 256 does not, and -129 is below S8. A Uint 4294967294 put into U32 is
    // stored as I4 -2, the same bits. For the 64-bit types, an I4 becomes its decimal string, and
    // a string is taken only when it is an integer in range. 18446744073709551615 fits U64 but one
    // more does not; 9223372036854775808 overflows S64. Null clears a property. An array fails
    // whole when any element is out of range.
    const Case cases[] = {
        {u"U8", Variant::I4(255), hresult::kOk, Variant::Ui1(255)},
        {u"U8", Variant::I4(256), wbem::kTypeMismatch, Variant::Ui1(200)},
        {u"U16", Variant::Integer(vt::kUi1, 9), hresult::kOk, Variant::I4(9)},
        {u"U32", Variant::Uint(4294967294), hresult::kOk, Variant::I4(-2)},
        {u"U32", Variant::I4(-3), hresult::kOk, Variant::I4(-3)},
        {u"S8", Variant::I4(-129), wbem::kTypeMismatch, Variant::I2(-5)},
        {u"S64", Variant::Bstr(u"12"), hresult::kOk, Variant::Bstr(u"12")},
        {u"S64", Variant::I4(-5), hresult::kOk, Variant::Bstr(u"-5")},
        {u"U64", Variant::Bstr(u"-1"), wbem::kTypeMismatch, Variant::Bstr(u"9000000000")},
        {u"U64", Variant::Bstr(u"18446744073709551615"), hresult::kOk,
         Variant::Bstr(u"18446744073709551615")},
        {u"U64", Variant::Bstr(u"18446744073709551616"), wbem::kTypeMismatch,
         Variant::Bstr(u"9000000000")},
        {u"S64", Variant::Bstr(u"-9223372036854775808"), hresult::kOk,
         Variant::Bstr(u"-9223372036854775808")},
        {u"S64", Variant::Bstr(u"9223372036854775808"), wbem::kTypeMismatch,
         Variant::Bstr(u"-9000000000")},
        {u"S64", Variant::Bstr(u"x"), wbem::kTypeMismatch, Variant::Bstr(u"-9000000000")},
        {u"Text", Variant::I4(1), wbem::kTypeMismatch, Variant::Bstr(u"seven")},
        {u"Text", Variant::Null(), hresult::kOk, Variant::Null()},
        {u"When", Variant::Bstr(u"yesterday"), wbem::kTypeMismatch,
         Variant::Bstr(u"20090301140509.000000+060")},
        {u"Flag", Variant::Integer(vt::kBool, 1), hresult::kOk, Variant::Bool(true)},
        {u"Flag", Variant::I4(0), wbem::kTypeMismatch, Variant::Bool(true)},
        {u"Bytes", Variant::Array(vt::kI4, {Variant::I4(3)}), hresult::kOk,
         Variant::Array(vt::kUi1, {Variant::Ui1(3)})},
        {u"Bytes", Variant::Array(vt::kI4, {Variant::I4(256)}), wbem::kTypeMismatch,
         Variant::Array(vt::kUi1, {Variant::Ui1(1), Variant::Ui1(255)})},
        {u"Names", Variant::Bstr(u"a"), wbem::kTypeMismatch, Strings({u"a", u"b"})},
        {u"Missing", Variant::I4(1), wbem::kNotFound, Variant()},
        {u"__PATH", Variant::Bstr(u"x"), wbem::kInvalidParameter, Variant()},
    };
    for (const Case& c : cases) {
        std::unique_ptr<WbemClassObject> typed = Object(u"Typed.Id=7");
        EXPECT_EQ(typed->Put(c.name, c.value, 0), c.result) << ToUtf8(c.name);
        Variant stored;
        static_cast<void>(typed->Get(c.name, stored, nullptr));  // a missing one stays empty
        // System properties are left out of the comparison, since they hold their built values
        // rather than the case's empty expectation.
        if (!std::u16string_view(c.name).starts_with(u"__")) {
            EXPECT_EQ(stored, c.stored) << ToUtf8(c.name);
        }
    }
    // Put's last argument is a CIM type; naming kUint8 for the string property Text is refused.
    EXPECT_EQ(Object(u"Typed.Id=7")->Put(u"Text", Variant::Bstr(u"x"), cim_type::kUint8),
              wbem::kTypeMismatch);
}

TEST_F(HostWmiTest, PutInstanceUpdatesOrCreates) {
    std::unique_ptr<WbemClassObject> seven = Object(u"Typed.Id=7");
    // Changing the fetched copy alone leaves the store untouched and its changed flag false.
    ASSERT_EQ(seven->Put(u"Text", Variant::Bstr(u"SEVEN"), 0), hresult::kOk);
    EXPECT_EQ(Property(*Object(u"Typed.Id=7"), u"Text"), Variant::Bstr(u"seven"));  // a copy
    EXPECT_FALSE(pc_.machine.wmi.changed);
    // PutInstance writes the copy back by its key, sets the store's changed flag and records which
    // properties changed. Text is index 1, after Id at 0.
    ASSERT_EQ(services_->PutInstance(*seven, 0), hresult::kOk);
    EXPECT_EQ(Property(*Object(u"Typed.Id=7"), u"Text"), Variant::Bstr(u"SEVEN"));
    EXPECT_TRUE(pc_.machine.wmi.changed);
    const WmiClass& typed = *pc_.machine.wmi.FindNamespace(u"root\\CIMV2")->FindClass(u"Typed");
    EXPECT_EQ(typed.instances[0].changedProperties, std::set<size_t>{1});

    // With its key changed, the copy matches no stored instance. Under flag 1 the write fails,
    // while flag 0 appends a new instance, which has no fileIndex.
    ASSERT_EQ(seven->Put(u"Id", Variant::I4(9), 0), hresult::kOk);
    EXPECT_EQ(services_->PutInstance(*seven, 1), wbem::kNotFound);  // update only
    EXPECT_EQ(services_->PutInstance(*seven, 0), hresult::kOk);
    EXPECT_EQ(Property(*Object(u"Typed.Id=9"), u"Text"), Variant::Bstr(u"SEVEN"));
    EXPECT_FALSE(typed.instances.back().fileIndex.has_value());
    // Now that Typed.Id=9 exists, flag 2 gives this failure code.
    EXPECT_EQ(services_->PutInstance(*seven, 2), static_cast<HResult>(0x80041019));

    // A Null key is refused, and so is a class definition passed in place of an instance.
    ASSERT_EQ(seven->Put(u"Id", Variant::Null(), 0), hresult::kOk);
    EXPECT_EQ(services_->PutInstance(*seven, 0), wbem::kIllegalNull);
    EXPECT_EQ(services_->PutInstance(*Object(u"Typed"), 0), wbem::kInvalidParameter);
}

TEST_F(HostWmiTest, EnumerationsAreForwardOnlySnapshots) {
    std::unique_ptr<EnumWbemClassObject> enumerator;
    // The enumeration is made before the last instance is removed from the store, yet it still
    // yields both Ids, so it holds a snapshot taken when it was created.
    ASSERT_EQ(services_->CreateInstanceEnum(u"typed", wbem::kFlagForwardOnly, enumerator),
              hresult::kOk);
    pc_.machine.wmi.FindNamespace(u"root\\CIMV2")->FindClass(u"Typed")->instances.pop_back();
    std::vector<Variant> ids;
    std::unique_ptr<WbemClassObject> object;
    // Next leaves object null once the enumeration is done, and a further call returns kFalse.
    while (enumerator->Next(wbem::kInfinite, object) == hresult::kOk) {
        ids.push_back(Property(*object, u"Id"));
    }
    EXPECT_EQ(ids, (std::vector<Variant>{Variant::I4(7), Variant::I4(8)}));
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(enumerator->Next(wbem::kInfinite, object), wbem::kFalse);
    // An unknown class fails with kInvalidClass.
    EXPECT_EQ(services_->CreateInstanceEnum(u"Missing", 0, enumerator), wbem::kInvalidClass);
}

TEST_F(HostWmiTest, MethodsGiveTheirOutputs) {
    std::unique_ptr<WbemClassObject> out;
    // The method name matches in any case. ReturnValue gives the repository's 1 as I4, and Detail,
    // which has no value, is Null.
    ASSERT_EQ(services_->ExecMethod(u"\\\\ORBHELM-PC\\root\\CIMV2:Typed.Id=7", u"check", 0, out),
              hresult::kOk);
    EXPECT_EQ(Property(*out, u"ReturnValue"), Variant::I4(1));
    EXPECT_EQ(Property(*out, u"Detail"), Variant::Null());
    // The method also runs on the class path. An unknown method fails with kInvalidMethod, and a
    // key with no instance fails with kNotFound.
    EXPECT_EQ(services_->ExecMethod(u"Typed", u"Check", 0, out), hresult::kOk);
    EXPECT_EQ(services_->ExecMethod(u"Typed.Id=7", u"Missing", 0, out), wbem::kInvalidMethod);
    EXPECT_EQ(services_->ExecMethod(u"Typed.Id=1", u"Check", 0, out), wbem::kNotFound);
}

TEST_F(HostWmiTest, NamespacesIgnoreCaseAndSlashDirection) {
    std::unique_ptr<WbemLocator> locator;
    ASSERT_EQ(wmi().CreateLocator(wbem::kLocatorContext, locator), hresult::kOk);
    std::unique_ptr<WbemServices> services;
    // root\wmi connects even though the repository lists only root\CIMV2 and root\Vendor.
    EXPECT_EQ(locator->ConnectServer(u"root/VENDOR", services), hresult::kOk);
    EXPECT_EQ(locator->ConnectServer(u"root\\wmi", services), hresult::kOk);
    // services is emptied first, so the null check shows that the failed connect gave no object.
    services.reset();
    EXPECT_EQ(locator->ConnectServer(u"root\\Intel_ME", services), wbem::kInvalidNamespace);
    EXPECT_EQ(services, nullptr);
}

TEST_F(HostWmiTest, TheDateTimeObject) {
    // Local time is two hours ahead of UTC. The value 14:05:09 at +60 minutes is 13:05:09 in UTC,
    // which GetVarDate(false) gives, and 15:05:09 in the machine's local time, which
    // GetVarDate(true) gives. 1 March 2009 was a Sunday, so the day of week is 0.
    pc_.machine.clock.utcOffsetMinutes = 120;
    std::unique_ptr<SWbemDateTime> dateTime;
    ASSERT_EQ(wmi().CreateDateTime(dateTime), hresult::kOk);
    double date = 0;
    EXPECT_NE(dateTime->GetVarDate(true, date), hresult::kOk);  // no value yet
    ASSERT_EQ(dateTime->SetValue(u"20090301140509.500000+060"), hresult::kOk);
    SystemTime time;
    ASSERT_EQ(dateTime->GetVarDate(false, date), hresult::kOk);
    ASSERT_TRUE(VariantTimeToSystemTime(date, time));
    EXPECT_EQ(time, (SystemTime{2009, 3, 0, 1, 13, 5, 9, 0}));
    ASSERT_EQ(dateTime->GetVarDate(true, date), hresult::kOk);
    ASSERT_TRUE(VariantTimeToSystemTime(date, time));
    EXPECT_EQ(time, (SystemTime{2009, 3, 0, 1, 15, 5, 9, 0}));
    // Month 13 and a value that stops after the year are both refused with kInvalidSyntax.
    EXPECT_EQ(dateTime->SetValue(u"20091301140509.000000+060"), wbem::kInvalidSyntax);
    EXPECT_EQ(dateTime->SetValue(u"2009"), wbem::kInvalidSyntax);

    // With the date-time class marked unregistered, creation fails and gives no object.
    pc_.machine.wmi.dateTimeRegistered = false;
    dateTime.reset();
    EXPECT_EQ(wmi().CreateDateTime(dateTime), hresult::kClassNotRegistered);
    EXPECT_EQ(dateTime, nullptr);
}

}  // namespace
}  // namespace orbhelm::platform::host
