// The DASH set task on a DASH adapter built in code: a secret is never written empty, cut or
// unconverted; a number only when its text is one; once a write is refused nothing more goes
// to the adapter; the recheck reads the source that was written, and what it cannot read back
// fails the task.
#include <gtest/gtest.h>

#include "common/base64.h"
#include "common/text.h"
#include "events/combined_event.h"
#include "support/dash_pc.h"
#include "support/xml_helpers.h"
#include "task/task_processor.h"

namespace orbhelm {
namespace {

using test::BmapiCall;

constexpr char16_t kNotSet[] =
    u"Unable to set property to the required value: either an error occurred or the value was truncated during set operation.";
constexpr char16_t kDashClass[] = u"5B2E8C41-7A93-4D6F-B0E2-C94A1F3D8E57";

std::u16string Property(std::u16string_view name, std::u16string_view wmiPropName,
                        std::optional<std::u16string_view> value, std::u16string_view type = u"") {
    std::u16string element = u"<property name=\"" + std::u16string(name) +
                             u"\" adapter=\"brcm\" wmiClassName=\"BRCM_DRIVER\" wmiPropName=\"" +
                             std::u16string(wmiPropName) + u"\" invClassGuid=\"" + kDashClass +
                             u"\" invColumn=\"c0\"";
    if (!type.empty()) {
        element += u" wmiDataType=\"" + std::u16string(type) + u"\"";
    }
    if (value) {
        element += u" value=\"" + EscapeAttribute(*value) + u"\"";
    }
    return element + u"/>";
}

std::u16string RawNode(std::u16string_view element, const std::vector<uint8_t>& bytes) {
    return u"<" + std::u16string(element) + u" length=\"" + FromUtf8(std::to_string(bytes.size())) +
           u"\">" + Base64Encode(bytes) + u"</" + std::u16string(element) + u">";
}

std::u16string Row(std::u16string_view name, std::u16string_view required = u"",
                   std::u16string_view actual = u"") {
    return u"<row c0=\"g\" c1=\"i\" c2=\"Dash\" c3=\"" + std::u16string(name) + u"\" c4=\"" +
           std::u16string(required) + u"\" c5=\"" + std::u16string(actual) + u"\" c6=\"-1\" c7=\"" +
           kNotSet + u"\" c8=\"00000000-0000-0000-0000-000000000000\" />\n";
}

// The event of the task: its status rows, if any.
std::u16string Body(const std::vector<std::u16string>& rows) {
    std::u16string body = u"<body><inventory>";
    if (!rows.empty()) {
        body += u"<dataClass guid=\"569F0227-55EA-4dc9-AD7F-F128962DCAA4\">\n<data>\n<resource>\n";
        for (const std::u16string& row : rows) {
            body += row;
        }
        body += u"</resource>\n</data>\n</dataClass>\n";
    }
    return body + u"</inventory></body>";
}

struct Outcome {
    bool result = false;
    std::u16string body;
};

class DashSet : public ::testing::Test {
protected:
    // Runs a taskDashSet document of these properties and raw nodes.
    Outcome Run(std::u16string_view properties, std::u16string_view rawNodes = u"") {
        std::u16string text =
            u"<agentXml><taskDashSet name=\"Dash\" taskGuid=\"g\" instanceGuid=\"i\"><schema>" +
            std::u16string(properties) + u"</schema>" + std::u16string(rawNodes) +
            u"</taskDashSet></agentXml>";
        std::unique_ptr<platform::XmlDomDocument> document;
        EXPECT_EQ(CreateXmlDocument(document), hresult::kOk);
        bool loaded = false;
        document->LoadXml(text, loaded);
        EXPECT_TRUE(loaded);
        EXPECT_EQ(processor_.DetectTaskType(*document), kTaskDashSet);
        CCombinedEvent event;
        Outcome outcome;
        outcome.result = processor_.DashProcessor(*document, kTaskDashSet, event).allWritten;
        event.BuildBody(outcome.body);
        return outcome;
    }

