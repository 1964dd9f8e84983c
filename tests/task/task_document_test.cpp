// Readings of the task document before the task runs: the XML declaration of another encoding,
// the secret properties, and the document as the trace shows it.
#include "task/task_document.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "support/test_pc.h"

namespace orbhelm {
namespace {

TEST(TaskDocument, DeclarationsOfAnotherEncodingAreRemoved) {
    // Each case gives the input, the declaration RemoveForeignXmlDeclaration is expected to return
    // (or nullopt when the text must come back unchanged), and the text left after the call edits
    // it in place.
    struct Case {
        std::u16string text;
        std::optional<std::u16string> removed;
        std::u16string after;
    };
    // A declaration naming UTF-16 in either letter case stays, as does one naming no encoding, one
    // not at the very start, one left unclosed, an xml-stylesheet instruction and an attribute
    // named myencoding; in the second case the byte order mark before the declaration stays in
    // front of <a/>, and single quotes and spaces around the equals sign still count.
    const Case cases[] = {
        {u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a/>",
         u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", u"\n<a/>"},
        {u"\uFEFF<?xml version='1.0' encoding = 'windows-1252' standalone='yes'?><a/>",
         u"<?xml version='1.0' encoding = 'windows-1252' standalone='yes'?>", u"\uFEFF<a/>"},
        {u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", std::nullopt,
         u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>"},
        {u"<?xml version=\"1.0\" encoding=\"utf-16\"?><a/>", std::nullopt,
         u"<?xml version=\"1.0\" encoding=\"utf-16\"?><a/>"},
        {u"<?xml version=\"1.0\"?><a/>", std::nullopt, u"<?xml version=\"1.0\"?><a/>"},
        {u" <?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", std::nullopt,
         u" <?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>"},  // not a declaration there
        {u"<?xml-stylesheet href=\"a\" encoding=\"UTF-8\"?><a/>", std::nullopt,
         u"<?xml-stylesheet href=\"a\" encoding=\"UTF-8\"?><a/>"},
        {u"<?xml version=\"1.0\" encoding=\"UTF-8\"", std::nullopt,
         u"<?xml version=\"1.0\" encoding=\"UTF-8\""},
        {u"<?xml version=\"1.0\" myencoding=\"UTF-8\"?><a/>", std::nullopt,
         u"<?xml version=\"1.0\" myencoding=\"UTF-8\"?><a/>"},
    };
    for (const Case& c : cases) {
        // The call edits its argument, so it works on a copy and the case's own text stays whole
        // for the failure messages.
        std::u16string text = c.text;
        EXPECT_EQ(RemoveForeignXmlDeclaration(text), c.removed) << ToUtf8(c.text);
        EXPECT_EQ(text, c.after) << ToUtf8(c.text);
    }
}

// One list for every branch: the Broadcom keys and the DASH password arrive encrypted, the
// Intel provider's RSP keys as the provider takes them.
TEST(TaskDocument, SecretProperties) {
    struct Case {
        std::u16string name;
        std::u16string wmiPropName;
        bool secret;
        bool encrypted;
    };
    // Both fields are compared whole with letter case ignored: B.ADMINKEY counts, b.GenKey2 and
    // RSPGenerationKey2 do not. The RSP keys count only by wmiPropName and are secret but not
    // encrypted, yet b.GenKey with RSPGenerationKey is encrypted because its name already says so.
    const Case cases[] = {
        {u"b.GenKey", u"", true, true},
        {u"B.ADMINKEY", u"", true, true},
        {u"b.operatorkey", u"", true, true},
        {u"Dash.AdminPasswd", u"", true, true},
        {u"x", u"BRCM_ASF_TABLE:GenerationKey", true, true},
        {u"x", u"brcm_asf_table:adminkey", true, true},
        {u"x", u"BRCM_ASF_TABLE:OperatorKey", true, true},
        {u"x", u"BRCM_DASH:AdminPasswd", true, true},
        {u"i.RSPGenerationKey", u"RSPGenerationKey", true, false},
        {u"i.key", u"rspadministratorkey", true, false},
        {u"", u"RSPOPERATORKEY", true, false},
        {u"b.GenKey", u"RSPGenerationKey", true, true},
        {u"RSPGenerationKey", u"Enable", false, false},  // a name alone is not the property
        {u"b.GenKey2", u"BRCM_ASF_TABLE:RemoteFunction", false, false},
        {u"i.Enable", u"Enable", false, false},
        {u"i.RSP", u"RSPGenerationKey2", false, false},
        {u"", u"", false, false},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE names the name and wmiPropName pair on a failure of either check below.
        SCOPED_TRACE(ToUtf8(c.name) + " " + ToUtf8(c.wmiPropName));
        EXPECT_EQ(IsSecretProperty(c.name, c.wmiPropName), c.secret);
        EXPECT_EQ(IsEncryptedSecret(c.name, c.wmiPropName), c.encrypted);
    }
}

TEST(TaskDocument, TracedTextHasTheSecretsMasked) {
    test::TestPc pc;
    // The input holds each kind of secret: a value under a secret name, one under a secret
    // wmiPropName, an RSP key (secret though not encrypted), a secret property with no value, and
    // the base64 and CDATA contents of the rsa and cert file elements.
    std::optional<std::u16string> masked = MaskedTaskXml(
        u"<agentXml><taskDashSet name=\"d\">"
        u"<schema><property name=\"dash.AdminPasswd\" value=\"SECRET1\"/>"
        u"<property name=\"b.x\" wmiPropName=\"BRCM_ASF_TABLE:AdminKey\" value=\"SECRET2\"/>"
        u"<property name=\"b.GenKey\"/>"
        u"<property name=\"i.k\" wmiPropName=\"RSPOperatorKey\" value=\"SECRET5\"/>"
        u"<property name=\"dash.EnableHTTP\" value=\"True\"/></schema>"
        u"<rsa_file_content length=\"8\">U0VDUkVUMw==</rsa_file_content>"
        u"<cert_file_content length=\"4\"><![CDATA[SECRET4]]></cert_file_content>"
        u"</taskDashSet></agentXml>");
    ASSERT_TRUE(masked);
    // Only those values and the two file contents become ***: the CDATA section goes away whole,
    // the length attributes stay, and the valueless property and dash.EnableHTTP come out as they
    // went in.
    EXPECT_EQ(*masked,
              u"<agentXml><taskDashSet name=\"d\">"
              u"<schema><property name=\"dash.AdminPasswd\" value=\"***\"/>"
              u"<property name=\"b.x\" wmiPropName=\"BRCM_ASF_TABLE:AdminKey\" value=\"***\"/>"
              u"<property name=\"b.GenKey\"/>"
              u"<property name=\"i.k\" wmiPropName=\"RSPOperatorKey\" value=\"***\"/>"
              u"<property name=\"dash.EnableHTTP\" value=\"True\"/></schema>"
              u"<rsa_file_content length=\"8\">***</rsa_file_content>"
              u"<cert_file_content length=\"4\">***</cert_file_content>"
              u"</taskDashSet></agentXml>");
    // An unclosed element gives no text at all rather than the unmasked input.
    EXPECT_EQ(MaskedTaskXml(u"<a>"), std::nullopt);
}

}  // namespace
}  // namespace orbhelm
