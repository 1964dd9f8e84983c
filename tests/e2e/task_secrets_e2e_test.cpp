// No secret in clear: every sample task document, with its secrets replaced by the cipher texts
// of known texts (the Intel provider's RSP keys, which documents carry as the provider takes
// them, by known texts), runs on every sample machine that has the agent's extension library,
// with both event logs on and the RSP keys of the machine known texts too; none of the known
// texts may appear in the trace, the event logs, the events posted or the result document. Nor
// may the RSA key and certificate contents. The RSP keys are then followed through a get and a
// set with its read-back.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>

#include "e2e/task_outcome.h"

namespace orbhelm::test {
namespace {

namespace fs = std::filesystem;

struct KnownSecret {
    std::string plainText;
    std::string cipherText;  // under the default task password and salt
};

const KnownSecret kKnownSecrets[] = {
    {"Known-Gen-Secret-1", "+2vc4w4KUJsGVdVmuWmkTIWbevygguo53xmGMWsPJNxrtMZ3"},
    {"Known-Adm-Secret-2", "+2vc4w4KUJsGVdVmv2mlTIabevygguo53xmGMWsPJNxrtMV3"},
    {"Known-Opr-Secret-3", "+2vc4w4KUJsGVdVmsWmxTJmbevygguo53xmGMWsPJNxrtMR3"},
    {"Known-Dash-Pass-4", "+2vc4w4KUJsGVdVmummgTJibP/zegt853RmHMX0PfdxytA=="},
};

fs::path Samples() { return fs::path(ORBHELM_SOURCE_DIR) / "examples" / "machines"; }

std::vector<fs::path> SampleTaskDocuments() {
    std::vector<fs::path> documents;
    for (const fs::directory_entry& machine : fs::directory_iterator(Samples())) {
        fs::path storage = machine.path() / "storage";
        if (!fs::is_directory(storage)) {
            continue;
        }
        for (const fs::directory_entry& item : fs::directory_iterator(storage)) {
            if (item.path().extension() == ".xml") {
                documents.push_back(item.path());
            }
        }
    }
    std::ranges::sort(documents);
    return documents;
}

std::vector<std::string> MachinesWithTheAgentsLibrary() {
    std::vector<std::string> machines;
    for (const fs::directory_entry& machine : fs::directory_iterator(Samples())) {
        if (fs::exists(machine.path() / "agent-extension.json")) {
            machines.push_back(machine.path().filename().string());
        }
    }
    std::ranges::sort(machines);
    return machines;
}

std::string ReadAll(const fs::path& file) {
    std::stringstream text;
    text << std::ifstream(file, std::ios::binary).rdbuf();
    return text.str();
}

// The RSP keys of the Intel provider, in clear, and their cipher texts.
const KnownSecret kKnownRspKeys[] = {
    {"Known-Rsp-Gen-5", "+2vc4w4KUJsGVdVmrGmyTJubevy0guo50hnZMTsP"},
    {"Known-Rsp-Adm-6", "+2vc4w4KUJsGVdVmrGmyTJubevyygus50RnZMTgP"},
    {"Known-Rsp-Opr-7", "+2vc4w4KUJsGVdVmrGmyTJubevy8gv85zhnZMTkP"},
};
const char* const kRspKeyProperties[] = {"RSPGenerationKey", "RSPAdministratorKey",
                                         "RSPOperatorKey"};

bool IsEncryptedSecret(const std::string& property) {
    static const std::regex secret(
        R"re((name="(b\.GenKey|b\.AdminKey|b\.OperatorKey|dash\.AdminPasswd)")|(wmiPropName="(BRCM_ASF_TABLE:GenerationKey|BRCM_ASF_TABLE:AdminKey|BRCM_ASF_TABLE:OperatorKey|BRCM_DASH:AdminPasswd)"))re",
        std::regex::icase);
    return std::regex_search(property, secret);
}

bool IsRspKey(const std::string& property) {
    static const std::regex key(R"re(wmiPropName="RSP(Generation|Administrator|Operator)Key")re",
                                std::regex::icase);
    return std::regex_search(property, key);
}

// The document with the value of every secret property replaced, in turn, by a known secret's
// cipher text, or, for an RSP key, a known key.
std::string WithKnownSecrets(const std::string& document) {
    static const std::regex property(R"(<property\b[^>]*>)");
    static const std::regex value(R"re(\bvalue="[^"]*")re");
    std::string result;
    size_t next = 0;
    size_t nextRspKey = 0;
    auto end = std::sregex_iterator();
    std::string::const_iterator copied = document.begin();
    for (auto match = std::sregex_iterator(document.begin(), document.end(), property);
         match != end; ++match) {
        result.append(copied, (*match)[0].first);
        std::string element = match->str();
        if (IsEncryptedSecret(element)) {
            const KnownSecret& secret = kKnownSecrets[next++ % std::size(kKnownSecrets)];
            element = std::regex_replace(element, value, "value=\"" + secret.cipherText + "\"");
        } else if (IsRspKey(element)) {
            const KnownSecret& key = kKnownRspKeys[nextRspKey++ % std::size(kKnownRspKeys)];
            element = std::regex_replace(element, value, "value=\"" + key.plainText + "\"");
        }
        result += element;
        copied = (*match)[0].second;
    }
    result.append(copied, document.end());
    return result;
}

// The contents of the raw key and certificate nodes.
std::vector<std::string> RawContents(const std::string& document) {
    static const std::regex raw(R"re(<(rsa|cert)_file_content[^>]*>([^<]+)<)re");
    std::vector<std::string> contents;
    for (auto match = std::sregex_iterator(document.begin(), document.end(), raw);
         match != std::sregex_iterator(); ++match) {
        contents.push_back((*match)[2].str());
    }
    return contents;
}

// What the run handed out: the outbox (trace, events, event log entries), the result
// document, and the event log files.
std::vector<std::pair<std::string, std::string>> Outputs(const MachineCopy& machine) {
    std::vector<std::pair<std::string, std::string>> outputs;
    for (const fs::directory_entry& file : fs::directory_iterator(machine.path() / "outbox")) {
        outputs.emplace_back(file.path().filename().string(), ReadAll(file.path()));
    }
    outputs.emplace_back("result.xml", StorageItem(machine, "result.xml"));
    fs::path logs = machine.path() / "drive" / "C" / "ProgramData";
    if (fs::is_directory(logs)) {
        for (const fs::directory_entry& file : fs::directory_iterator(logs)) {
            if (file.path().extension() == ".log") {
                outputs.emplace_back(file.path().filename().string(), ReadAll(file.path()));
            }
        }
    }
    return outputs;
}

// A machine whose Intel provider has RSP keys holds the known ones.
void KnownRspKeysOn(const MachineCopy& machine) {
    nlohmann::json wmi = nlohmann::json::parse(std::ifstream(machine.path() / "wmi.json"));
    nlohmann::json& classes = wmi["namespaces"]["root\\CIMV2"]["classes"];
    if (!classes.contains("IA_ASF_RSP")) {
        return;
    }
    for (nlohmann::json& instance : classes["IA_ASF_RSP"]["instances"]) {
        for (size_t i = 0; i < std::size(kRspKeyProperties); ++i) {
            instance[kRspKeyProperties[i]] = kKnownRspKeys[i].plainText;
        }
    }
    machine.Write("wmi.json", wmi.dump(2));
}

// Every known secret, and the first twelve characters of each.
std::vector<std::string> KnownPlainTexts() {
    std::vector<std::string> texts;
    auto add = [&](const KnownSecret& secret) {
        texts.push_back(secret.plainText);
        texts.push_back(secret.plainText.substr(0, 12));
    };
    std::ranges::for_each(kKnownSecrets, add);
    std::ranges::for_each(kKnownRspKeys, add);
    return texts;
}

void ExpectNoneInClear(const MachineCopy& machine, const std::vector<std::string>& forbidden) {
    for (const auto& [name, output] : Outputs(machine)) {
        for (const std::string& secret : forbidden) {
            EXPECT_EQ(output.find(secret), std::string::npos) << secret << " in clear in " << name;
        }
    }
}

TEST(TaskSecretsEndToEnd, NoSampleTaskShowsASecretInClear) {
    const std::vector<fs::path> documents = SampleTaskDocuments();
    ASSERT_FALSE(documents.empty());
    bool secretsUsed = false;
    for (const std::string& sample : MachinesWithTheAgentsLibrary()) {
        for (const fs::path& document : documents) {
            SCOPED_TRACE(sample + " running " + document.string());
            const std::string original = ReadAll(document);
            const std::string text = WithKnownSecrets(original);
            secretsUsed |= text != original;
            MachineCopy machine(sample);
            fs::create_directories(machine.path() / "storage");
            machine.Write("storage/task.xml", text);
            TurnEventLogsOn(machine);
            KnownRspKeysOn(machine);
            RunTaskItem(machine, "task.xml");

            std::vector<std::string> forbidden = RawContents(text);
            std::ranges::copy(KnownPlainTexts(), std::back_inserter(forbidden));
            ExpectNoneInClear(machine, forbidden);
        }
    }
    EXPECT_TRUE(secretsUsed) << "the samples hold secrets";
}

// The RSP keys are secrets like the Broadcom ones: a get and the read-back of a set report them
// only as cipher texts with the formatted column empty, the trace (its "Checkpoint" lines too)
// only so or masked; the keys written leave encrypted in the result row.
TEST(TaskSecretsEndToEnd, RspKeysAreSecrets) {
    const std::u16string keysClass = u"<dataClass guid=\"9E4B7C12-5D38-4A61-B0F7-3C2E8A1D6F95\">\n";
    const std::u16string pieces = u"c0=\"" + FromUtf8(kKnownRspKeys[0].cipherText) +
                                  u"\" c3=\"\" c1=\"" + FromUtf8(kKnownRspKeys[1].cipherText) +
                                  u"\" c2=\"" + FromUtf8(kKnownRspKeys[2].cipherText) + u"\" ";
    const std::u16string keysRead = keysClass + u"<data>\n<resource>\n<row " + pieces +
                                    u"/>\n</resource>\n</data>\n</dataClass>\n";
    struct Case {
        std::string item;
        std::u16string event;  // the task's combined event
        std::vector<std::u16string> traced;
    };
    const Case cases[] = {
        {"get-rsp-keys.xml",
         u"<body><inventory>" + keysRead + u"</inventory></body>",
         {u"TaskProcessor::taskGet: Checkpoint 4-1: " + pieces}},
        {"set-rsp-keys.xml",
         u"<body><inventory>\t<dataClass guid=\"afd8db5e-d090-4076-8698-337e559b786e\">\n"
         u"<data>\n<resource resourceRef=\"1\">\n<row c0=\"" +
             FromUtf8(kKnownRspKeys[0].cipherText) + u"\" c1=\"" +
             FromUtf8(kKnownRspKeys[2].cipherText) + u"\" c2=\"" +
             FromUtf8(kKnownRspKeys[1].cipherText) +
             u"\" />\n</resource>\n</data>\n</dataClass>\n" + keysRead + u"</inventory></body>",
         {u"TaskProcessor::taskSet: set property RSPGenerationKey",
          u"TaskProcessor::taskGet: Checkpoint 4-1: " + pieces}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        MachineCopy machine("intel-asf2-secure");
        TurnEventLogsOn(machine);
        KnownRspKeysOn(machine);
        // The set document asks for the known keys.
        std::string document = ReadAll(machine.path() / "storage" / c.item);
        document = std::regex_replace(document, std::regex("GenerationKey-0001"),
                                      kKnownRspKeys[0].plainText);
        document =
            std::regex_replace(document, std::regex("AdminKey-0002"), kKnownRspKeys[1].plainText);
        document = std::regex_replace(document, std::regex("OperatorKey-0003"),
                                      kKnownRspKeys[2].plainText);
        machine.Write("storage/" + c.item, document);
        ProgramRun run = RunTaskItem(machine, c.item);
        EXPECT_EQ(StorageItem(machine, "result.xml"), ResultDocument(true, 0));
        std::vector<std::u16string> bodies = EventBodies(machine);
        EXPECT_FALSE(bodies.empty());
        if (!bodies.empty()) {
            EXPECT_EQ(bodies[0], c.event) << ToUtf8(bodies[0]);
        }
        for (const std::u16string& line : c.traced) {
            EXPECT_TRUE(run.Traced(line)) << ToUtf8(line);
        }
        auto loaded = std::ranges::find_if(run.trace, [](const std::u16string& line) {
            return line.starts_with(u"TaskProcessor::Run[Loaded]: ");
        });
        EXPECT_NE(loaded, run.trace.end());
        if (loaded != run.trace.end()) {
            EXPECT_EQ(loaded->find(u"value=\"Known"), std::u16string::npos) << ToUtf8(*loaded);
        }
        ExpectNoneInClear(machine, KnownPlainTexts());
    }
}

}  // namespace
}  // namespace orbhelm::test
