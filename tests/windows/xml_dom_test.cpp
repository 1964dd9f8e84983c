// The XML DOM through MSXML under Wine, on the table of cases that the host runs on pugixml,
// and the record operations of WmiConnection against a class that Wine's WMI has.
#include <gtest/gtest.h>
#include <wbemidl.h>

#include "platform/win32/com_values.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"
#include "platform/xml_dom_cases.h"
#include "support/property_schema.h"
#include "support/wmi_connection.h"

namespace orbhelm {
namespace {

// windows_ is declared before installed_, so installed_ is built from services that already exist
// and is destroyed before them.
class XmlUnderWine : public ::testing::Test {
protected:
    // COM is initialized for each test and released in TearDown; a failed CoInitialize stops the
    // test before its body runs.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }

    platform::win32::Win32Services windows_;
    platform::ScopedServices installed_{windows_.services()};
};

// The shared case functions run here unchanged; only the services installed by the fixture differ.
TEST_F(XmlUnderWine, Selections) { test::CheckXmlSelections(); }
TEST_F(XmlUnderWine, Attributes) { test::CheckXmlAttributes(); }
TEST_F(XmlUnderWine, Parsing) { test::CheckXmlParsing(); }
TEST_F(XmlUnderWine, Texts) { test::CheckXmlTexts(); }
TEST_F(XmlUnderWine, AttributeValues) { test::CheckXmlAttributeValues(); }
TEST_F(XmlUnderWine, ResultDocument) { test::CheckXmlResultDocument(); }

TEST_F(XmlUnderWine, BothClassesCreateDocuments) {
    platform::Guid progIdClass;
    ASSERT_EQ(platform::xmlDom().ClassFromProgId(platform::kXmlDomProgId, progIdClass),
              hresult::kOk);
    // The class found from the ProgId is tested next to the fixed CLSID, so the lookup and both
    // creation paths are covered.
    for (const platform::Guid& clsid : {platform::kClsidDomDocument, progIdClass}) {
        std::unique_ptr<platform::XmlDomDocument> document;
        EXPECT_EQ(platform::xmlDom().CreateDocument(clsid, platform::kClassContextAll, document),
                  hresult::kOk);
        // A failed creation is already recorded by the EXPECT above; skipping it avoids
        // dereferencing a null document.
        if (!document) {
            continue;
        }
        // parsed starts true, so the check below proves LoadXml wrote false rather than leaving it
        // untouched.
        bool parsed = true;
        // A document with a DOCTYPE is expected to be refused with kFalse, not an error code.
        EXPECT_EQ(document->LoadXml(u"<!DOCTYPE a><a/>", parsed), hresult::kFalse);
        EXPECT_FALSE(parsed);
    }
}

// A property of the first instance, read with the API alone.
Variant ApiProperty(const wchar_t* className, const wchar_t* property) {
    // Reads straight through the WBEM interfaces, giving a reference value independent of
    // WmiConnection; any failing step returns an empty Variant.
    IWbemLocator* locator = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                reinterpret_cast<void**>(&locator)))) {
        return {};
    }
    platform::win32::ComPtr<IWbemLocator> heldLocator(locator);
    IWbemServices* services = nullptr;
    platform::win32::ScopedBstr namespaceName(u"root\\CIMV2");
    if (FAILED(locator->ConnectServer(namespaceName.get(), nullptr, nullptr, nullptr, 0, nullptr,
                                      nullptr, &services))) {
        return {};
    }
    platform::win32::ComPtr<IWbemServices> heldServices(services);
    IEnumWbemClassObject* enumerator = nullptr;
    // wchar_t is 16 bits on Windows, so the class name can be reinterpreted as char16_t for
    // ScopedBstr.
    platform::win32::ScopedBstr name(reinterpret_cast<const char16_t*>(className));
    if (FAILED(services->CreateInstanceEnum(name.get(), WBEM_FLAG_FORWARD_ONLY, nullptr,
                                            &enumerator))) {
        return {};
    }
    platform::win32::ComPtr<IEnumWbemClassObject> heldEnumerator(enumerator);
    IWbemClassObject* object = nullptr;
    ULONG returned = 0;
    // One object is asked for with no time limit; an empty enumeration gives S_FALSE with returned
    // 0, which yields an empty Variant.
    if (enumerator->Next(platform::wbem::kInfinite, 1, &object, &returned) != S_OK ||
        returned != 1) {
        return {};
    }
    platform::win32::ComPtr<IWbemClassObject> heldObject(object);
    platform::win32::ScopedVariant value;
    if (FAILED(object->Get(property, 0, value.get(), nullptr, nullptr))) {
        return {};
    }
    return platform::win32::FromVariant(*value.get());
}