    std::u16string Cipher(std::u16string_view plainText) {
        std::u16string cipherText = processor_.EncryptString(plainText);
        EXPECT_FALSE(cipherText.empty());
        return cipherText;
    }

    DashSettings Settings() const { return test::Decoded(pc_.machine.bmapi.adapters[0].config); }
    std::string GenerationKey() const {
        std::vector<uint8_t> key = Settings().rsp.Bytes("generationKey");
        return std::string(key.begin(), std::find(key.begin(), key.end(), 0));
    }
    size_t Writes(BmapiCall call) { return adapter().statuses.made[call]; }
    platform::host::BroadcomAdapter& adapter() { return pc_.machine.bmapi.adapters[0]; }
    // The raw record the adapter holds; empty without one.
    std::vector<uint8_t> Raw(uint8_t type) const {
        std::vector<uint8_t> data;
        ConfigBlob blob = test::BlobBuilder::BlobOf(pc_.machine.bmapi.adapters[0].config);
        return blob.ReadRecord(type, 0, test::kKey, data) != blob_result::kOk
                   ? std::vector<uint8_t>()
                   : data;
    }

    test::HelperPc pc_;
    TaskProcessor processor_{{}, false};
};

// The administrator's account not in use yet (flags 0) with an old password, and an old
// generation key.
std::vector<uint8_t> ConfigurationWithSecrets() {
    ConfigBlob blob = test::BlobBuilder::BlobOf(test::Configuration(0));
    DashSettings settings;
    DecodeSettings(blob, test::kKey, settings);
    settings.account.SetText("password", "Old-Pass-1");
    EXPECT_EQ(EncodeRecord(blob, settings.account, 0, test::kKey), blob_result::kOk);
    const std::string key = "Old-Gen-Key";
    settings.rsp.SetBytes("generationKey",
                          {reinterpret_cast<const uint8_t*>(key.data()), key.size()});
    settings.rsp.SetNumber("generationKeyLength", static_cast<uint32_t>(key.size()));
    EXPECT_EQ(EncodeRecord(blob, settings.rsp, -1, test::kKey), blob_result::kOk);
    return test::UsedBytes(blob);
}

// A secret without a whole text to write keeps the adapter's old one, and its flags: its row
// has no values, and the task fails.
TEST_F(DashSet, SecretsAreNeverWrittenEmptyCutOrUnconverted) {
    // The value is the cipher text of `plainText` when there is one, else `attribute` as it
    // stands (none: no value attribute).
    struct Case {
        std::string title;
        bool password;  // else the generation key
        std::optional<std::u16string> plainText;
        std::optional<std::u16string> attribute;
        std::u16string type = u"";
    };
    const Case cases[] = {
        {"no value attribute", true, std::nullopt, std::nullopt},
        {"an empty value", true, std::nullopt, u""},
        {"a blank value", true, std::nullopt, u"  \t "},
        {"a cipher text of blanks", true, u"   ", std::nullopt},
        {"a text holding U+0000", true, std::u16string(u"Pass\0word", 9), std::nullopt},
        {"a text outside code page 1252", true, u"\u041F\u0430\u0440\u043E\u043B\u044C-1",
         std::nullopt},
        {"65 characters, one more than the field keeps", true, std::u16string(65, u'p'),
         std::nullopt},
        {"no cipher text", true, std::nullopt, u"not base64!"},
        {"no value attribute", false, std::nullopt, std::nullopt},
        {"an empty value", false, std::nullopt, u""},
        {"21 characters, cut to 19 if written", false, u"ABCDEFGHIJKLMNOPQRSTU", std::nullopt},
        {"a text holding U+0000", false, std::u16string(u"Gen\0Key", 7), std::nullopt},
        {"a text outside code page 1252", false, u"Schl\u00fcssel-\u20ac-\u2713", std::nullopt},
        {"typed int, a text that is no number", false, u"12abc", std::nullopt, u"int"},
    };
    for (const Case& c : cases) {
        const std::u16string name = c.password ? u"dash.AdminPasswd" : u"b.GenKey";
        SCOPED_TRACE(c.title + " for " + ToUtf8(name));
        pc_.machine.bmapi.adapters.clear();
        pc_.AddAdapter(ConfigurationWithSecrets());
        const std::optional<std::u16string> value =
            c.plainText ? std::optional(Cipher(*c.plainText)) : c.attribute;
        Outcome outcome = Run(
            Property(name, c.password ? u"BRCM_DASH:AdminPasswd" : u"BRCM_ASF_TABLE:GenerationKey",
                     value ? std::optional<std::u16string_view>(*value) : std::nullopt, c.type));
        EXPECT_FALSE(outcome.result);
        EXPECT_EQ(outcome.body, Body({Row(name)})) << ToUtf8(outcome.body);
        DashSettings settings = Settings();
        EXPECT_EQ(settings.account.Text("password"), "Old-Pass-1");
        EXPECT_EQ(settings.account.Number("flags"), 0u);
        EXPECT_EQ(GenerationKey(), "Old-Gen-Key");
        EXPECT_EQ(settings.rsp.Number("generationKeyLength"), 11u);
    }

    // What is whole is written: 64 characters of code page 1252, a key of 20.
    pc_.machine.bmapi.adapters.clear();
    pc_.AddAdapter(ConfigurationWithSecrets());
    const std::u16string longest = std::u16string(63, u'p') + u"\u20ac";
    Outcome outcome = Run(
        Property(u"dash.AdminPasswd", u"BRCM_DASH:AdminPasswd", Cipher(longest)) +
        Property(u"b.GenKey", u"BRCM_ASF_TABLE:GenerationKey", Cipher(u"ABCDEFGHIJKLMNOPQRST")));
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(Settings().account.Text("password"), std::string(63, 'p') + "\x80");
    EXPECT_EQ(Settings().account.Number("flags"), 1u);
    EXPECT_EQ(GenerationKey(), "ABCDEFGHIJKLMNOPQRST");
}

// A number is written only when its text is wholly a decimal number within the field's range,
// whether the task types it "int" or leaves it text; nothing else is written as 0 or as the
// number it begins with.
TEST_F(DashSet, NumbersAreNumbers) {
    struct Case {
        std::u16string wmiPropName;
        std::u16string text;
        std::u16string type;
        bool written;
        std::u16string required;  // in the row of a value not written
        uint32_t stored;
    };
    const std::u16string timeout = u"BRCM_DASH:HTTP_TIMEOUT";      // 16 bits, 30 before
    const std::u16string count = u"BRCM_ASF_TABLE:PetRetransmit";  // 8 bits, 10 before
    const Case cases[] = {
        {timeout, u"NaN", u"int", false, u"NaN", 30},
        {timeout, u"NaN", u"", false, u"NaN", 30},
        {timeout, u"0x10", u"int", false, u"0x10", 30},
        {timeout, u"0x10", u"", false, u"0x10", 30},
        {timeout, u"1e3", u"int", false, u"1e3", 30},
        {timeout, u"1e3", u"", false, u"1e3", 30},
        {timeout, u"12abc", u"int", false, u"12abc", 30},
        {timeout, u"12abc", u"", false, u"12abc", 30},
        {timeout, u"12.0", u"", false, u"12.0", 30},
        {timeout, u"", u"int", false, u"", 30},
        {timeout, u"   ", u"int", false, u"", 30},
        {timeout, u"   ", u"", false, u"", 30},
        {timeout, u" 12", u"", false, u" 12", 30},
        {timeout, u"12 ", u"int", false, u"12", 30},
        {timeout, u"70000", u"int", false, u"70000", 30},
        {timeout, u"70000", u"", false, u"70000", 30},
        {timeout, u"-1", u"int", false, u"-1", 30},
        {timeout, u"99999999999", u"int", false, u"99999999999", 30},
        {count, u"256", u"int", false, u"256", 10},
        {timeout, u"120", u"int", true, u"", 120},
        {timeout, u"120", u"", true, u"", 120},
        {timeout, u"65535", u"", true, u"", 65535},
        {count, u"255", u"", true, u"", 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.wmiPropName) + " \"" + ToUtf8(c.text) + "\" typed \"" +
                     ToUtf8(c.type) + "\"");
        pc_.machine.bmapi.adapters.clear();
        pc_.AddAdapter(test::Configuration(1));
        Outcome outcome = Run(Property(u"n", c.wmiPropName, c.text, c.type));
        EXPECT_EQ(outcome.result, c.written);
        EXPECT_EQ(outcome.body, c.written ? Body({}) : Body({Row(u"n", c.required)}))
            << ToUtf8(outcome.body);
        DashSettings settings = Settings();
        EXPECT_EQ(c.wmiPropName == count ? settings.pet.Number("retransmitCount")
                                         : settings.management.Number("httpTimeout"),
                  c.stored);
    }
}

// The administrator's account at instance 0 is scrambled and too small for a new one: its
// encode is refused after the records before it were encoded into the buffer.
std::vector<uint8_t> ConfigurationWithAnAccountThatCannotGrow() {
    std::vector<uint8_t> account = test::TagList({{1, test::U32Value(1)}, {5, test::U32Value(1)}});
    Scramble(account, record_type::kUserAccount, 0, test::kKey);
    return test::BlobBuilder()
        .Add({record_type::kUserAccount, account,
              record_flags::kScrambled | record_flags::kNoChecksum | record_flags::kWrittenHere})
        .Add({record_type::kRole, test::TagList({{1, test::U32Value(1)}}, 174)})
        .Bytes(2048);
}

// Once the adapter refused a write, or the configuration could not be read or encoded,
// nothing more goes to the adapter: every property and raw item not written has its row.
TEST_F(DashSet, NothingMoreIsWrittenOnceAWriteIsRefused) {
    const std::vector<uint8_t> rsa = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<uint8_t> cert = {9, 10, 11, 12};
    const std::u16string raw =
        RawNode(u"rsa_file_content", rsa) + RawNode(u"cert_file_content", cert);
    const std::u16string http =
        Property(u"dash.EnableHTTP", u"BRCM_DASH:EnableHTTP", u"True", u"bool");
    const std::u16string key = Property(u"b.GenKey", u"BRCM_ASF_TABLE:GenerationKey",
                                        u"92vX4w8KQpsaVZlmimmoTISbOfy4guo5xRnZMT4PYNx2tMZ3");
    struct Case {
        std::string title;
        std::vector<uint8_t> configuration;
        BmapiCall call;
        std::vector<uint32_t> statuses;
        std::vector<std::u16string> rows;
        size_t writes;  // of the configuration
        bool rsaStored;
    };
    const Case cases[] = {
        {"the configuration cannot be read",
         test::Configuration(1),
         BmapiCall::GetMgmtConfig,
         {31},
         {Row(u"dash.EnableHTTP"), Row(u"b.GenKey"), Row(u"rsa_file_content"),
          Row(u"cert_file_content")},
         0,
         false},
        {"the adapter refuses the configuration",
         test::Configuration(1),
         BmapiCall::SetMgmtConfig,
         {31, 0},
         {Row(u""), Row(u"dash.EnableHTTP", u"1"), Row(u"b.GenKey"), Row(u"rsa_file_content"),
          Row(u"cert_file_content")},
         1,
         false},
        {"a record cannot be encoded",
         ConfigurationWithAnAccountThatCannotGrow(),
         BmapiCall::SetMgmtConfig,
         {0},
         {Row(u""), Row(u"dash.EnableHTTP", u"1"), Row(u"b.GenKey"), Row(u"rsa_file_content"),
          Row(u"cert_file_content")},
         0,
         false},
        {"the adapter refuses the RSA key",
         test::Configuration(1),
         BmapiCall::SetMgmtConfig,
         {0, 31, 0},
         {Row(u"rsa_file_content"), Row(u"cert_file_content")},
         2,
         false},
        {"the adapter refuses the certificate",
         test::Configuration(1),
         BmapiCall::SetMgmtConfig,
         {0, 0, 31},
         {Row(u"cert_file_content")},
         3,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        pc_.machine.bmapi.adapters.clear();
        pc_.AddAdapter(c.configuration).statuses.byCall[c.call] = c.statuses;
        const std::vector<uint8_t> before = adapter().config;
        Outcome outcome = Run(http + key, raw);
        EXPECT_FALSE(outcome.result);
        // The keys row tells what was written: after a refused configuration, no key was.
        std::u16string body = Body(c.rows);
        if (c.writes >= 2) {
            body.insert(
                body.size() - std::u16string_view(u"</inventory></body>").size(),
                u"\t<dataClass guid=\"afd8db5e-d090-4076-8698-337e559b786e\">\n<data>\n"
                u"<resource resourceRef=\"1\">\n<row c0=\"92vX4w8KQpsaVZlmimmoTISbOfy4guo5xRnZMT4PYNx2tMZ3\" "
                u"c1=\"\" c2=\"\" />\n</resource>\n</data>\n</dataClass>\n");
        }
        EXPECT_EQ(outcome.body, body) << ToUtf8(outcome.body);
        EXPECT_EQ(Writes(BmapiCall::SetMgmtConfig), c.writes);
        if (c.writes < 2) {
            EXPECT_EQ(adapter().config, before);
        }
        EXPECT_EQ(Raw(record_type::kRsaKey), c.rsaStored ? rsa : std::vector<uint8_t>());
        EXPECT_EQ(Raw(record_type::kCertificate), std::vector<uint8_t>());
    }

    // Nothing refused: both stored, nothing reported.
    pc_.machine.bmapi.adapters.clear();
    pc_.AddAdapter(test::Configuration(1));
    Outcome outcome = Run(http, raw);
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(outcome.body, Body({}));
    EXPECT_EQ(Raw(record_type::kRsaKey), rsa);
    EXPECT_EQ(Raw(record_type::kCertificate), cert);
}

// The recheck reads the configuration again where it was written; what it cannot read back
// has its row, whether or not the value asked for was empty, and fails the task.
TEST_F(DashSet, WhatCannotBeReadBackFailsTheTask) {
    pc_.AddAdapter(test::Configuration(1)).statuses.byCall[BmapiCall::GetMgmtConfig] = {0, 31};
    Outcome outcome = Run(Property(u"dash.EnableHTTP", u"BRCM_DASH:EnableHTTP", u"True", u"bool") +
                          Property(u"dash.Community", u"BRCM_ASF_TABLE:SNMPCommunityName", u""));
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.body, Body({Row(u"dash.EnableHTTP", u"1"), Row(u"dash.Community")}))
        << ToUtf8(outcome.body);
    EXPECT_TRUE(pc_.Traced(u"TaskProcessor::DashProcessor: recheck failure: dash.Community  "));
    EXPECT_EQ(Settings().pet.Text("communityName"), "");
}

// On the emulation file the helper has no adapter to set properties on: each is reported and
// the task fails; the recheck reads the file, which is left as it was.
TEST_F(DashSet, OnTheEmulationFile) {
    const std::vector<uint8_t> image = test::Configuration(1, 2000);
    std::filesystem::path file = pc_.AddEmulationFile(image);
    Outcome outcome = Run(Property(u"dash.EnableHTTP", u"BRCM_DASH:EnableHTTP", u"True", u"bool"),
                          RawNode(u"rsa_file_content", {1, 2, 3}));
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.body, Body({Row(u"dash.EnableHTTP", u"1"), Row(u"rsa_file_content")}))
        << ToUtf8(outcome.body);
    EXPECT_EQ(test::FileBytes(file), image);
    const auto& trace = pc_.debugOutput();
    auto recheck = std::find(trace.begin(), trace.end(),
                             u"TaskProcessor::DashProcessor: recheck setted values");
    ASSERT_NE(recheck, trace.end());
    EXPECT_NE(std::find(recheck, trace.end(), u"Broadcom Dash helper read from emulation"),
              trace.end());
}

}  // namespace
}  // namespace orbhelm