// caption has a Name identifier, processors and own read the same Win32_ComputerSystem property
// with own adding a value entry, and missing names a property the class lacks.
constexpr char16_t kOsRecords[] =
    u"<taskGet><schema>"
    u"<property name='caption' wmiNamespace='root\\CIMV2' wmiClassName='Win32_OperatingSystem' "
    u"  wmiPropName='Caption' invColumn='c0' invFormattedColumn='c1'>"
    u"  <identifiers><identifier wmiPropName='Name'/></identifiers></property>"
    u"<property name='processors' wmiNamespace='root\\CIMV2' "
    u"  wmiClassName='Win32_ComputerSystem' wmiPropName='NumberOfLogicalProcessors' "
    u"  invFormattedColumn='c1'/>"
    u"<property name='own' wmiNamespace='root\\CIMV2' wmiClassName='Win32_ComputerSystem' "
    u"  wmiPropName='NumberOfLogicalProcessors' invFormattedColumn='c1'>"
    u"  <value enum='-1' qualifier='x'/></property>"
    u"<property name='missing' wmiNamespace='root\\CIMV2' wmiClassName='Win32_OperatingSystem' "
    u"  wmiPropName='NoSuchProperty' invFormattedColumn='c1'/>"
    u"</schema></taskGet>";

TEST_F(XmlUnderWine, RecordsReadFromWineWmi) {
    PropertySchema schema;
    ASSERT_TRUE(schema.LoadSection(kOsRecords, u"taskGet"));
    WmiConnection wmi(schema);

    Variant caption = ApiProperty(L"Win32_OperatingSystem", L"Caption");
    ASSERT_EQ(caption.type(), vt::kBstr);
    PropertyRecord& os = *schema.Find(u"caption");
    ASSERT_TRUE(wmi.ReadRecordValue(os, false));
    EXPECT_EQ(os.value, caption);
    EXPECT_EQ(os.textValue, caption.text());  // no qualifier text: the value's own
    // The identifier is stored as text converted the same way VariantToText converts the direct
    // reading.
    EXPECT_EQ(os.identifiers.at(u"Name"),
              WmiConnection::VariantToText(ApiProperty(L"Win32_OperatingSystem", L"Name")));

    Variant processors = ApiProperty(L"Win32_ComputerSystem", L"NumberOfLogicalProcessors");
    ASSERT_TRUE(processors.IsInteger());
    // The held instance is of another class: the record reads its own.
    PropertyRecord& count = *schema.Find(u"processors");
    ASSERT_TRUE(wmi.ReadRecordValue(count, true));
    EXPECT_EQ(count.value, processors);
    EXPECT_EQ(count.textValue, WmiConnection::VariantToText(processors));
    PropertyRecord& own = *schema.Find(u"own");
    ASSERT_TRUE(wmi.ReadRecordValue(own, true));
    // own carries a value entry, yet its text is expected to equal the plain converted count.
    EXPECT_EQ(own.textValue, WmiConnection::VariantToText(processors));

    PropertyRecord& missing = *schema.Find(u"missing");
    // A failed read leaves the record cleared: an empty Variant and empty text.
    EXPECT_FALSE(wmi.ReadRecordValue(missing, false));
    EXPECT_EQ(missing.value, Variant());
    EXPECT_EQ(missing.textValue, u"");
}

// Wine's WMI takes no instance back: the write fails and nothing is verified.
TEST_F(XmlUnderWine, RecordWritesThatWineRefusesFail) {
    PropertySchema schema;
    ASSERT_TRUE(schema.LoadSection(kOsRecords, u"taskGet"));
    WmiConnection wmi(schema);
    PropertyRecord& os = *schema.Find(u"caption");
    os.value = Variant::Bstr(u"Changed");
    os.resultCheckNewValue = false;
    EXPECT_FALSE(wmi.SetRecordValue(os, u"", u""));
    // Reading again overwrites "Changed" with the caption the API reports, showing the refused
    // write stored nothing.
    EXPECT_TRUE(wmi.ReadRecordValue(os, false));
    EXPECT_EQ(os.value, ApiProperty(L"Win32_OperatingSystem", L"Caption"));
}

}  // namespace
}  // namespace orbhelm
